/*
 * Moves and checks window rectangles using only the values passed in. The functions that move a
 * rectangle keep its size, and IsUsableStoredRect judges size alone, leaving position to
 * KeepRectOnScreen.
 */
#include "ui/WindowGeometry.h"

namespace WindowGeometry {

namespace {

void MoveTo(VxRect<int>& r, int left, int top)
{
    int w = r.right - r.left;
    int h = r.bottom - r.top;
    r = VxRect<int>(left, top, left + w, top + h);
}

} // namespace

VxRect<int> SnapWindowRect(VxRect<int> r, const VxRect<int>& titleBar, bool sideTitle,
                           const std::vector<VxRect<int>>& others, const VxRect<int>& available)
{
    // r is a content rectangle and the others are frames: where r's title bar would lie
    // between the two, its size counts.
    int w = sideTitle ? titleBar.right - titleBar.left : 0;
    int h = sideTitle ? 0 : titleBar.bottom - titleBar.top;
    constexpr int kWindowDistance = 10;
    // Each test sees r as the earlier ones left it, so a later neighbour can move it again. With
    // o.bottom at 100 and a title bar 20 high, a top at 125 snaps to 120; one already at 120 is
    // left alone by the strict comparison.
    for (const VxRect<int>& o : others) {
        if (o.bottom + h < r.top && r.top < o.bottom + h + kWindowDistance)
            MoveTo(r, r.left, o.bottom + h);
        if (o.right + w < r.left && r.left < o.right + w + kWindowDistance)
            MoveTo(r, o.right + w, r.top);
        if (o.left - kWindowDistance < r.right && r.right < o.left)
            MoveTo(r, o.left - (r.right - r.left), r.top);
        if (o.top - kWindowDistance < r.bottom && r.bottom < o.top)
            MoveTo(r, r.left, o.top - (r.bottom - r.top));
    }
    constexpr int kScreenDistance = 20;
    const VxRect<int>& a = available;
    // The screen comes after the neighbours and so has the last word. Only edges already inside
    // the area are drawn to its border.
    if (a.top + h < r.top && r.top < a.top + h + kScreenDistance)
        MoveTo(r, r.left, a.top + h);
    if (a.left + w < r.left && r.left < a.left + w + kScreenDistance)
        MoveTo(r, a.left + w, r.top);
    if (a.right - kScreenDistance < r.right && r.right < a.right)
        MoveTo(r, a.right - (r.right - r.left), r.top);
    if (a.bottom - kScreenDistance < r.bottom && r.bottom < a.bottom)
        MoveTo(r, r.left, a.bottom - (r.bottom - r.top));
    return r;
}

std::optional<VxPoint<int>> DropBelowToolWindow(const VxRect<int>& title,
                                                const std::vector<VxRect<int>>& toolStructures)
{
    for (const VxRect<int>& s : toolStructures) {
        // The title may touch the tool window's top and bottom edges, but must lie strictly
        // between its sides.
        if (title.top >= s.top && title.bottom <= s.bottom && s.left < title.left &&
            title.right < s.right)
            return VxPoint<int>{title.left, s.bottom};
    }
    return std::nullopt;
}

// A rect no larger than the area ends up wholly inside it: with an area from 0 to 1000, 900 to
// 1100 becomes 800 to 1000.
VxRect<int> KeepRectOnScreen(VxRect<int> r, const VxRect<int>& a)
{
    if (r.left < a.left)
        MoveTo(r, a.left, r.top);
    else if (r.right > a.right)
        MoveTo(r, a.right - (r.right - r.left), r.top);
    if (r.top < a.top)
        MoveTo(r, r.left, a.top);
    else if (r.bottom > a.bottom)
        MoveTo(r, r.left, a.bottom - (r.bottom - r.top));
    return r;
}

bool IsUsableStoredRect(const VxRect<int>& r, const VxRect<int>& screen)
{
    // Comparing edges needs no subtraction, so this test cannot overflow.
    if (r.right <= r.left || r.bottom <= r.top)
        return false;
    // Widths in 64 bits: a damaged file may hold values whose difference overflows.
    int64_t width = int64_t(r.right) - r.left;
    int64_t height = int64_t(r.bottom) - r.top;
    return width <= int64_t(screen.right) - screen.left &&
           height <= int64_t(screen.bottom) - screen.top;
}

} // namespace WindowGeometry

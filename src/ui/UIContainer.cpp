/*
 * Moves and stretches a container's numbered controls to fit its present size. ResizeContainer
 * walks the records from GetWindowControlList, looks up each control and passes its bounds through
 * ResizeControl, which is pure arithmetic on rectangles. The base list is empty, so without an
 * override the controls stay where they are.
 */
#include "ui/UIContainer.h"

void UIContainer::GetContainerBounds(VxWidgets::Rect& bounds)
{
    VxWidgets::Rect content = VxWidgets::GetWindowBounds(GetWinRef(), VxWidgets::kWindowContentRgn);
    bounds = VxWidgets::Rect{0, 0, content.Width(), content.Height()};
}

const SWinControlInfo* UIContainer::GetWindowControlList(int32_t& count)
{
    count = 0;
    return nullptr;
}

VxWidgets::Rect UIContainer::ResizeControl(const SWinControlInfo& info, const VxWidgets::Rect& c,
                                           const VxWidgets::Rect& b)
{
    const int32_t cx = (c.left + c.right) / 2;
    const int32_t cy = (c.top + c.bottom) / 2;
    const int32_t w = b.right - b.left;
    const int32_t h = b.bottom - b.top;
    VxWidgets::Rect n = b;

    // Offsets count inwards from the right: with c.right at 400, an offset of 20 puts the edge at
    // 380.
    auto rightEdge = [&] {
        return info.rightAnchor == 1 ? cx - info.rightOffset : c.right - info.rightOffset;
    };
    if (info.leftAnchor == 2) {
        n.right = rightEdge();
        // The width is kept: right 380 and width 80 give left 300.
        n.left = n.right - w;
    } else {
        n.left = info.leftAnchor == 1 ? cx + info.leftOffset : c.left + info.leftOffset;
        n.right = info.rightAnchor == 2 ? n.left + w : rightEdge();
    }

    // Vertically the centre anchor is read from the bottom: with a bottom anchor of 1 both
    // edges come from the centre line, and a top anchor of 1 alone counts as 0.
    if (info.bottomAnchor == 1) {
        // Negative offsets reach across the centre: cy 150, topOffset -40 and bottomOffset -10
        // give top 110 and bottom 160.
        n.bottom = cy - info.bottomOffset;
        n.top = info.topAnchor == 2 ? n.bottom - h : cy + info.topOffset;
    } else if (info.topAnchor == 2) {
        n.bottom = c.bottom - info.bottomOffset;
        n.top = n.bottom - h;
    } else {
        n.top = c.top + info.topOffset;
        n.bottom = info.bottomAnchor == 2 ? n.top + h : c.bottom - info.bottomOffset;
    }
    return n;
}

void UIContainer::ResizeContainer()
{
    int32_t count = 0;
    const SWinControlInfo* list = GetWindowControlList(count);
    if (!list || count <= 0)
        return;
    VxWidgets::Rect c;
    GetContainerBounds(c);
    for (int32_t i = 0; i < count; ++i) {
        VxWidgets::ControlRef control = GetWinControlByID(list[i].controlNumber);
        if (!control)
            continue;
        VxWidgets::Rect present = VxWidgets::GetControlBounds(control);
        VxWidgets::SetControlBounds(control, ResizeControl(list[i], c, present));
    }
}

// The layering window's tools as a person meets them, chosen on the palette and used with the
// real pointer: the area selection's lasso drawn round part of the picture and a second one
// given up with Escape, the separation brush over the picture and after its stroke, which the
// selection limits, and in depth mode the depth plane tool's segment and a handle dragged in
// depth. The tools' grabs are kept as layering-lasso.png, layering-brush.png and
// layering-depth-plane.png, with the moments around them beside.

#include "ProgramSteps.h"

using namespace programtest;

namespace {

class LayeringToolsJourney : public ProgramJourney
{
protected:
    // The tool's button clicked on the palette; waits until the palette shows it chosen, the
    // pointer put away over the Layers window's foot, where no tool acts.
    void ChooseTool(const PaletteButton& button)
    {
        const XWindow palette = AwaitWindow("Toolbar");
        const XGrab before = Screen().GrabWindow(palette);
        Screen().Click(palette.x + button.x, palette.y + button.y);
        AwaitChange(before, palette.x, palette.y, palette.width, palette.height);
        PointerAside();
        AwaitSettled(palette);
    }
    void PointerAside()
    {
        const XWindow layers = AwaitWindow("Layers");
        Screen().MoveTo(layers.x + 10, layers.y + layers.height - 10);
    }

    // The points from a to b, a pixel apart.
    static std::vector<std::pair<int, int>> Between(std::pair<int, int> a, std::pair<int, int> b)
    {
        std::vector<std::pair<int, int>> points;
        const int n = std::max(std::abs(b.first - a.first), std::abs(b.second - a.second));
        for (int i = 0; i <= n; ++i)
            points.emplace_back(a.first + (b.first - a.first) * i / std::max(n, 1),
                                a.second + (b.second - a.second) * i / std::max(n, 1));
        return points;
    }

    // The lasso's outline is a dashed line whose gaps are up to 5 pixels long, pure red, which
    // neither the photo nor the window's greys show.
    static constexpr int kStippleGap = 5;
    static bool Red(const XGrab::Pixel& p) { return p.r > 235 && p.g < 40 && p.b < 40; }
    static bool White(const XGrab::Pixel& p) { return p.r > 230 && p.g > 230 && p.b > 230; }

    // How the pixels that became like(...) since before lie along a path, in window
    // coordinates: the share of the path's points with such a pixel within reach, and how many
    // such pixels lie farther than reach from every point of it.
    struct Along
    {
        double covered = 0;
        int64_t astray = 0;
        int64_t count = 0;
    };
    static Along NewPixelsAlong(const XGrab& before, const XGrab& after,
                                const std::vector<std::pair<int, int>>& path, int reach,
                                bool (*like)(const XGrab::Pixel&))
    {
        const auto fresh = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < after.width && y < after.height &&
                   like(after.At(x, y)) && !like(before.At(x, y));
        };
        Along along;
        int covered = 0;
        for (const auto& [px, py] : path) {
            bool found = false;
            for (int dy = -reach; dy <= reach && !found; ++dy)
                for (int dx = -reach; dx <= reach && !found; ++dx)
                    found = fresh(px + dx, py + dy);
            covered += found;
        }
        along.covered = path.empty() ? 0 : double(covered) / double(path.size());
        std::vector<char> near(size_t(after.width) * after.height, 0);
        for (const auto& [px, py] : path)
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = -reach; dx <= reach; ++dx) {
                    const int x = px + dx, y = py + dy;
                    if (x >= 0 && y >= 0 && x < after.width && y < after.height)
                        near[size_t(y) * after.width + x] = 1;
                }
        for (int y = 0; y < after.height; ++y)
            for (int x = 0; x < after.width; ++x)
                if (fresh(x, y)) {
                    ++along.count;
                    along.astray += !near[size_t(y) * after.width + x];
                }
        return along;
    }

    // The pointer moved on, the button as it is, to each corner in turn, waiting at each until
    // the outline reaches it, as a hand that watches the line: the program, busy drawing, takes
    // in only the latest of the moves it was sent meanwhile, and a corner passed unseen would
    // be cut.
    void DrawSides(const XWindow& window, const XGrab& before,
                   const std::vector<std::pair<int, int>>& corners)
    {
        for (const auto& corner : corners) {
            Screen().MoveAlong({corner});
            Await("the outline reaching the pointer", [&] {
                return NewPixelsAlong(before, Screen().GrabWindow(window),
                                      InWindow(window, {corner}), kStippleGap + 1, Red)
                           .covered == 1;
            });
        }
    }

    // Where the object's pixels lie in a grab of the layering window, its bottom part, where
    // the floor lies, left out.
    struct Box
    {
        int left = 0, top = 0, width = 0, height = 0;
    };
    static Box ObjectBox(const XGrab& grab)
    {
        int left = grab.width, top = grab.height, right = -1, bottom = -1;
        for (int y = 40; y < grab.height * 3 / 4; ++y)
            for (int x = 0; x < grab.width; ++x)
                if (ObjectColour(grab.At(x, y))) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return right < 0 ? Box{} : Box{left, top, right - left + 1, bottom - top + 1};
    }

    // The depth plane tool's handles are squares 5 pixels out from their point; the guide of a
    // depth drag is a dark blue line through the dragged one.
    static constexpr int kHandleRadius = 5;
    // How far a pixel's shading may move when the object's mesh is built again from the same
    // depths; the guide and the handles differ from what they cover by far more.
    static constexpr int kShading = 30;
    static int64_t Guide(const XGrab& grab)
    {
        int64_t count = 0;
        for (int y = 0; y < grab.height; ++y)
            for (int x = 0; x < grab.width; ++x) {
                const XGrab::Pixel p = grab.At(x, y);
                count += p.r < 20 && p.g < 20 && p.b > 100 && p.b < 160;
            }
        return count;
    }

    // Screen points as points of the window's grab.
    static std::vector<std::pair<int, int>> InWindow(const XWindow& window,
                                                     std::vector<std::pair<int, int>> points)
    {
        for (auto& [x, y] : points) {
            x -= window.x;
            y -= window.y;
        }
        return points;
    }

    const Photo m_photo;
};

TEST_F(LayeringToolsJourney, LassoBrushAndDepthPlaneOverThePicture)
{
    const fs::path photo = Work() / "photo.png";
    const auto [layering, layers, picture] = StartWithNewDocumentFrom(m_photo, photo);

    // The lasso goes round the object's left part and the background beside it.
    const auto corner = [&](double x, double y) { return picture.Over(m_photo, x, y); };
    const auto topLeft = corner(450, 200), bottomRight = corner(1000, 1020);
    std::vector<std::pair<int, int>> outline;
    XGrab selected;
    Step("the lasso on the palette, an outline drawn round the object's left part", [&] {
        ChooseTool(kSelectAreaTool);
        const XGrab plain = AwaitSettled(layering.x, layering.y, layering.width, layering.height);
        const std::vector<std::pair<int, int>> corners = {
            topLeft, {bottomRight.first, topLeft.second}, bottomRight,
            {topLeft.first, bottomRight.second}};
        std::vector<std::pair<int, int>> drawn;
        for (size_t i = 0; i < corners.size(); ++i) {
            const auto next = corners[(i + 1) % corners.size()];
            const auto side = Between(corners[i], next);
            outline.insert(outline.end(), side.begin(), side.end() - 1);
            if (i == 2)
                drawn = outline;
        }
        Screen().Focus(layering);
        Screen().MoveTo(corners[0].first, corners[0].second);
        Screen().Press();
        DrawSides(layering, plain, {corners[1], corners[2], corners[3]});
        // Three sides drawn, the button still down: the outline so far follows the pointer.
        XGrab drawing;
        Await("the outline drawn under the pointer's way", [&] {
            drawing = Screen().GrabWindow(layering);
            return NewPixelsAlong(plain, drawing, InWindow(layering, drawn), 4, Red).covered >
                   0.95;
        });
        KeepGrab("layering-lasso", Screen().GrabWithPointer(layering.x, layering.y,
                                                            layering.width, layering.height));
        const Along along = NewPixelsAlong(plain, drawing, InWindow(layering, drawn), 4, Red);
        EXPECT_LT(along.astray, along.count / 50 + 5)
            << "the outline's pixels lie under the pointer's way";
        Screen().MoveAlong({corners[0]});
        Screen().Release();
        Await("the selection's outline round the closed lasso", [&] {
            selected = Screen().GrabWindow(layering);
            return NewPixelsAlong(plain, selected, InWindow(layering, outline), 4, Red).covered >
                   0.9;
        });
        PointerAside();
        selected = AwaitSettled(layering.x, layering.y, layering.width, layering.height);
        KeepGrab("layering-lasso-selection", selected);
    });

    Step("a second outline given up with Escape: it goes, the selection stays", [&] {
        Screen().Focus(layering);
        const auto start = corner(1200, 300);
        Screen().MoveTo(start.first, start.second);
        Screen().Press();
        const auto way = Between(start, corner(1500, 700));
        DrawSides(layering, selected, {corner(1500, 700)});
        Await("the second outline drawn", [&] {
            return NewPixelsAlong(selected, Screen().GrabWindow(layering),
                                  InWindow(layering, way), 4, Red)
                       .covered > 0.9;
        });
        KeepGrab("layering-lasso-second", Screen().GrabWithPointer(layering.x, layering.y,
                                                                   layering.width,
                                                                   layering.height));
        Screen().Key("Escape");
        Await("the unfinished outline gone, the selection as it was", [&] {
            return Screen().GrabWindow(layering).Differing(selected) == 0;
        });
        Screen().Release();
        PointerAside();
        const XGrab after = AwaitSettled(layering.x, layering.y, layering.width, layering.height);
        KeepGrab("layering-lasso-escaped", after);
        EXPECT_EQ(after.Differing(selected), 0) << "the release after Escape draws nothing";
    });

    Step("the separation brush over the picture, and after its stroke", [&] {
        ChooseTool(kSeparationBrushTool);
        const XGrab before = AwaitSettled(layering.x, layering.y, layering.width, layering.height);
        const std::vector<std::pair<int, int>> stroke = AlongTheEdge(picture, m_photo, 0.75);
        Screen().Focus(layering);
        Screen().MoveTo(stroke.front().first, stroke.front().second);
        const XCursor brush = AwaitSteadyCursor("the brush's cursor over the pane");
        // The brush's outline lies round the point it paints at, off the cross hairs a small
        // brush adds; the arrow lies below and right of its tip.
        int sides[4] = {};
        for (int y = 0; y < brush.height; ++y)
            for (int x = 0; x < brush.width; ++x)
                if (x != brush.xhot && y != brush.yhot &&
                    (brush.argb[size_t(y) * brush.width + x] >> 24) > 128)
                    ++sides[(x > brush.xhot) + 2 * (y > brush.yhot)];
        for (int side = 0; side < 4; ++side)
            EXPECT_GT(sides[side], 1) << "the brush's outline on side " << side << " of its point";

        Screen().Press();
        Screen().MoveAlong({stroke.begin() + 1, stroke.begin() + 33});
        AwaitChange(before, layering.x, layering.y, layering.width, layering.height);
        EXPECT_EQ(Screen().Cursor(), brush) << "the brush's cursor during the stroke";
        KeepGrab("layering-brush", Screen().GrabWithPointer(layering.x, layering.y,
                                                           layering.width, layering.height));
        // With the pointer at rest, the stroke so far shows tinted under every position it
        // passed inside the selection (the brush paints nothing outside it), and nothing else
        // in the window has changed: the frames that draw only round the new positions land
        // where those positions are.
        const XGrab during = AwaitSettled(layering.x, layering.y, layering.width, layering.height);
        const auto near = [&](int x, int y, int reach) {
            for (auto p = stroke.begin(); p != stroke.begin() + 33; ++p)
                if (std::abs(p->first - layering.x - x) <= reach &&
                    std::abs(p->second - layering.y - y) <= reach)
                    return true;
            return false;
        };
        int tinted = 0;
        for (auto p = stroke.begin() + 1; p != stroke.begin() + 33; ++p) {
            if (p->first < topLeft.first + 6 || p->first > bottomRight.first - 6 ||
                p->second < topLeft.second + 6 || p->second > bottomRight.second - 6)
                continue;
            ++tinted;
            const XGrab::Pixel was = before.At(p->first - layering.x, p->second - layering.y);
            const XGrab::Pixel now = during.At(p->first - layering.x, p->second - layering.y);
            EXPECT_GT(std::abs(was.r - now.r) + std::abs(was.g - now.g) + std::abs(was.b - now.b),
                      6)
                << "no sketch under the stroke at " << p->first << "," << p->second;
        }
        EXPECT_GT(tinted, 5) << "the stroke's first positions lie in the selection";
        int64_t elsewhere = 0;
        for (int y = 0; y < during.height; ++y)
            for (int x = 0; x < during.width; ++x) {
                const XGrab::Pixel a = before.At(x, y), b = during.At(x, y);
                if ((a.r != b.r || a.g != b.g || a.b != b.b) && !near(x, y, 24))
                    ++elsewhere;
            }
        EXPECT_EQ(elsewhere, 0) << "the stroke's frames changed the window away from the stroke";
        Screen().MoveAlong({stroke.begin() + 33, stroke.end()});
        Screen().MoveAlong({picture.Over(m_photo, m_photo.cx, m_photo.cy)});
        ReleaseSeparationStroke(brush);
        const XGrab after = AwaitSettled(layering.x, layering.y, layering.width, layering.height);
        KeepGrab("layering-brush-after", Screen().GrabWithPointer(layering.x, layering.y,
                                                                 layering.width,
                                                                 layering.height));
        // The stroke runs round the whole object, the selection holds its left part: the new
        // sub-layer's white outline lies within the selection.
        int64_t inside = 0, outside = 0;
        for (int y = 0; y < after.height; ++y)
            for (int x = 0; x < after.width; ++x) {
                if (!White(after.At(x, y)) || White(before.At(x, y)))
                    continue;
                const int sx = layering.x + x, sy = layering.y + y;
                const bool within = sx >= topLeft.first - 4 && sx <= bottomRight.first + 4 &&
                                    sy >= topLeft.second - 4 && sy <= bottomRight.second + 4;
                (within ? inside : outside) += 1;
            }
        EXPECT_GT(inside, 300) << "the separated part's outline shows";
        EXPECT_LT(outside, 20) << "the separation stays within the selection";
    });

    Step("depth mode, the object's row chosen, the view turned to the side with the arcball",
         [&] {
        DepthMode(layering);
        Screen().Click(layers.x + 121, layers.y + 38);
        AwaitSettled(layering);
        ChooseTool(kArcballTool);
        Screen().Focus(layering);
        // Drags across the middle, about the vertical, until the object shows less than 0.65
        // of its height across: seen from more than 45 degrees aside, where the depth plane
        // tool's handles move in depth.
        const int cx = layering.CenterX(), cy = layering.CenterY();
        for (int turn = 0;; ++turn) {
            const Box box = ObjectBox(AwaitSettled(layering.x, layering.y, layering.width,
                                                   layering.height));
            if (box.width < box.height * 0.65)
                break;
            ASSERT_LT(turn, 12) << "the arcball turns the view";
            Screen().Drag({{cx - 12, cy}, {cx + 12, cy}});
        }
    });

    Step("the depth plane tool: a segment over the object, a handle dragged in depth", [&] {
        ChooseTool(kDepthPlaneTool);
        const XWindow& w = layering;
        const auto grab = [&] { return Screen().GrabWindow(w); };
        const XGrab before = AwaitSettled(w.x, w.y, w.width, w.height);
        const Box box = ObjectBox(before);
        const int y = box.top + box.height / 2;
        const std::pair<int, int> a{w.x + box.left + box.width / 4, w.y + y},
            b{w.x + box.left + box.width * 3 / 4, w.y + y};
        Screen().Focus(layering);
        Screen().Drag({a, b});
        // The segment between the points and a handle, a small square, round each end.
        XGrab segment;
        Await("the segment and its handles where the pointer went", [&] {
            segment = grab();
            return NewPixelsAlong(before, segment, InWindow(w, Between(a, b)), 1, White)
                       .covered > 0.95;
        });
        for (const auto& end : {a, b})
            for (const int side : {-kHandleRadius, kHandleRadius})
                EXPECT_GT(NewPixelsAlong(before, segment,
                                         InWindow(w, Between({end.first + side,
                                                              end.second - kHandleRadius},
                                                             {end.first + side,
                                                              end.second + kHandleRadius})),
                                         1, White)
                              .covered,
                          0.9)
                    << "a handle's side at " << end.first - w.x << "," << end.second - w.y;
        PointerAside();
        segment = AwaitSettled(w.x, w.y, w.width, w.height);
        KeepGrab("layering-depth-plane", segment);

        // The same drag given up with Escape, the button still down: the guide goes at once,
        // the object's part goes back and the release after it does nothing. The Edit menu,
        // whose first item names what Edit > Undo would take back, shows no new step.
        const auto editMenu = [&] {
            const XGrab menu = Screen().GrabWindow(AwaitSettled(OpenMenu(w, kEditMenu)));
            Screen().Key("Escape");
            AwaitGone(kPopupTitle);
            return menu;
        };
        const XGrab undoBefore = editMenu();
        KeepGrab("layering-edit-menu", undoBefore);
        Screen().Focus(layering);
        Screen().MoveTo(b.first, b.second);
        Screen().Press();
        Screen().MoveAlong({{b.first - 60, b.second}});
        Await("the guide of a depth drag at the handle", [&] { return Guide(grab()) > 20; });
        KeepGrab("layering-depth-plane-escaping",
                 Screen().GrabWithPointer(w.x, w.y, w.width, w.height));
        Screen().Key("Escape");
        // Grabs leave the pointer out: the pane comes back to what it showed before the press,
        // but for the shading of the mesh built again from the same depths.
        Await("the drag given up, the pane as before the press",
              [&] { return grab().Differing(segment, kShading) == 0; });
        Screen().Release();
        PointerAside();
        const XGrab escaped = AwaitSettled(w.x, w.y, w.width, w.height);
        KeepGrab("layering-depth-plane-escaped", escaped);
        EXPECT_EQ(escaped.Differing(segment, kShading), 0)
            << "the release after Escape changes nothing";
        EXPECT_EQ(editMenu().Differing(undoBefore), 0) << "the given-up drag left no undo step";
        Screen().Focus(layering);

        // The handle at b dragged sideways: seen from aside, that moves it in depth, and the
        // ramp tilts the object's selected part.
        Screen().MoveTo(b.first, b.second);
        Screen().Press();
        Screen().MoveAlong({{b.first - 60, b.second}});
        Await("the guide of a depth drag at the handle", [&] { return Guide(grab()) > 20; });
        Screen().Release();
        Await("the drag ended", [&] { return Guide(grab()) == 0; });
        PointerAside();
        const XGrab dragged = AwaitSettled(w.x, w.y, w.width, w.height);
        KeepGrab("layering-depth-plane-dragged", dragged);
        EXPECT_GT(dragged.Differing(segment, 30), 3000)
            << "the object's part moved in depth shows in the turned view";
    });
}

} // namespace

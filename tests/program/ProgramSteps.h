#pragma once
// What the journeys do the same way: a new 2D-to-3D document from a photo chosen in the file
// dialog, a package saved or opened by a typed name, the picture's place in the layering pane,
// tools chosen on the palette and strokes drawn over the picture, depth mode, the document
// window grabbed without the tool windows over it.

#include "Photo.h"
#include "ProgramMenus.h"

#include <cmath>

namespace programtest {

// A button of the tool palette (the "Toolbar" window), from the window's corner: two columns of
// 28-pixel buttons, in groups one below the other.
struct PaletteButton
{
    int x, y;
};
inline constexpr PaletteButton kArcballTool{21, 22};
inline constexpr PaletteButton kSelectAreaTool{21, 145};
inline constexpr PaletteButton kSeparationBrushTool{21, 183};
inline constexpr PaletteButton kSmoothEdgesTool{50, 183};
inline constexpr PaletteButton kDepthMoveTool{21, 317};
inline constexpr PaletteButton kDepthPlaneTool{50, 317};

// The screen rectangle where the layering window shows the photo: the red and blue pixels
// below its menu bar and buttons.
struct PictureOnScreen
{
    int left = 0, top = 0, width = 0, height = 0;
    // The screen point over photo point (x, y).
    std::pair<int, int> Over(const Photo& photo, double x, double y) const
    {
        return {left + int(std::lround(x * width / photo.width)),
                top + int(std::lround(y * height / photo.height))};
    }
};

class ProgramJourney : public ProgramTest
{
protected:
    // The file dialog titled title: the path typed, then Return. The first Return may only
    // take the completion the dialog offers; a second one follows when the dialog stays.
    void TypeIntoFileDialog(const std::string& title, const fs::path& path)
    {
        const XWindow dialog = AwaitSettled(AwaitWindow(title, true));
        Screen().Focus(dialog);
        Screen().Key("ctrl+a");
        Screen().Type(path.string());
        Screen().Key("Return");
        Await("the file dialog to take " + path.string(), [&] {
            if (!Screen().Find(title, true))
                return true;
            AwaitSettled(dialog.x, dialog.y, dialog.width, dialog.height);
            // Given to the dialog itself: when it took the path meanwhile, the window its
            // choice brings up (an alert, say) must not take this Return.
            if (const XWindow still = Screen().Find(title, true)) {
                Screen().Focus(still);
                if (Screen().Find(title, true))
                    Screen().Key("Return");
            }
            return false;
        });
    }

    // File > New 2D-to-3D Document with the settings as shown and the photo chosen; the
    // layering window, drawn.
    XWindow NewFromPhoto(const fs::path& photo)
    {
        ChooseMenuItem(AwaitWindow(kMenuWindow), kFileNew2DTo3D);
        Screen().Focus(AwaitSettled(AwaitWindow("Document Settings")));
        Screen().Key("Return");
        AwaitGone("Document Settings");
        TypeIntoFileDialog("Open", photo);
        return AwaitSettled(AwaitWindow(kLayeringWindow, true));
    }

    // The item at index in the submenu that item opens, as a person clicks one then the other.
    void ChooseSubmenuItem(const XWindow& window, const MenuItem& item, int index)
    {
        const XWindow menu = OpenMenu(window, item.menu);
        Screen().Click(menu.x + 60, menu.y + 10 + item.index * kMenuItemHeight +
                                        item.separators * kMenuSeparatorHeight);
        XWindow submenu;
        Await("the submenu beside the menu", [&] {
            for (const XWindow& shown : Screen().Windows())
                if (shown.title == kPopupTitle && shown.id != menu.id &&
                    shown.x >= menu.x + menu.width - 20)
                    submenu = shown;
            return bool(submenu);
        });
        Screen().Click(submenu.x + 40, submenu.y + 10 + index * kMenuItemHeight);
        Await("the menus to close", [&] {
            for (const XWindow& shown : Screen().Windows())
                if (shown.id == menu.id || shown.id == submenu.id)
                    return false;
            return true;
        });
    }

    // Waits for the photo in the layering window's pane, drawn whole.
    PictureOnScreen FindPicture(const XWindow& layering, const Photo& photo)
    {
        PictureOnScreen picture;
        const double proportions = double(photo.width) / photo.height;
        Await("the photo in the layering pane", [&] {
            const XGrab grab = Screen().GrabWindow(layering);
            int left = grab.width, top = grab.height, right = -1, bottom = -1;
            for (int y = 40; y < grab.height; ++y)
                for (int x = 0; x < grab.width; ++x) {
                    const XGrab::Pixel p = grab.At(x, y);
                    if (std::abs(p.r - p.b) > 90) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
                }
            picture = {layering.x + left, layering.y + top, right - left + 1, bottom - top + 1};
            return picture.width > 300 &&
                   std::abs(double(picture.width) / picture.height - proportions) < 0.03;
        });
        AwaitSettled(layering);
        return picture;
    }

    // The windows of a photo session's start: the program started with the photo written to
    // file and made into a new 2D-to-3D document.
    struct PhotoSessionWindows
    {
        XWindow layering, layers;
        PictureOnScreen picture;
    };
    PhotoSessionWindows StartWithNewDocumentFrom(const Photo& photo, const fs::path& file)
    {
        Step("start", [&] {
            ASSERT_TRUE(photo.Write(file));
            Start();
        });
        PhotoSessionWindows windows;
        Step("File > New 2D-to-3D Document from the photo", [&] {
            windows.layering = NewFromPhoto(file);
            windows.picture = FindPicture(windows.layering, photo);
            windows.layers = AwaitSettled(AwaitWindow("Layers"));
        });
        return windows;
    }

    // The player controls, which open over the document window, put aside where nothing
    // covers them; the window where it now is.
    XWindow PlayerAside()
    {
        Screen().Move(AwaitWindow("Player Controls"), 1380, 1100);
        Await("the player controls aside",
              [&] { return Screen().Find("Player Controls").y == 1100; });
        return AwaitWindow("Player Controls");
    }

    // The document window alone: the player controls, which open over it, put aside.
    XGrab GrabDocument(const std::string& title)
    {
        if (Screen().Find("Player Controls"))
            PlayerAside();
        const XWindow document = AwaitSettled(AwaitWindow(title, true));
        return Screen().GrabWindow(document);
    }

    // Points round the photo's object, as a hand follows its outline, or inside it at that
    // share of the way out from the centre.
    static std::vector<std::pair<int, int>> AlongTheEdge(const PictureOnScreen& picture,
                                                         const Photo& photo, double share = 1)
    {
        std::vector<std::pair<int, int>> points;
        for (int k = 0; k <= 64; ++k) {
            const double t = k * 2 * M_PI / 64;
            const double x = photo.cx + std::cos(t), y = photo.cy + std::sin(t);
            const double r = share * photo.RadiusAt(x, y);
            points.push_back(
                picture.Over(photo, photo.cx + r * std::cos(t), photo.cy + r * std::sin(t)));
        }
        return points;
    }

    // A pixel of the photo's object as the layering window shows it: orange-red, unlike the
    // blue background and the pure red of the floor's axis and of outlines drawn over it.
    static bool ObjectColour(const XGrab::Pixel& p)
    {
        return p.r > 140 && p.g >= 20 && p.g < 150 && p.b < 100 && p.r - p.g > 60;
    }

    // Waits until the pointer, where it is, shows one cursor in two looks running; that cursor.
    XCursor AwaitSteadyCursor(const std::string& what)
    {
        XCursor last;
        Await(what, [&] {
            const XCursor now = Screen().Cursor();
            const bool same = now == last && now.width > 0;
            last = now;
            return same;
        });
        return last;
    }

    // The release that ends a separation stroke, the pointer over the pane showing the brush's
    // cursor, and the wait for the separation it starts. The separation works on the main
    // thread after the release, the screen still meanwhile, under the busy cursor; the wait
    // ends when the brush's cursor is back after it. A fast build can be done between two looks
    // at the cursor, so the stroke's result on the screen says it is done as well: the screen
    // is let settle before the release, and nothing but the separation changes it after.
    void ReleaseSeparationStroke(const XCursor& brush)
    {
        const XGrab whole = Screen().GrabScreen();
        const XGrab held = AwaitSettled(0, 0, whole.width, whole.height);
        Screen().Release();
        bool busy = false;
        Await("the busy cursor while the separation works, then the brush's cursor over its "
              "result",
              [&] {
                  if (Screen().Cursor() != brush) {
                      busy = true;
                      return false;
                  }
                  return busy || Screen().GrabScreen().Differing(held) > 0;
              });
    }

    // A separation stroke through the points (see ReleaseSeparationStroke).
    void SeparationStroke(const std::vector<std::pair<int, int>>& points)
    {
        Screen().MoveTo(points.front().first, points.front().second);
        const XCursor brush = AwaitSteadyCursor("the brush's cursor over the pane");
        Screen().Press();
        Screen().MoveAlong({points.begin() + 1, points.end()});
        ReleaseSeparationStroke(brush);
    }

    // Depth mode chosen by its button in the layering window, which then shows the model's view
    // turned about the vertical, and the view point controls it opens put aside.
    void DepthMode(const XWindow& layering)
    {
        const XGrab before = Screen().GrabWindow(layering);
        Screen().Click(layering.x + 37, layering.y + 31);
        AwaitChange(before, layering.x, layering.y, layering.width, layering.height);
        const XWindow viewPoint = AwaitSettled(AwaitWindow("View Point Controls"));
        Screen().Move(viewPoint, 1380, 600);
        Await("the view point controls aside",
              [&] { return Screen().Find("View Point Controls").x == 1380; });
        AwaitSettled(layering);
    }

    static constexpr const char* kLayeringWindow = "2D to 3D Layer";
};

} // namespace programtest

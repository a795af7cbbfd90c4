// The program starts, its menus open under the pointer, the About window goes on a click or a
// key, a dialog takes typed text, Escape and Return, and Quit from the menu ends it cleanly.

#include "ProgramMenus.h"

#include <algorithm>

using namespace programtest;

namespace {

class Smoke : public ProgramTest
{};

TEST_F(Smoke, StartsOpensMenusAndDialogsAndQuits)
{
    Step("start", [&] { Start(); });

    Step("open the File menu with a click", [&] {
        const XWindow bar = AwaitWindow(kMenuWindow);
        Screen().Focus(bar);
        const XWindow menu = AwaitSettled(OpenMenu(bar, kFileMenu));
        // Thirteen items and five separators, one below the other.
        EXPECT_NEAR(menu.height, 13 * kMenuItemHeight + 5 * kMenuSeparatorHeight + 8, 12);
        const XGrab grab = Screen().GrabWindow(menu);
        // Dark text on the light menu along the items' column, light between the lines.
        int dark = 0;
        for (int y = 0; y < grab.height; ++y)
            for (int x = 0; x < grab.width; ++x)
                dark += grab.At(x, y).r < 80;
        EXPECT_GT(dark, 600) << "the items' names are written in the menu";
    });

    Step("Escape closes the menu", [&] {
        Screen().Key("Escape");
        AwaitGone(kPopupTitle);
    });

    // The About window: the one window of its size that Help > About adds.
    const auto openAbout = [&] {
        std::vector<unsigned long> before;
        for (const XWindow& w : Screen().Windows())
            before.push_back(w.id);
        ChooseMenuItem(AwaitWindow(kMenuWindow), kHelpAbout);
        XWindow about;
        Await("the About window", [&] {
            for (const XWindow& w : Screen().Windows())
                if (std::find(before.begin(), before.end(), w.id) == before.end() &&
                    w.width >= 300 && w.height >= 200)
                    about = w;
            return bool(about);
        });
        about = AwaitSettled(about);
        KeepGrab("about", Screen().GrabWindow(about));
        return about;
    };
    const auto gone = [&](const XWindow& about) {
        Await("the About window gone", [&] {
            for (const XWindow& w : Screen().Windows())
                if (w.id == about.id)
                    return false;
            return true;
        });
    };
    Step("Help > About; a click elsewhere, on the File menu's title, only closes it", [&] {
        const XWindow about = openAbout();
        const XWindow bar = AwaitWindow(kMenuWindow);
        Screen().Click(bar.x + kFileMenu, bar.y + 8);
        gone(about);
        AwaitSettled(bar);
        EXPECT_FALSE(Screen().Find(kPopupTitle)) << "the click went to the About window alone";
    });
    Step("Help > About, and a click on it closes it", [&] {
        const XWindow about = openAbout();
        Screen().Click(about.x + about.width / 4, about.y + about.height - 20);
        gone(about);
    });
    Step("Help > About again, and a key closes it", [&] {
        const XWindow about = openAbout();
        Screen().Key("x");
        gone(about);
    });

    XWindow settings;
    Step("File > New Document opens Document Settings, its captions whole", [&] {
        ChooseMenuItem(AwaitWindow(kMenuWindow), kFileNewDocument);
        settings = AwaitSettled(AwaitWindow("Document Settings"));
        // "Recommended Depth:", the longest caption for its room, from 34 to 151 across and 186
        // to 199 down, its value's control from 159 on: the caption ends in its colon, two
        // dots one above the other, with room before the control's edge.
        const XGrab grab = Screen().Grab(settings.x + 34, settings.y + 184, 159 - 34, 18);
        KeepGrab("recommended-depth-caption", grab);
        const auto inked = [&](int x, int y) {
            const XGrab::Pixel p = grab.At(x, y);
            return p.r + p.g + p.b < 3 * 150;
        };
        const auto column = [&](int x) {
            int runs = 0;
            bool inRun = false;
            for (int y = 0; y < grab.height; ++y) {
                runs += inked(x, y) && !inRun;
                inRun = inked(x, y);
            }
            return runs;
        };
        int last = grab.width - 1;
        while (last >= 0 && column(last) == 0)
            --last;
        ASSERT_GT(last, 60) << "the caption shows";
        EXPECT_LT(last, 151 - 34 - 1) << "the caption runs to its control's edge";
        int first = last;
        while (first > 0 && column(first - 1) > 0)
            --first;
        EXPECT_LE(last - first, 2) << "the caption's last glyph is narrow, as a colon is";
        for (int x = first; x <= last; ++x)
            EXPECT_EQ(column(x), 2) << "the caption's last glyph is not a colon's two dots, "
                                       "column "
                                    << x;
    });

    Step("type a number of views", [&] {
        Screen().Focus(settings);
        // The "Number of Views" field.
        const int x = settings.x + 175, y = settings.y + 282;
        const XGrab before = AwaitSettled(x - 20, y - 10, 70, 20);
        Screen().Click(x, y);
        Screen().Key("ctrl+a");
        Screen().Type("12");
        AwaitChange(before, x - 20, y - 10, 70, 20);
    });

    Step("Escape closes the dialog and makes no document", [&] {
        Screen().Key("Escape");
        AwaitGone("Document Settings");
        AwaitWindow(kMenuWindow);
        EXPECT_FALSE(Screen().Find("Untitled", true));
    });

    Step("Return takes the settings and makes a document", [&] {
        ChooseMenuItem(AwaitWindow(kMenuWindow), kFileNewDocument);
        Screen().Focus(AwaitWindow("Document Settings"));
        Screen().Key("Return");
        AwaitGone("Document Settings");
        AwaitSettled(AwaitWindow("Untitled-", true));
    });

    Step("Quit from the menu; the unsaved document is not kept", [&] {
        const XWindow document = AwaitWindow("Untitled-", true);
        Screen().Focus(document);
        ChooseMenuItem(document, kFileQuit);
        // "Do you want to save the changes": Yes, No, Cancel along the bottom.
        const XWindow ask = AwaitSettledWindow(kPopupTitle);
        Screen().Click(ask.x + 232, ask.y + 76);
        EXPECT_EQ(AwaitExit(), 0);
    });
}

} // namespace

// Auto-save on, a document worked on and never saved, the program killed once the auto-save
// wrote its backup: the next start offers the document, and it comes back as it was.

#include "ProgramSteps.h"

using namespace programtest;

namespace {

class RecoveryJourney : public ProgramJourney
{
protected:
    // A backup the auto-save has put in its place anywhere in the home: the package's
    // "Backup" folder. It is written into a staging folder beside it first, which a kill
    // may find half done.
    bool BackupWritten() const
    {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(Root(), error);
             it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (error)
                return false;
            if (it->path().filename() == "ElementBackup.xml" &&
                it->path().parent_path().filename() == "Backup")
                return true;
        }
        return false;
    }

    // The rows of the window's text box (its place in the window: 20, 20 to 330, 58) that
    // hold text, and the rightmost text pixel in its first line; -1 when there is none.
    struct TextLines
    {
        int lines = 0;
        int firstLineRight = -1;
    };
    static TextLines ReadTextBox(const XGrab& window)
    {
        TextLines text;
        bool inLine = false;
        for (int y = 20; y < 58; ++y) {
            int right = -1;
            for (int x = 20; x < 330; ++x)
                if (window.At(x, y).r < 110)
                    right = x;
            if (right >= 0 && !inLine)
                ++text.lines;
            if (right >= 0 && text.lines == 1)
                text.firstLineRight = std::max(text.firstLineRight, right);
            inLine = right >= 0;
        }
        return text;
    }

    const Photo m_photo{600, 400, 310, 203, 110, 3};
};

TEST_F(RecoveryJourney, KilledAfterAnAutoSaveTheNextStartGivesTheWorkBack)
{
    const fs::path photo = Work() / "small.png";
    Step("start", [&] {
        ASSERT_TRUE(m_photo.Write(photo));
        Start();
    });

    Step("Preferences: auto-save every minute", [&] {
        ChooseMenuItem(AwaitWindow(kMenuWindow), kFilePreferences);
        const XWindow preferences = AwaitSettled(AwaitWindow("Ambrel Preferences"));
        Screen().Focus(preferences);
        // The box is on from the start; the field beside it takes the minutes.
        const XGrab box = Screen().Grab(preferences.x + 38, preferences.y + 175, 18, 18);
        int dark = 0;
        for (int y = 0; y < box.height; ++y)
            for (int x = 0; x < box.width; ++x)
                dark += box.At(x, y).r < 90;
        EXPECT_GT(dark, 6) << "Auto-save is ticked";
        Screen().Click(preferences.x + 247, preferences.y + 184);
        Screen().Key("ctrl+a");
        Screen().Type("1");
        Screen().Key("Return");
        AwaitGone("Ambrel Preferences");
    });

    XWindow layering;
    Step("a 2D-to-3D document from a photo, separated by a stroke", [&] {
        layering = NewFromPhoto(photo);
        const PictureOnScreen picture = FindPicture(layering, m_photo);
        const XWindow layers = AwaitSettled(AwaitWindow("Layers"));
        const XGrab rows = Screen().Grab(layers.x, layers.y + 60, layers.width, 30);
        Screen().Focus(layering);
        Screen().Drag({picture.Over(m_photo, m_photo.cx, m_photo.cy - 70),
                       picture.Over(m_photo, m_photo.cx, m_photo.cy + 70)});
        AwaitChange(rows, layers.x, layers.y + 60, layers.width, 30);
        AwaitSettled(layering);
        Screen().Click(layering.x + layering.width - 51, layering.y + layering.height - 14);
        AwaitGone(kLayeringWindow, true);
    });

    XGrab worked;
    std::string title;
    Step("the auto-save writes its backup; the program is killed", [&] {
        const XWindow document = AwaitWindow("Untitled-", true);
        title = document.title;
        EXPECT_EQ(title.back(), '*') << "the document is modified";
        worked = GrabDocument("Untitled-");
        Await("the auto-save's backup", [&] { return BackupWritten(); }, 300);
        Kill();
    });

    Step("the next start offers the document; OK reopens it", [&] {
        Start();
        const XWindow offer = AwaitSettled(AwaitWindow("Unsaved Documents"));
        Screen().Focus(offer);
        const XGrab before = Screen().GrabWindow(offer);
        KeepGrab("unsaved-documents", before);
        // The sentence over the list is whole: it breaks into a second line, and its first
        // line ends clear of the box's right edge, where a cut one runs into it.
        const TextLines text = ReadTextBox(before);
        EXPECT_GE(text.lines, 2) << "the text over the list goes on below its first line";
        EXPECT_LE(text.firstLineRight, 326) << "the first line ends inside its box";
        // The list's first row, then OK.
        Screen().Click(offer.x + 100, offer.y + 85);
        AwaitChange(before, offer.x, offer.y, offer.width, offer.height);
        Screen().Click(offer.x + 295, offer.y + 247);
        AwaitGone("Unsaved Documents");
        const XGrab recovered = GrabDocument("Untitled-");
        KeepGrab("document-before-the-kill", worked);
        KeepGrab("document-recovered", recovered);
        EXPECT_EQ(AwaitWindow("Untitled-", true).title, title)
            << "the same name, still to be saved";
        EXPECT_EQ(recovered.Differing(worked), 0) << "the recovered document shows the work";
    });

    Step("Quit, not keeping it", [&] {
        const XWindow document = AwaitWindow("Untitled-", true);
        Screen().Focus(document);
        ChooseMenuItem(document, kFileQuit);
        const XWindow ask = AwaitSettledWindow(kPopupTitle);
        Screen().Click(ask.x + 232, ask.y + 76);
        EXPECT_EQ(AwaitExit(), 0);
    });
}

} // namespace

// A picture layer retouched in the user's own image editor: chosen from the TIFF editors the
// system knows, it is handed the layer's picture, and what it saves comes back into the layer,
// on the screen and into the saved package.

#include "ProgramSteps.h"
#include "SavedDocument.h"

#include <fstream>
#include <sys/stat.h>

using namespace programtest;

namespace {

// Drives the program through one picture layer's round trip to an outside editor and checks the
// result on the screen and on disk. A shell script stands in for the editor and reports back
// through two marker files, which the steps poll for: one once it has its arguments, one once it
// has rewritten the picture. The photo's place in the window is measured once, before the edit,
// and the same box is used afterwards to look for swapped colours. The steps build on each other,
// so their order matters: the editor is installed before the program starts, and the document is
// saved before quitting.
class ExternalEditorJourney : public ProgramJourney
{
protected:
    // The user's editor: a script behind a desktop entry for TIFF files in the home's data
    // folder, made the default TIFF application in the home's own list, as a desktop's file
    // manager writes it. Once started it notes the files it was given and, a moment later,
    // saves the first one negated in place.
    void InstallEditor() const
    {
        const fs::path script = Root() / "my editor" / "negate.sh";
        fs::create_directories(script.parent_path());
        // The argument list is written under another name and then renamed, so a poll that finds
        // the marker finds it whole. The second marker follows "&&", so it appears only if convert
        // succeeded. The paths stand in single quotes in the script and so must not contain one
        // themselves.
        std::ofstream(script) << "#!/bin/sh\n"
                              << "printf '%s\\n' \"$@\" > '" << Opened().string() << ".part'\n"
                              << "mv '" << Opened().string() << ".part' '" << Opened().string()
                              << "'\n"
                              << "sleep 2\n"
                              << "convert \"$1\" -channel RGB -negate \"$1\" && touch '"
                              << Saved().string() << "'\n";
        chmod(script.c_str(), 0755);
        fs::create_directories(Root() / "data" / "applications");
        // The script's path has a space in it, hence the quotes in Exec; %F passes the files as
        // separate arguments, which the script sees as "$@".
        std::ofstream(Root() / "data" / "applications" / "negate.desktop")
            << "[Desktop Entry]\nType=Application\nName=Negate\nExec=\"" << script.string()
            << "\" %F\nMimeType=image/tiff;\n";
        // The config folder must exist by now, as opening a stream creates no folders.
        std::ofstream(Root() / "config" / "mimeapps.list")
            << "[Default Applications]\nimage/tiff=negate.desktop\n";
    }
    fs::path Opened() const { return Root() / "editor-opened"; }
    fs::path Saved() const { return Root() / "editor-saved"; }

    // Where the document window shows the photo: its red and blue pixels.
    struct Shown
    {
        int left = 0, top = 0, right = -1, bottom = -1;
    };
    static Shown FindPhoto(const XGrab& window)
    {
        // Starts inside out, so the first matching pixel sets all four sides; with no match, right
        // stays below left.
        Shown shown{window.width, window.height, -1, -1};
        for (int y = 40; y < window.height; ++y)
            for (int x = 0; x < window.width; ++x) {
                const XGrab::Pixel p = window.At(x, y);
                // The difference counts in either direction, so red and blue both match, while
                // greys, whose red and blue are equal, do not.
                if (std::abs(p.r - p.b) > 90) {
                    shown.left = std::min(shown.left, x);
                    shown.right = std::max(shown.right, x);
                    shown.top = std::min(shown.top, y);
                    shown.bottom = std::max(shown.bottom, y);
                }
            }
        return shown;
    }
    // The window's pixel over photo point (x, y).
    XGrab::Pixel Over(const XGrab& window, const Shown& shown, double x, double y) const
    {
        // Scales from photo to window; the + 1 is there because right and bottom are inclusive.
        // With left 50 and right 349, photo x 310 of 600 lands on 50 + 310 * 300 / 600 = 205.
        return window.At(shown.left + int(std::lround(x * (shown.right - shown.left + 1) /
                                                      m_photo.width)),
                         shown.top + int(std::lround(y * (shown.bottom - shown.top + 1) /
                                                     m_photo.height)));
    }
    // Negating a pixel turns r - b into b - r, so a pixel that passes Red passes Blue once
    // negated. A difference of 90 or less is neither.
    static bool Red(const XGrab::Pixel& p) { return p.r > p.b + 90; }
    static bool Blue(const XGrab::Pixel& p) { return p.b > p.r + 90; }

    const Photo m_photo{600, 400, 310, 203, 110, 3};
};

TEST_F(ExternalEditorJourney, ThePictureRetouchedInTheUsersEditorComesBackIntoTheLayer)
{
    const fs::path photo = Work() / "photo.png";
    const fs::path package = Work() / "retouched.ldoc";
    Step("start, with a TIFF editor of the user's installed", [&] {
        ASSERT_TRUE(m_photo.Write(photo));
        InstallEditor();
        Start();
    });

    XWindow document;
    Shown shown;
    Step("New Document from 2D Layers with the photo", [&] {
        ChooseMenuItem(AwaitWindow(kMenuWindow), kFileNewFrom2DLayers);
        Screen().Focus(AwaitSettled(AwaitWindow("Document Settings")));
        Screen().Key("Return");
        AwaitGone("Document Settings");
        TypeIntoFileDialog("Open", photo);
        const XGrab window = GrabDocument("Untitled-");
        document = AwaitWindow("Untitled-", true);
        // Kept for the later steps, which hold only while the photo stays at this place and size
        // in the window.
        shown = FindPhoto(window);
        // An empty box gives a negative width and stops here, before its corners are used to read
        // pixels.
        ASSERT_GT(shown.right - shown.left, 100) << "the photo shows in the document window";
        EXPECT_TRUE(Red(Over(window, shown, m_photo.cx, m_photo.cy))) << "the object is red";
        EXPECT_TRUE(Blue(Over(window, shown, 40, 40))) << "the background is blue";
    });

    Step("Edit > Edit in External Editor… asks for the editor; the first one, OK", [&] {
        Screen().Focus(document);
        ChooseMenuItem(document, kEditInExternalEditor);
        const XWindow chooser = AwaitSettled(AwaitWindow("External Applications"));
        Screen().Focus(chooser);
        const XGrab before = Screen().GrabWindow(chooser);
        // The list's first row, then OK once it is enabled.
        Screen().Click(chooser.x + 80, chooser.y + 30);
        // The list must have reacted to the click before OK is pressed, since OK is enabled only
        // by a picked row.
        AwaitChange(before, chooser.x, chooser.y, chooser.width, chooser.height);
        AwaitSettled(chooser);
        Screen().Click(chooser.x + 206, chooser.y + 193);
        AwaitGone("External Applications");
        Await("the editor given the layer's picture", [&] { return fs::exists(Opened()); });
        std::ifstream in(Opened());
        std::string file;
        std::getline(in, file);
        EXPECT_EQ(fs::path(file).extension().string(), ".tif") << file;
    });

    Step("the editor saves the picture negated; the layer shows it", [&] {
        // Waiting for the editor first tells a failed script from a program that did not take the
        // saved picture back.
        Await("the editor's save", [&] { return fs::exists(Saved()); });
        Await("the negated picture in the document window", [&] {
            const XGrab window = Screen().GrabWindow(document);
            // Both points must have swapped colours, so a partly redrawn window does not end the
            // wait.
            return Blue(Over(window, shown, m_photo.cx, m_photo.cy)) &&
                   Red(Over(window, shown, 40, 40));
        });
        const XGrab window = GrabDocument("Untitled-");
        KeepGrab("document-retouched", window);
        EXPECT_TRUE(Blue(Over(window, shown, m_photo.cx, m_photo.cy)))
            << "the object is negated";
        EXPECT_TRUE(Red(Over(window, shown, 40, 40))) << "the background is negated";
        EXPECT_EQ(AwaitWindow("Untitled-", true).title.back(), '*') << "the document is modified";
    });

    Step("the document saved by a typed name holds the retouched picture", [&] {
        Screen().Focus(document);
        Screen().Key("ctrl+s");
        TypeIntoFileDialog("Save", package);
        AwaitWindow("retouched", true);
        Await("the package on disk", [&] { return fs::is_directory(package); });
        SavedPicture picture;
        std::string error;
        ASSERT_TRUE(ReadSavedPicture(package, picture, error)) << error;
        ASSERT_EQ(picture.width, m_photo.width);
        ASSERT_EQ(picture.height, m_photo.height);
        const QImage original = m_photo.Image();
        int64_t wrong = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const QRgb o = original.pixel(x, y);
                const unsigned char* p = picture.At(x, y);
                // Counts a pixel once however many of its channels differ. The match is exact: a
                // red of 230 must come back as 25, so no step on the way may lose precision.
                wrong += p[0] != 255 - qRed(o) || p[1] != 255 - qGreen(o) ||
                         p[2] != 255 - qBlue(o);
            }
        EXPECT_EQ(wrong, 0) << "pixels of the saved layer that are not the photo negated";
    });

    Step("Quit", [&] {
        const XWindow window = AwaitWindow("retouched", true);
        Screen().Focus(window);
        ChooseMenuItem(window, kFileQuit);
        // The save left nothing unsaved, so the program is expected to exit with 0 and no
        // question.
        EXPECT_EQ(AwaitExit(), 0) << "quit without being asked anything";
    });
}

} // namespace

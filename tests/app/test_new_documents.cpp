/*
 * Drives the commands that make new documents from pictures through the running application, and
 * checks the document and window that come out. Each test writes pictures into one folder, arms a
 * timer that will answer the file dialog, and then sends a four-character command. The dialog is
 * answered while that command is still running, so the arming has to come first. Windows come from
 * a factory the fixture installs, which records them in m_shown, while errors and warnings are
 * read back from the recorded "Exception" calls. The last test sends no command and asks
 * PicturesFor2DTo3D directly.
 */
#include "AppTestSupport.h"

#include "depth/GraphicalObject2DTo3D.h"
#include "foundation/VxMessageIds.h"
#include "image/VxImage.h"
#include "imageio/JpegTestWriter.h"
#include "imageio/PsdTestBuilder.h"
#include "platform/widgets/VxDialogs.h"
#include "ui/PlatformUtils.h"

#include <QTimer>

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>

using namespace apptest;
using VxEvents::FourCharCode;

namespace {

// An 8-bit RGB TIFF; a resolution of 0 leaves the tags out.
void WritePicture(const fs::path& path, uint32_t width, uint32_t height, float dpi)
{
    // A failed open ends only this helper, as a fatal gtest assertion returns from the function it
    // stands in; the calling test runs on without its picture.
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One row per strip matches the loop below, which hands over one scanline at a time from the
    // top row down. The tags have to be set before the first scanline is written.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
    if (dpi > 0) {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, dpi);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, dpi);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    std::vector<uint8_t> row(size_t(width) * 3);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // The casts wrap at 256, so the pattern repeats instead of overflowing: x = 40 gives
            // 280, stored as 24.
            row[x * 3] = uint8_t(x * 7);
            row[x * 3 + 1] = uint8_t(y * 11);
            row[x * 3 + 2] = 128;
        }
        TIFFWriteScanline(tiff, row.data(), y, 0);
    }
    // Closing writes the directory that holds the tags, so the file can be read only after this.
    TIFFClose(tiff);
}

// A document window that also records the request to open the layering window.
class LayeringStandIn : public StandInDocWindow
{
public:
    using StandInDocWindow::StandInDocWindow;
    // Only counts the request and opens nothing, so a test can tell a command that asks for
    // layering (1) from one that does not (0).
    void OpenLayeringWindow() override { ++m_layeringOpened; }
    int m_layeringOpened = 0;
};

class NewDocumentsTest : public RunningAppTest
{
protected:
    void SetUp() override
    {
        RunningAppTest::SetUp();
        // A function-local static is initialised once per process, so the classes are registered
        // by the first test alone, however many tests run SetUp.
        static const bool s_depth = [] {
            RegisterDepthClasses();
            return true;
        }();
        (void)s_depth;
        m_pictures = m_root / "pictures";
        // The folder must exist before the first WritePicture, since opening a file for writing
        // does not create its parent folders.
        fs::create_directories(m_pictures);
        // Every picture dialog starts in the pictures folder.
        for (const wchar_t* key : {L"Pref_Nav_1002_Folder", L"Pref_Nav_1003_Folder"})
            Preferences::GetInstance().SetFeatureValueT<FileLocation>(
                key, FileLocation(m_pictures.wstring()));
        // The factory is a static member that captures this fixture, so each SetUp has to install
        // its own; one left from an earlier test would push into a dead object.
        TesselWindowManager::ms_docWindowFactory = [this](VxDocument* document) -> DocWindow* {
            auto* image = dynamic_cast<LenticularImage*>(document);
            auto window = std::make_unique<LayeringStandIn>(image);
            window->m_link = ElementLink(image->GetPackage());
            window->m_link.Link(true);
            // The plain pointer is recorded before the move, because the local unique_ptr is empty
            // afterwards.
            m_shown.push_back(window.get());
            m_windows.push_back(std::move(window));
            return m_windows.back().get();
        };
    }
    void TearDown() override
    {
        // The timers are children of qApp and would outlive the test. Deleting them also disarms
        // one whose dialog never opened, which could otherwise answer a dialog of a later test.
        for (QTimer* timer : m_timers)
            delete timer;
        m_shown.clear();
        RunningAppTest::TearDown();
    }

    // The next file dialog picks these names (none: it is cancelled).
    void ChooseInNextDialog(std::vector<std::wstring> names)
    {
        // Call this before the action that opens the dialog: the timer polls every 5 ms from
        // whichever event loop the dialog runs.
        auto* timer = new QTimer(qApp);
        m_timers.push_back(timer);
        timer->setInterval(5);
        // A return without stop() means "try again at the next tick", both while no dialog is open
        // and while the name is not listed yet. A name that never appears therefore leaves the
        // dialog open. Only the first name is used, and the list is captured by copy because the
        // caller's vector is gone by the time the timer fires.
        QObject::connect(timer, &QTimer::timeout, timer, [timer, names]() {
            if (!VxWidgets::FileDialogDriver::IsOpen())
                return;
            // The folder is listed after the dialog shows: wait until the picture is there.
            if (names.empty())
                VxWidgets::FileDialogDriver::Cancel();
            else if (!VxWidgets::FileDialogDriver::Activate(names.front()))
                return;
            else if (VxWidgets::FileDialogDriver::IsOpen())
                VxWidgets::FileDialogDriver::Accept();
            timer->stop();
        });
        timer->start();
    }

    void Send(const char (&code)[5])
    {
        // The parameter is an array of five characters: the four of the code and the terminating
        // zero. A literal of another length does not compile.
        VxEvents::SendEvent(::CreateCommandEvent(FourCharCode(code)), m_app->GetEventTarget());
    }

    // The next file dialog takes several pictures at once, typed as quoted names.
    void ChooseSeveralInNextDialog(std::vector<std::wstring> names)
    {
        auto* timer = new QTimer(qApp);
        m_timers.push_back(timer);
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, names]() {
            if (!VxWidgets::FileDialogDriver::IsOpen())
                return;
            // Nothing is typed until every name is listed, and the text is built afresh on each
            // tick. For b.tif and a.tif it becomes "b.tif" "a.tif", each in quotes and followed by
            // a space, in the order given.
            const std::vector<std::wstring> listed = VxWidgets::FileDialogDriver::ListedNames();
            std::wstring typed;
            for (const std::wstring& name : names) {
                if (std::find(listed.begin(), listed.end(), name) == listed.end())
                    return;
                typed += L"\"" + name + L"\" ";
            }
            VxWidgets::FileDialogDriver::SetSaveName(typed);
            VxWidgets::FileDialogDriver::Accept();
            timer->stop();
        });
        timer->start();
    }

    fs::path m_pictures;
    // Not owning: m_windows holds the windows, and this lists them in the order they were made.
    // Clearing it resets the count without closing a window.
    std::vector<LayeringStandIn*> m_shown;
    // Owned by the fixture and deleted in TearDown.
    std::vector<QTimer*> m_timers;
};

TEST_F(NewDocumentsTest, PictureDocumentsGetTheirViewsAndLayers)
{
    // b.tif is on offer but never chosen, so the single layer expected below comes from the choice
    // and not from what the folder contains.
    WritePicture(m_pictures / "a.tif", 20, 10, 150);
    WritePicture(m_pictures / "b.tif", 20, 10, 150);
    struct Case
    {
        const char* code;
        int views;
        int layers;
    };
    const Case cases[] = {
        {"fLip", 2, 1},
        {"aNim", 10, 1},
        {"nl3D", 10, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        m_shown.clear();
        // The dialog takes a picture as a double click does: one at a time.
        ChooseInNextDialog({L"a.tif"});
        // The cast turns the pointer back into the array reference Send takes. It holds only
        // because each code in the table has exactly four characters plus the terminator.
        Send(*reinterpret_cast<const char(*)[5]>(c.code));
        ASSERT_EQ(m_shown.size(), 1u);
        LenticularImage* document = m_shown[0]->GetSavedDocument();
        EXPECT_EQ(document->GetNumberOfViews(), c.views);
        EXPECT_EQ(document->GetNumberOfGraphicalObjects(), c.layers);
        EXPECT_EQ(m_app->GetWindowManager()->GetActiveDocWindow(), m_shown[0]);
        EXPECT_EQ(m_shown[0]->m_layeringOpened, 0);

        // A cancelled picture dialog discards the new document: no window.
        m_shown.clear();
        ChooseInNextDialog({});
        Send(*reinterpret_cast<const char(*)[5]>(c.code));
        EXPECT_TRUE(m_shown.empty());
    }
    // Covers both halves of every case: neither a chosen picture nor a cancelled dialog is
    // reported as an error.
    EXPECT_TRUE(Calls("Exception").empty());
}

TEST_F(NewDocumentsTest, AnAnimationOfTwoPicturesGetsALayerForEachInPathOrder)
{
    WritePicture(m_pictures / "a.tif", 20, 10, 150);
    WritePicture(m_pictures / "b.tif", 12, 30, 150);
    // Chosen in the other order: the layers follow the paths, not the clicks.
    ChooseSeveralInNextDialog({L"b.tif", L"a.tif"});
    Send("aNim");
    // The streamed message is evaluated only when the assertion fails, so index 0 is not touched
    // while the list is empty.
    ASSERT_TRUE(Calls("Exception").empty()) << Calls("Exception")[0].text;
    ASSERT_EQ(m_shown.size(), 1u);
    LenticularImage* document = m_shown[0]->GetSavedDocument();
    EXPECT_EQ(document->GetNumberOfViews(), 10);
    ASSERT_EQ(document->GetNumberOfGraphicalObjects(), 2);
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i)
        names.push_back(
            VxCharConverter::TStringToString(document->GetGraphicalObject(i)->GetName()));
    // "a" is added first and every later picture's layer goes in front of the ones before.
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(m_shown[0]->m_layeringOpened, 0);
    EXPECT_TRUE(document->GetNeedsSave()) << "the pictures are an edit of the new document";
}

TEST_F(NewDocumentsTest, A2DTo3DDocumentOpensItsLayerForLayering)
{
    // With a dpi of 0 the file has no resolution tags, so the command also has to cope with a
    // picture that names none.
    WritePicture(m_pictures / "portrait.tif", 24, 16, 0);
    ChooseInNextDialog({L"portrait.tif"});
    Send("n2T3");
    ASSERT_TRUE(Calls("Exception").empty()) << Calls("Exception")[0].text;
    ASSERT_EQ(m_shown.size(), 1u);
    LenticularImage* document = m_shown[0]->GetSavedDocument();
    EXPECT_EQ(document->GetNumberOfViews(), 10);
    ASSERT_EQ(document->GetNumberOfGraphicalObjects(), 1);
    EXPECT_EQ(m_shown[0]->m_layeringOpened, 1);

    m_shown.clear();
    ChooseInNextDialog({});
    Send("n2T3");
    EXPECT_TRUE(m_shown.empty()) << "a cancelled picture dialog makes no document";

    // A file no reader takes is reported and gets no window.
    std::ofstream(m_pictures / "notes.tif") << "not a picture";
    ChooseInNextDialog({L"notes.tif"});
    Send("n2T3");
    EXPECT_TRUE(m_shown.empty());
    // Exactly one report: the file that could not be read accounts for it, and the cancelled
    // dialog before it added nothing.
    EXPECT_EQ(Calls("Exception").size(), 1u);
}

TEST_F(NewDocumentsTest, A2DTo3DLayerFromAPictureReadInPartIsMadeAndTheUserWarned)
{
    // The same bytes are written twice, the first half as cut.jpg and all of them as whole.jpg, so
    // only the missing end can explain a different outcome.
    const readertest::Bytes whole = readertest::BusyJpeg(40);
    std::ofstream(m_pictures / "cut.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(whole.data()), std::streamsize(whole.size() / 2));
    std::ofstream(m_pictures / "whole.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(whole.data()), std::streamsize(whole.size()));

    ChooseInNextDialog({L"cut.jpg"});
    Send("n2T3");
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0]->m_layeringOpened, 1) << "the layer is made of what could be read";
    const auto warnings = Calls("Exception");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].messageId, PICTURE_DAMAGED_MSG);

    // A whole picture is not named.
    ChooseInNextDialog({L"whole.jpg"});
    Send("n2T3");
    // m_shown is not cleared in this test, so the windows add up to 1, 2 and 3, while the reports
    // go 1, 1 and 2.
    EXPECT_EQ(m_shown.size(), 2u);
    EXPECT_EQ(Calls("Exception").size(), 1u);

    // A layered 16-bit PSD one of whose layers cannot be read: the layers read make the
    // document, and the user is told which was left out.
    readertest::PsdBuilder psd;
    psd.depth = 16;
    psd.width = 4;
    psd.height = 4;
    psd.layersInBlock = true;
    for (const char* name : {"kept", "unreadable"}) {
        readertest::PsdLayerSpec layer;
        layer.name = name;
        layer.right = 4;
        layer.bottom = 4;
        // Channel -1 is the transparency and 0 to 2 are the colours. Each holds 4 * 4 pixels of
        // two bytes, 32 bytes in all.
        for (int16_t id : {-1, 0, 1, 2})
            layer.channels.push_back(
                {id, readertest::RawChannel(readertest::Bytes(4 * 4 * 2, 0xC0))});
        psd.layers.push_back(layer);
    }
    // Entry 1 is channel 0 of the second layer. Its data starts with a two-byte big-endian
    // compression code, so byte 1 is the low byte and the code becomes 7; PSD defines 0 to 3.
    psd.layers[1].channels[1].second[1] = 7; // a compression the format does not have
    const readertest::Bytes bytes = psd.Build();
    std::ofstream(m_pictures / "layers.psd", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ChooseInNextDialog({L"layers.psd"});
    Send("n2T3");
    ASSERT_EQ(m_shown.size(), 3u);
    EXPECT_EQ(m_shown[2]->m_layeringOpened, 1);
    const auto told = Calls("Exception");
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].messageId, LAYERS_LEFT_OUT_MSG);
    EXPECT_NE(told[1].text.find(L"\"unreadable\""), tstring::npos) << told[1].text;
    EXPECT_NE(told[1].text.find(L"layers.psd"), tstring::npos) << told[1].text;
}

TEST_F(NewDocumentsTest, LargePicturesAreReadAt8000PixelsAndMissingResolutionIs72)
{
    // The expected resolution falls with the pixel count, so the printed size stays the same: 8400
    // pixels at 300 dpi are 28 inches, and so are 8000 pixels at about 285.7. The short side
    // shrinks too but rounds back: 6 * 8000 / 8400 is 5.7, read as 6.
    struct Case
    {
        const char* name;
        uint32_t width, height;
        float dpi;
        int32_t readWidth, readHeight;
        double resolution;
    };
    const Case cases[] = {
        // Wider than high: the width rule.
        {"wide.tif", 8400, 6, 300, 8000, 6, 300.0 * 8000 / 8400},
        // Higher than wide, no resolution: 72 dpi, then the height rule.
        {"tall.tif", 5, 8400, 0, 5, 8000, 72.0 * 8000 / 8400},
        // Square: the height rule applies as well.
        {"square.tif", 8100, 8100, 200, 8000, 8000, 200.0 * 8000 / 8100},
        // Within the limit: read as it is.
        {"small.tif", 8000, 3, 0, 8000, 3, 72},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WritePicture(m_pictures / c.name, c.width, c.height, c.dpi);
        ChooseInNextDialog({VxCharConverter::StringToTString(c.name)});
        PicturesFor2DTo3D pictures;
        // The dialog opens inside Choose(), so the timer armed above answers it here.
        ASSERT_TRUE(pictures.Choose());
        EXPECT_EQ(pictures.name, VxCharConverter::StringToTString(c.name));
        EXPECT_NEAR(pictures.resolution.width, c.resolution, 1e-9);
        EXPECT_NEAR(pictures.resolution.height, c.resolution, 1e-9);
        ASSERT_EQ(pictures.images.size(), 1u);
        // The image may be a pixel off its nominal size, but the rectangle below must match
        // exactly.
        EXPECT_NEAR(pictures.images[0]->GetWidth(), c.readWidth, 1);
        EXPECT_NEAR(pictures.images[0]->GetHeight(), c.readHeight, 1);
        ASSERT_EQ(pictures.rects.size(), 1u);
        EXPECT_EQ(pictures.rects[0], VxRect<long>(0, 0, c.readWidth, c.readHeight));
        // Removed at once because the pictures are uncompressed: the square one alone takes 8100 *
        // 8100 * 3 bytes, about 197 MB.
        fs::remove(m_pictures / c.name);
    }
}

} // namespace

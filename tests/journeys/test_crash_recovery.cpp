// A session killed after an auto-save: the next start offers what was unsaved.

#include "JourneySupport.h"

#include "app/ReopenDocumentsWnd.h"
#include "depth/GraphicalObject2DTo3D.h"
#include "foundation/VxMessageIds.h"
#include "platform/events/VxEvents.h"

#include "platform/widgets/VxDialogs.h"
#include "ui/PlatformUtils.h"

#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <tiffio.h>

#include <random>

using namespace apptest;
using namespace journey;

namespace {

// The user's phases: the real application, real document windows, the shared home.
class Session : public DocWindowTest
{
protected:
    void SetUp() override
    {
        // Set ahead of the base SetUp, so that whatever starts there already finds the short tick.
        TesselApplication::ms_autoSaveTickSeconds = 0.02;
        DocWindowTest::SetUp();
        // The static's initializer runs once per process, so the classes are registered a single
        // time however many tests set up this fixture.
        static const bool s_depth = [] {
            RegisterDepthClasses();
            return true;
        }();
        (void)s_depth;
    }

    fs::path Saved() const { return m_root / "docs" / "Saved.ldoc"; }
    fs::path Marker(const char* name) const { return m_root / name; }
    static bool HasBackup(const fs::path& package)
    {
        return ElementManager::PackageContainsBackupXmlFile(FileLocation(package.wstring()));
    }
    // The parent polls for the marker by name, so the text goes to a ".part" file first and the
    // rename makes the finished marker appear in one step. The unnamed stream closes at the end of
    // its statement, which flushes the text before the rename.
    void Mark(const char* name, const std::string& text = {})
    {
        const fs::path temporary = Marker(name).string() + ".part";
        std::ofstream(temporary) << text;
        fs::rename(temporary, Marker(name));
    }
    // Keeps the application's events running until the parent's SIGKILL. It does not return, so
    // the test's TearDown is not reached and no orderly shutdown tidies up the backups.
    [[noreturn]] static void WaitToBeKilled()
    {
        for (;;)
            VxEvents::RunEventLoopFor(0.05);
    }

    // A saved document with one picture, then a second picture added and not saved.
    LenticularImage* SavedThenEdited(TElementLink<LenticularImage>& link)
    {
        LenticularImage* document = Document(link, 3, Saved());
        AddLayers(document, 1);
        LenticularImageWnd* window = Open(document);
        EXPECT_NE(window, nullptr) << "step: open the saved document's window";
        // The user brings it to the front before saving.
        m_app->GetWindowManager()->SetActiveDocWindow(window);
        EXPECT_TRUE(ChooseMenuItem("save")) << "step: save the document";
        EXPECT_FALSE(document->GetNeedsSave()) << "step: save the document";
        // Taken while the document is exactly as saved, before the second picture goes in;
        // NextStartReopensBoth compares the package with this copy. Overwriting is needed because
        // the kill-while-saving test runs this several times in one root folder.
        fs::copy_file(Saved() / "Contents" / "ElementData.xml", Marker("last-save.xml"),
                      fs::copy_options::overwrite_existing);
        FileList files;
        files.AddFile(Picture("second.png"));
        EXPECT_TRUE(document->Add2DLayers(files)) << "step: add a second picture";
        EXPECT_TRUE(document->GetNeedsSave()) << "step: the added picture marks it modified";
        return document;
    }

    // A never-saved 2D-to-3D document from a photo chosen in the file dialog.
    LenticularImage* NeverSaved2DTo3D()
    {
        WritePhoto(m_root / "pictures" / "portrait.tif", 24, 16);
        Preferences::GetInstance().SetFeatureValueT<FileLocation>(
            L"Pref_Nav_1003_Folder", FileLocation((m_root / "pictures").wstring()));
        ChooseInNextDialog(L"portrait.tif");
        // Counted before the command, so that the new window shows as exactly one more: with one
        // window open, two are expected and the last in the list is taken as the new one.
        const size_t before = m_open.size();
        EXPECT_TRUE(ChooseMenuItem("n2T3")) << "step: new 2D-to-3D document";
        EXPECT_TRUE(Calls("Exception").empty()) << "step: read the photo";
        if (m_app->GetDocumentWindows().size() != before + 1) {
            ADD_FAILURE() << "step: the new 2D-to-3D document gets its window";
            return nullptr;
        }
        auto* window = dynamic_cast<LenticularImageWnd*>(m_app->GetDocumentWindows().back());
        m_open.push_back(window);
        return window ? window->GetSavedDocument() : nullptr;
    }

    // The next file dialog picks this picture once the folder lists it.
    void ChooseInNextDialog(const std::wstring& name) { m_chooser = ChooseInNextFileDialog(name); }

    // An 8-bit RGB TIFF without a resolution.
    static void WritePhoto(const fs::path& path, uint32_t width, uint32_t height)
    {
        TIFF* tiff = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
        // One interleaved RGB row, refilled for each line; a width of 24 needs 72 bytes.
        std::vector<uint8_t> row(size_t(width) * 3);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                // The values make a gradient that differs by column and row. For the 24 by 16
                // photo they peak at 23 * 7 = 161 and 15 * 11 = 165, so nothing wraps; red would
                // wrap from x = 37 on.
                row[x * 3] = uint8_t(x * 7);
                row[x * 3 + 1] = uint8_t(y * 11);
                row[x * 3 + 2] = 128;
            }
            TIFFWriteScanline(tiff, row.data(), y, 0);
        }
        TIFFClose(tiff);
    }

    // Held by the fixture because the choice is set up before the menu command that opens the
    // dialog, and the timer must still be alive then.
    std::unique_ptr<QTimer> m_chooser;
};

// First half of the recovery journey, run in a child process. It leaves one saved and edited
// document and one that was never saved, both with backups, and then waits to be killed.
TEST_F(Session, DISABLED_WorkUntilKilled)
{
    TElementLink<LenticularImage> saved;
    SavedThenEdited(saved);
    LenticularImage* unsaved = NeverSaved2DTo3D();
    // The helpers report with EXPECT, which does not stop the test. Stopping here ends the child
    // without a marker, and the parent's WaitForFile sees the exit instead of waiting out its
    // time.
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(unsaved, nullptr);
    const fs::path freshPackage = unsaved->GetPackage().GetPosixPath();
    // Both backups must exist before the marker does, or the kill could come while one document
    // has nothing to recover. The 60 seconds here stay below the parent's 120.
    ASSERT_TRUE(
        vxtest::PumpUntil([&] { return HasBackup(Saved()) && HasBackup(freshPackage); }, 60))
        << "step: wait for an auto-save";
    // The marker carries the unsaved document's package path, since the next process has no other
    // record of where that package is.
    Mark("auto-saved", freshPackage.string());
    WaitToBeKilled();
}

// Second half of the journey, in a new process on the same root folder: it finds the offer window,
// accepts both entries, then checks each opened document against what the killed session left.
TEST_F(Session, DISABLED_NextStartReopensBoth)
{
    const QString title =
        QString::fromStdWString(msgAndParams2tstring(UNSAVED_DOCS_WINDOW_TITLE, nullptr));
    QWidget* offer = nullptr;
    vxtest::PumpUntil(
        [&] {
            // Qt keeps the "[*]" modified-mark placeholder in windowTitle(), so it is removed
            // before comparing.
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->isVisible() && widget->windowTitle().remove("[*]") == title)
                    offer = widget;
            return offer != nullptr;
        },
        30);
    // Collected so that a missing offer fails with a list of what was on screen instead.
    QStringList shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible())
            shown << widget->windowTitle();
    ASSERT_NE(offer, nullptr) << "step: the next start offers the unsaved work; windows shown: "
                              << shown.join(", ").toStdString();
    auto* list = offer->findChild<QTreeView*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->model()->rowCount(), 2) << "step: both documents are offered";
    list->selectAll();
    QPushButton* ok = nullptr;
    // The mnemonic mark is dropped before comparing, so "&OK" matches as well as "OK".
    for (QPushButton* button : offer->findChildren<QPushButton*>())
        if (button->isDefault() || button->text().remove('&') == "OK")
            ok = button;
    ASSERT_NE(ok, nullptr);
    ASSERT_TRUE(ok->isEnabled()) << "step: choose both";
    ok->click();
    // The result is not checked here; the count asserted below fails if the wait ran out.
    vxtest::PumpUntil([&] { return m_app->GetDocumentWindows().size() >= 2; }, 30);

    const std::vector<AppDocumentWindow*> windows = m_app->GetDocumentWindows();
    ASSERT_EQ(windows.size(), 2u) << "step: OK opens both";
    const std::string fresh = ReadAll(Marker("auto-saved"));
    // Counts windows whose package is one of the two expected. The order of the windows is not
    // relied on, and a document from some other path leaves the count short of 2.
    int matched = 0;
    for (AppDocumentWindow* window : windows) {
        LenticularImage* document = window->GetSavedDocument();
        ASSERT_NE(document, nullptr);
        m_open.push_back(dynamic_cast<LenticularImageWnd*>(window));
        EXPECT_TRUE(document->GetNeedsSave()) << "step: recovered work is modified";
        const std::string package = document->GetPackage().GetPosixPath();
        if (package == Saved().string()) {
            ++matched;
            // One picture was in the last save and the second only in the unsaved edit, so a count
            // of 2 shows that the backup was used.
            EXPECT_EQ(document->GetNumberOfGraphicalObjects(), 2)
                << "step: the saved document has the backup's second picture";
        } else if (package == fresh) {
            ++matched;
            EXPECT_EQ(document->GetNumberOfViews(), 10);
            EXPECT_EQ(document->GetNumberOfGraphicalObjects(), 1)
                << "step: the 2D-to-3D document has its layer";
        }
    }
    EXPECT_EQ(matched, 2) << "step: the documents opened are the ones offered";
    // Recovery must not write over the user's own save: the package's XML still equals the copy
    // made right after that save.
    EXPECT_EQ(ReadAll(Saved() / "Contents" / "ElementData.xml"), ReadAll(Marker("last-save.xml")))
        << "step: the last save is intact";
}

// Saves again and again, each time with another picture, until killed.
TEST_F(Session, DISABLED_SaveUntilKilled)
{
    TElementLink<LenticularImage> link;
    LenticularImage* document = SavedThenEdited(link);
    ASSERT_FALSE(HasFailure());
    // Written before the loop starts, so the parent's random delay runs while saves are going on.
    Mark("saving");
    for (int i = 0;; ++i) {
        // Cycles through 3 to 9 views: i = 6 gives 9 and i = 7 gives 3 again, so successive saves
        // differ.
        document->SetNumberOfViews(3 + i % 7);
        document->SetNeedsSave(true);
        ASSERT_TRUE(ChooseMenuItem("save")) << "step: save again";
    }
}

// Opens the saved package as the next start would.
TEST_F(Session, DISABLED_ReadSaved)
{
    Element* element =
        ElementManager::GetInstance()->LoadElement(FileLocation(Saved().wstring()), false);
    ASSERT_NE(element, nullptr) << "step: open the package saved before the kill";
    auto* document = dynamic_cast<LenticularImage*>(element);
    ASSERT_NE(document, nullptr);
    // The first save held one picture and the later ones hold two, so either count is a complete
    // save.
    EXPECT_GE(document->GetNumberOfGraphicalObjects(), 1);
}

class CrashRecovery : public AppTest
{};

// Runs in the parent, which does no document work itself. The first session must be killed and
// reaped before the next starts, so that the two do not share the root folder at the same time.
TEST_F(CrashRecovery, KilledAfterAnAutoSaveTheNextStartOffersBoth)
{
    Child work = StartPhase("WorkUntilKilled", m_root);
    ASSERT_TRUE(WaitForFile(work, m_root / "auto-saved", 120))
        << "step: edit two documents and wait for an auto-save";
    Kill(work);
    EXPECT_TRUE(RunPhase("NextStartReopensBoth", m_root)) << "step: start again and reopen";
}

TEST_F(CrashRecovery, AKillWhileSavingLeavesTheLastSaveReadable)
{
    // The fixed seed gives the same sequence of delays on each run with the same standard library.
    std::mt19937 random(33);
    for (int round = 0; round < 4; ++round) {
        // A marker left by the round before would end the wait at once, before the new child has
        // begun to save.
        fs::remove(m_root / "saving");
        Child saving = StartPhase("SaveUntilKilled", m_root);
        ASSERT_TRUE(WaitForFile(saving, m_root / "saving", 120)) << "step: save a document";
        // A delay of 0 to 300 ms lets the kill land at different points of the save loop from
        // round to round.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 300)(random)));
        Kill(saving);
        EXPECT_TRUE(RunPhase("ReadSaved", m_root)) << "step: reopen after kill " << round;
    }
}

} // namespace

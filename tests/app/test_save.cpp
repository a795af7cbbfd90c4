/*
 * These tests drive saving through a running application: a test makes documents, gives them
 * windows, sends a menu command or calls the timer handler, and then looks at the package on disk,
 * the document's needs-save flag and the dialogs that were recorded. Answers to save dialogs are
 * queued beforehand, and thumbnails and dialog calls are counted by the fixture. Preferences and
 * the element manager are singletons and several hooks are static, so a test that alters them has
 * to think of the tests that follow. The thumbnail size and buffer rules are checked without an
 * application.
 */
#include "AppTestSupport.h"

#include "app/AppPreferencesWnd.h"

#include "foundation/MacEventHandler.h"
#include "foundation/VxCommandUI.h"
#include "foundation/VxMessageIds.h"
#include "ui/PlatformUtils.h"

#include <fstream>
#include <iterator>

using namespace apptest;
using VxEvents::FourCharCode;

namespace {

class SaveTest : public RunningAppTest
{
protected:
    void TearDown() override
    {
        // The hook is static and would outlive the test, for instance when an ASSERT leaves the
        // body early. It is cleared before the base class tears down, so nothing saved during that
        // teardown can run into it.
        ElementManager::ms_saveStepHook = nullptr;
        RunningAppTest::TearDown();
    }

    // The array reference admits exactly four characters plus the terminator, so a code of another
    // length does not compile. The event goes to the application's target, not to a window's.
    void Command(const char (&code)[5])
    {
        VxEvents::SendEvent(CreateCommandEvent(FourCharCode(code)), m_app->GetEventTarget());
    }

    // A new document may already have a package at its final place without this file in it, so the
    // file's existence shows that a save really wrote something.
    static bool HasData(const LenticularImage* document)
    {
        return ElementManager::GetElementDataXmlFile(document->GetPackage()).IsExisting();
    }

    // Marks the document as changed the way an edit does.
    static void Change(LenticularImage* document) { document->SetNeedsSave(true); }
};

// Both halves use the same document and window. The second half, after a change, proves that the
// command does reach the document, so the zeros of the first half cannot come from a command that
// went nowhere.
TEST_F(SaveTest, SavingACleanDocumentWritesNothing)
{
    TElementLink<LenticularImage> link;
    LenticularImage* document = NewDocument(link, m_root / "docs" / "clean.ldoc");
    AddWindow(document);
    Command("save");
    EXPECT_EQ(m_thumbnails, 0) << "not even a new thumbnail";
    EXPECT_FALSE(HasData(document));
    EXPECT_TRUE(Calls("Save").empty());

    Change(document);
    Command("save");
    EXPECT_EQ(m_thumbnails, 1);
    EXPECT_TRUE(HasData(document));
    EXPECT_FALSE(document->GetNeedsSave());
    EXPECT_TRUE(Calls("Save").empty()) << "a saved package is saved in place";
}

TEST_F(SaveTest, ANeverSavedDocumentAsksWhereAndACancelChangesNothing)
{
    TElementLink<LenticularImage> link;
    LenticularImage* document = NewDocument(link);
    ASSERT_TRUE(document->IsInTemporaryLocation());
    Change(document);
    AddWindow(document);
    // No answer is queued for the dialog, which counts as a cancel. The document must then keep
    // both its temporary place and its needs-save flag, so that a later save asks again.
    Command("save");
    EXPECT_EQ(Calls("Save").size(), 1u);
    EXPECT_TRUE(document->IsInTemporaryLocation());
    EXPECT_TRUE(document->GetNeedsSave());

    const fs::path chosen = m_root / "docs" / "chosen.ldoc";
    // The queued location answers the next save dialog, so the same command that was cancelled
    // above now moves the package out of its temporary place and writes it.
    m_dialogs->m_saveAs.push_back(FileLocation(chosen.wstring()));
    Command("save");
    EXPECT_FALSE(document->IsInTemporaryLocation());
    EXPECT_TRUE(fs::exists(chosen / "Contents" / "ElementData.xml"));
    EXPECT_FALSE(document->GetNeedsSave());
}

// The three documents show where the pass stands when b cancels: a is already written, c has not
// been reached. The second pass then answers the dialog and must finish the rest.
TEST_F(SaveTest, SaveAllStopsAtTheFirstCancelledDialogWithThatWindowInFront)
{
    TElementLink<LenticularImage> la, lb, lc;
    LenticularImage* a = NewDocument(la, m_root / "docs" / "a.ldoc");
    LenticularImage* b = NewDocument(lb); // never saved: asks where
    LenticularImage* c = NewDocument(lc, m_root / "docs" / "c.ldoc");
    for (LenticularImage* document : {a, b, c})
        Change(document);
    StandInDocWindow* wa = AddWindow(a);
    StandInDocWindow* wb = AddWindow(b);
    StandInDocWindow* wc = AddWindow(c);
    // The window keeps a modified mark of its own besides the document's flag. It is set by hand
    // here so that the check after the command shows the save clearing it.
    wa->SetModified(true);
    // With c in front at the start, finding b in front afterwards can only be the work of the
    // cancelled save.
    m_app->GetWindowManager()->SetActiveDocWindow(wc);

    Command("svAl");
    EXPECT_TRUE(HasData(a));
    EXPECT_FALSE(a->GetNeedsSave());
    EXPECT_FALSE(wa->IsModified());
    EXPECT_TRUE(b->GetNeedsSave());
    EXPECT_TRUE(c->GetNeedsSave()) << "the pass ends at the cancel";
    EXPECT_FALSE(HasData(c));
    EXPECT_EQ(m_app->GetWindowManager()->GetActiveDocWindow(), wb);
    EXPECT_EQ(Calls("Save").size(), 1u);

    // Without a cancel every document is saved once and the first active window comes back.
    m_dialogs->m_saveAs.push_back(FileLocation((m_root / "docs" / "b.ldoc").wstring()));
    // The cancel left b's window in front. Window c is activated again, and once more after the
    // extra window is added, so that the pass starts from a known window to which it must return.
    m_app->GetWindowManager()->SetActiveDocWindow(wc);
    AddWindow(c, true); // c also shown by a layering window
    m_app->GetWindowManager()->SetActiveDocWindow(wc);
    // The first pass already made a thumbnail for a. Counting from zero leaves b and c; a is clean
    // by now and is skipped, so the expected total is 2.
    m_thumbnails = 0;
    Command("svAl");
    EXPECT_FALSE(b->GetNeedsSave());
    EXPECT_FALSE(c->GetNeedsSave());
    EXPECT_EQ(m_thumbnails, 2) << "b and c, c once although two windows show it";
    EXPECT_EQ(m_app->GetWindowManager()->GetActiveDocWindow(), wc);
}

TEST_F(SaveTest, AFailedWriteKeepsTheOldPackageReadable)
{
    TElementLink<LenticularImage> link;
    const fs::path package = m_root / "docs" / "keep.ldoc";
    LenticularImage* document = NewDocument(link, package);
    AddWindow(document);
    Change(document);
    Command("save");
    ASSERT_TRUE(HasData(document));
    // The lambda's stream closes when it returns, so the file is not held open while the next save
    // works on the package.
    const std::string before = [&] {
        std::ifstream in(package / "Contents" / "ElementData.xml");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();

    // Without a new change the command would skip the clean document and never get as far as the
    // hook.
    Change(document);
    // Throwing from inside the save breaks it off at the step numbered 2, while calls with other
    // numbers return and let the save go on. The old file must then still have the same bytes.
    ElementManager::ms_saveStepHook = [](int step) {
        if (step == 2)
            throw ErrorException(L"test", CANT_CREATE_FILE_ERR);
    };
    Command("save");
    ElementManager::ms_saveStepHook = nullptr;
    EXPECT_EQ(Calls("Exception").size(), 1u) << "the failure reaches the user";
    EXPECT_TRUE(document->GetNeedsSave()) << "a failed save leaves the document modified";
    std::ifstream in(package / "Contents" / "ElementData.xml");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
}

// Ticks are played by calling the timer handler directly, so no real time passes. A backup that
// falls due while a dialog or edit is open is held until the first idle tick, and the count starts
// again from there: due at 5 but busy over 5 and 6, it comes at 7 and next at 12.
TEST_F(SaveTest, AutoSaveFollowsThePeriodAndWaitsForDialogsAndOpenEdits)
{
    TElementLink<LenticularImage> link;
    const fs::path package = m_root / "docs" / "auto.ldoc";
    LenticularImage* document = NewDocument(link, package);
    AddWindow(document);
    const FileLocation location(package.wstring());

    // Being in the modal list is what makes this count as an open dialog. It handles no events,
    // hence the null target.
    struct Modal : MacEventHandler
    {
        VxEvents::EventTarget* GetEventTarget() override { return nullptr; }
    };
    struct Case
    {
        const char* name;
        double period;
        int ticks;
        // A dialog (or an open edit) over the ticks from..to, inclusive.
        int busyFrom, busyTo;
        bool editOpen;
        std::vector<int> backups;
    };
    // The range 0 to -1 is empty, since ticks start at 1, so those cases are never busy. A period
    // of 2.9 acts as 2 whole ticks, which gives backups at 2, 4 and 6 instead of drifting towards
    // 3.
    const Case cases[] = {
        {"period 5", 5, 12, 0, -1, false, {5, 10}},
        {"period 2.9", 2.9, 7, 0, -1, false, {2, 4, 6}},
        {"dialog across the 5th tick", 5, 12, 5, 6, false, {7, 12}},
        {"edit open across the 5th tick", 5, 12, 4, 5, true, {6, 11}},
    };
    for (const Case& c : cases) {
        Preferences::GetInstance().SetFeatureValueT<double>(L"Pref_AutoSaveTime", c.period);
        // Start each case with an empty count.
        while (m_app->GetAutoSaveTicks() != 0 ||
               ElementManager::PackageContainsBackupXmlFile(location)) {
            m_app->HandleAutoSaveTimer(nullptr);
            fs::remove_all(package / "Contents" / "Backup");
        }
        std::vector<int> backups;
        Modal modal;
        for (int tick = 1; tick <= c.ticks; ++tick) {
            const bool busy = tick >= c.busyFrom && tick <= c.busyTo;
            if (busy && !c.editOpen)
                modal.AddHandlerToModalList();
            if (busy && c.editOpen)
                document->AddMarkAction();
            m_app->HandleAutoSaveTimer(nullptr);
            if (busy && !c.editOpen)
                modal.RemoveHandlerFromModalList();
            // The edit opened before the handler ran is abandoned within the same tick, so a tick
            // outside the range finds no open edit.
            if (busy && c.editOpen)
                document->GetActionStack().AbortGroup(document, false);
            if (ElementManager::PackageContainsBackupXmlFile(location)) {
                backups.push_back(tick);
                // Removing the folder after each sighting means that a backup found at a later
                // tick must have been written at that tick.
                fs::remove_all(package / "Contents" / "Backup");
            }
        }
        EXPECT_EQ(backups, c.backups) << c.name;
    }
}

TEST_F(SaveTest, TheAutoSaveTimerFollowsItsSetting)
{
    EXPECT_TRUE(m_app->IsAutoSaveTimerInstalled()) << "on by default";
    Preferences::GetInstance().SetFeatureValueT<bool>(L"Pref_AutoSave", false);
    // The notification is delivered by hand, since this call is where the application compares its
    // timer with the setting. Both directions are tried, and the setting ends switched on.
    m_app->ObservableUpdated(&Preferences::GetInstance(), nullptr);
    EXPECT_FALSE(m_app->IsAutoSaveTimerInstalled());
    Preferences::GetInstance().SetFeatureValueT<bool>(L"Pref_AutoSave", true);
    m_app->ObservableUpdated(&Preferences::GetInstance(), nullptr);
    EXPECT_TRUE(m_app->IsAutoSaveTimerInstalled());
}

// The width is fixed at 300 and the height follows the proportions, held between 1 and 4096: 10 by
// 5 gives 300 * 5 / 10 = 150, 1 by 1000 would give 300000 and becomes 4096, and 1000 by 1 would
// give 0.3 and becomes 1. A zero or negative width gives no size.
TEST(Thumbnail, SizeFollowsTheCubeWithinItsBounds)
{
    struct Case
    {
        double width, height;
        bool made;
        long w, h;
    };
    const Case cases[] = {
        {10, 5, true, 300, 150},    {3, 7, true, 300, 700}, {1, 1000, true, 300, 4096},
        {1000, 1, true, 300, 1},    {0, 5, false, 0, 0},    {-2, 5, false, 0, 0},
        {3, 1.999, true, 300, 199}, // truncated, not rounded
    };
    for (const Case& c : cases) {
        VxCube<double> cube;
        // The cube starts away from the origin, so a size worked out from the edges instead of
        // their differences would fail.
        cube.left = 2;
        cube.right = 2 + c.width;
        cube.top = -1;
        cube.bottom = -1 + c.height;
        VxSize<long> size;
        EXPECT_EQ(DocumentThumbnail::SizeForCube(cube, size), c.made) << c.width << "x" << c.height;
        if (c.made) {
            EXPECT_EQ(size, VxSize<long>(c.w, c.h)) << c.width << "x" << c.height;
        }
    }
}

TEST(Thumbnail, BufferHalvingStopsAt64)
{
    std::vector<long> tried;
    EXPECT_EQ(DocumentThumbnail::ChooseBufferSide([&](long side) {
                  tried.push_back(side);
                  return false;
              }),
              0);
    EXPECT_EQ(tried, (std::vector<long>{2048, 1024, 512, 256, 128, 64}));
    // Here 2048, 1024 and 512 are refused and 256 is the first side accepted. When even 64 is
    // refused, as above, the answer is 0.
    EXPECT_EQ(DocumentThumbnail::ChooseBufferSide([](long side) { return side <= 300; }), 256);
}

// A renderer that returns false stands for a missing thumbnail. Both documents go through one
// save-all pass: each must still be written, while the single OK dialog shows that the second
// failure adds no further warning.
TEST_F(SaveTest, ADocumentWithoutAThumbnailIsSavedAndWarnsOncePerRun)
{
    DocumentThumbnail::SetRendererForTesting([](LenticularImage&) { return false; });
    TElementLink<LenticularImage> l1, l2;
    LenticularImage* a = NewDocument(l1, m_root / "docs" / "a.ldoc");
    LenticularImage* b = NewDocument(l2, m_root / "docs" / "b.ldoc");
    AddWindow(a);
    AddWindow(b);
    Change(a);
    Change(b);
    Command("svAl");
    EXPECT_TRUE(HasData(a));
    EXPECT_TRUE(HasData(b));
    EXPECT_EQ(Calls("OK").size(), 1u);
}

} // namespace

namespace {

TEST_F(SaveTest, ADocumentOpenedFromItsBackupNeedsSaving)
{
    const fs::path package = m_root / "docs" / "crashed.ldoc";
    {
        TElementLink<LenticularImage> link;
        LenticularImage* document = NewDocument(link, package);
        Change(document);
        // The first call writes the normal data, the second the backup beside it; the ASSERT below
        // confirms that the backup is in place.
        ElementManager::GetInstance()->SaveElement(*document, false);
        ElementManager::GetInstance()->SaveElement(*document, true);
        // The package as a crash leaves it, with its backup.
        fs::copy(package, m_root / "crash-copy", fs::copy_options::recursive);
        // The package is copied while the document is still open and put back after the link is
        // gone, so whatever closing does to the package or its backup has no effect on what is
        // opened next.
        link.UnLink();
        fs::remove_all(package);
        fs::rename(m_root / "crash-copy", package);
    }
    ASSERT_TRUE(ElementManager::PackageContainsBackupXmlFile(FileLocation(package.wstring())));
    LenticularImage* opened = nullptr;
    TesselWindowManager::ms_docWindowFactory = [&](VxDocument* document) -> DocWindow* {
        opened = dynamic_cast<LenticularImage*>(document);
        auto window = std::make_unique<StandInDocWindow>(opened);
        window->m_link = ElementLink(opened->GetPackage());
        window->m_link.Link(true);
        m_windows.push_back(std::move(window));
        return m_windows.back().get();
    };
    ElementManager::GetInstance()->SetBackupXmlParams(true);
    EXPECT_TRUE(m_app->OpenDocument(FileLocation(package.wstring())));
    // The switch lives in a singleton, so it is turned off right after the open and before an
    // ASSERT can leave the test.
    ElementManager::GetInstance()->SetBackupXmlParams(false);
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->GetNeedsSave());
    EXPECT_EQ(m_app->GetWindowManager()->GetActiveDocWindow(), m_windows.back().get());
}

} // namespace

namespace {

TEST_F(SaveTest, AResetToFactorySettingsThatCannotBeWrittenIsTold)
{
    // A plain file where the preferences folder should be: no write gets through, whoever
    // runs the test.
    const fs::path blocked = m_root / "blocked-config";
    std::ofstream(blocked) << "not a folder";
    Preferences& p = Preferences::GetInstance();
    const FileLocation kept = p.m_fileLocation;
    p.m_fileLocation = FileLocation((blocked / "prefs.xml").wstring());
    p.SetFeatureValueT<double>(L"Pref_AutoSaveTime", 9);

    AppPreferencesWnd dialog;
    dialog.Create();
    dialog.Show();
    // Calls recorded while the dialog was built and shown are dropped, so the count below belongs
    // to the reset command.
    m_calls.clear();
    VxEvents::SendEvent(CreateCommandEvent(FourCharCode("r2FS")), dialog.GetEventTarget());
    // The real location goes back before the ASSERT, which could otherwise return with the shared
    // preferences still pointing at the blocked path.
    p.m_fileLocation = kept;
    const std::vector<DialogCall> told = Calls("OK");
    ASSERT_EQ(told.size(), 1u) << "the failed write reaches the user";
    EXPECT_NE(told[0].text.find(L"preferences could not be written"), tstring::npos);
    EXPECT_EQ(p.m_features.GetFeatures().size(), 0u) << "the reset itself still happened";
}

} // namespace

/*
 * Checks how documents left open by a crash are offered and opened again. The fixtures lay out
 * packages on disk as a crash would, put their paths in the Pref_OpenDocuments preference, and
 * then either call UnsavedDocsList directly or work the UnsavedDocsWnd through its list and
 * callbacks. Collecting the offers empties the preference, so a test that needs a second round has
 * to list its packages again. A window factory must be installed before documents are opened, as
 * the tests find the results in m_windows. One further test covers the report of a preferences
 * file that cannot be written.
 */
#include "AppTestSupport.h"

#include "app/ReopenDocumentsWnd.h"
#include "app/UnsavedDocsList.h"
#include "foundation/VxMessageIds.h"
#include "platform/widgets/VxDataBrowser.h"

#include <QMouseEvent>
#include <QTreeView>

#include <fstream>

using namespace apptest;

namespace {

class ReopenTest : public RunningAppTest
{
protected:
    // A package as a crash leaves it: saved (unless never saved), with its auto-save backup.
    fs::path CrashedPackage(const fs::path& where, bool saved = true)
    {
        // The link keeps the document open while its package is saved and copied.
        TElementLink<LenticularImage> link;
        LenticularImage* document = saved ? NewDocument(link, where) : NewDocument(link);
        fs::path package = fs::path(document->GetPackage().GetPosixPath());
        if (saved)
            ElementManager::GetInstance()->SaveElement(*document, false);
        // The second argument selects the backup. A package that was never saved gets this one
        // alone, so it holds nothing but the backup.
        ElementManager::GetInstance()->SaveElement(*document, true);
        // The copy is taken while the document is still open, so nothing that closing does to the
        // package can reach it. The original is then removed, since a folder cannot be renamed
        // onto one that has contents, and the copy takes its path. The rename also frees the name
        // crash-copy for the next call.
        const fs::path copy = m_root / "crash-copy";
        fs::copy(package, copy, fs::copy_options::recursive);
        link.UnLink();
        fs::remove_all(package);
        fs::rename(copy, package);
        return package;
    }

    void List(const std::vector<fs::path>& packages)
    {
        FileList list;
        for (const fs::path& p : packages)
            list.AddFile(FileLocation(p.wstring()));
        // Replaces the whole list, in the order given; the tests rely on that order for the
        // offers.
        Preferences::GetInstance().SetFeatureValueT<FileList>(L"Pref_OpenDocuments", list);
    }

    size_t ListedCount()
    {
        auto* feature = Preferences::GetInstance().GetFileListFeature(L"Pref_OpenDocuments", false);
        // size_t(-1) stands for "no list at all", so a test that expects 0 also proves that the
        // list exists.
        return feature ? feature->m_data.GetNumOfFiles() : size_t(-1);
    }

    // Windows made for opened documents hold them as the document window will.
    void WindowsHoldTheirDocuments()
    {
        TesselWindowManager::ms_docWindowFactory = [this](VxDocument* document) -> DocWindow* {
            auto* image = dynamic_cast<LenticularImage*>(document);
            auto window = std::make_unique<StandInDocWindow>(image);
            window->m_link = ElementLink(image->GetPackage());
            // The link is held by the window, so the document stays open as long as its entry in
            // m_windows.
            window->m_link.Link(true);
            m_windows.push_back(std::move(window));
            return m_windows.back().get();
        };
    }

    // A package whose backup cannot be read.
    fs::path BrokenPackage(const fs::path& where)
    {
        // The backup file exists, so the package counts as backed up and is offered; its text is
        // not well-formed XML, so the failure comes only on opening.
        fs::create_directories(where / "Contents" / "Backup");
        std::ofstream(where / "Contents" / "Backup" / "ElementBackup.xml") << "<not a document";
        return where;
    }
};

// The window as the user meets it: its list, its buttons, and the documents it opens.
class ReopenWindowTest : public ReopenTest
{
protected:
    static QTreeView* View(UnsavedDocsWnd& window)
    {
        // Holds only while the list control is built on a QTreeView, as the cast is not checked.
        return static_cast<QTreeView*>(VxWidgets::ControlWidget(window.GetList()));
    }
    static std::vector<std::wstring> ShownNames(UnsavedDocsWnd& window)
    {
        std::vector<std::wstring> names;
        QAbstractItemModel* model = View(window)->model();
        for (int row = 0; row < model->rowCount(); ++row)
            names.push_back(model->data(model->index(row, 0)).toString().toStdWString());
        return names;
    }
    static bool OkEnabled(UnsavedDocsWnd& window)
    {
        return VxWidgets::IsControlEnabled(window.GetWinControlByID(UnsavedDocsWnd::kOkID));
    }
    static void DoubleClickRow(UnsavedDocsWnd& window, int row)
    {
        QTreeView* view = View(window);
        // Rows count from 0 here, while the item numbers passed to SetDataBrowserSelectedItems
        // count from 1: row 1 is item 2.
        const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
        // Qt reports a real double click as press, release, double click, release, and the view
        // gets the same sequence. On a release no button is held any more, hence NoButton.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                  QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            const bool down = type != QEvent::MouseButtonRelease;
            QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                              down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &event);
        }
    }
    // The reopen windows on screen now.
    static int VisibleReopenWindows()
    {
        // The windows are found by their title, and only visible ones count, so one that is closed
        // but not yet deleted does not.
        const QString title =
            QString::fromStdWString(msgAndParams2tstring(UNSAVED_DOCS_WINDOW_TITLE, nullptr));
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->windowTitle() == title)
                ++count;
        return count;
    }
    void SendReopenCommand()
    {
        VxEvents::HICommand command;
        command.commandID = TesselApplication::kCmdReopenDocuments;
        m_app->OpenUnclosedDocsCmdCB(command);
        // Gives the event loop a short turn, so a window shown or deleted through posted events
        // has settled before the test counts.
        VxEvents::RunEventLoopFor(0.02);
    }
};

TEST_F(ReopenTest, NoListMeansAnEmptyOneAndNothingOffered)
{
    UnsavedDocsList list;
    list.Collect({});
    EXPECT_EQ(list.GetPackages().GetNumOfFiles(), 0u);
    EXPECT_EQ(ListedCount(), 0u) << "an empty list now exists";
}

TEST_F(ReopenTest, OffersOnlyBackedUpPackagesNoWindowShows)
{
    const fs::path a = CrashedPackage(m_root / "docs" / "A doc.ldoc");
    const fs::path shown = CrashedPackage(m_root / "docs" / "shown.ldoc");
    const fs::path u1 = CrashedPackage({}, false);
    const fs::path u2 = CrashedPackage({}, false);
    const fs::path noBackup = m_root / "docs" / "clean.ldoc";
    fs::create_directories(noBackup / "Contents");
    // Five packages are listed and three remain: noBackup has no backup and shown is already open
    // in a window. The others keep their places, so u1, a, u2 is expected.
    List({u1, a, noBackup, shown, u2});

    WindowsHoldTheirDocuments();
    // Opening a package that has a backup asks which version to use, so the answer is queued
    // before the call.
    m_dialogs->m_answers.push_back(YesNoCancelAnswer::No); // the saved copy, not the backup
    ASSERT_TRUE(m_app->OpenDocument(FileLocation(shown.wstring())));
    UnsavedDocsList list;
    list.Collect(m_app->GetDocumentWindows());
    ASSERT_EQ(list.GetPackages().GetNumOfFiles(), 3u);
    EXPECT_EQ(list.GetPackages().GetNthFile(0).GetPosixPath(), u1.string());
    EXPECT_EQ(list.GetPackages().GetNthFile(1).GetPosixPath(), a.string());
    EXPECT_EQ(list.GetPackages().GetNthFile(2).GetPosixPath(), u2.string());
    // Never-saved documents are numbered among themselves in list order, so the saved one between
    // them does not use up a number.
    EXPECT_EQ(list.GetNames(), (std::vector<tstring>{L"Untitled-1", L"A doc.ldoc", L"Untitled-2"}));
    EXPECT_EQ(ListedCount(), 0u) << "what is not chosen now is not offered again";
}

TEST_F(ReopenTest, ChosenDocumentsOpenModifiedAndABrokenOneShowsItsError)
{
    const fs::path a = CrashedPackage(m_root / "docs" / "a.ldoc");
    const fs::path broken = m_root / "docs" / "broken.ldoc";
    fs::create_directories(broken / "Contents" / "Backup");
    std::ofstream(broken / "Contents" / "Backup" / "ElementBackup.xml") << "<not a document";
    const fs::path u = CrashedPackage({}, false);
    List({a, broken, u});

    WindowsHoldTheirDocuments();
    UnsavedDocsList list;
    list.Collect({});
    ASSERT_EQ(list.GetPackages().GetNumOfFiles(), 3u);
    // The indices count from 0 in the order of the list. The result is the number that opened: 2
    // of 3, as the broken one in the middle is reported and passed over.
    EXPECT_EQ(list.Reopen({0, 1, 2}, *m_app->GetWindowManager()), 2);
    EXPECT_EQ(Calls("Exception").size(), 1u);
    ASSERT_EQ(m_windows.size(), 2u);
    for (auto& window : m_windows)
        EXPECT_TRUE(window->GetSavedDocument()->GetNeedsSave()) << "a backup is unsaved work";
    // The document opened last ends up in front.
    EXPECT_EQ(m_app->GetWindowManager()->GetActiveDocWindow(), m_windows.back().get());
    EXPECT_TRUE(Calls("YesNoCancel").empty()) << "backups open without a question";
}

} // namespace

namespace {

TEST_F(ReopenTest, AFailedPreferencesWriteIsToldOnce)
{
    // An ordinary file stands where the path needs a folder, so nothing can be written beneath it.
    std::ofstream(m_root / "not-a-folder") << "x";
    Preferences::GetInstance().m_fileLocation =
        FileLocation((m_root / "not-a-folder" / "prefs").wstring());
    EXPECT_FALSE(m_app->SavePreferences());
    EXPECT_FALSE(m_app->SavePreferences());
    // Both saves fail, but only the first tells the user.
    EXPECT_EQ(Calls("OK").size(), 1u);
    // Back at the default location the save succeeds, which shows that the earlier failure does
    // not stick.
    Preferences::GetInstance().m_fileLocation = Preferences::GetDefaultLocation();
    EXPECT_TRUE(m_app->SavePreferences());
}

} // namespace

namespace {

TEST_F(ReopenWindowTest, NothingToOfferShowsNoWindowAndTheCommandShowsItOnce)
{
    // Start-up has already posted the command once: with no list, nothing was shown.
    EXPECT_EQ(VisibleReopenWindows(), 0);
    EXPECT_EQ(ListedCount(), 0u) << "an empty list now exists";

    // Whatever is listed later, the window of this run has had its turn.
    List({CrashedPackage(m_root / "docs" / "late.ldoc")});
    SendReopenCommand();
    EXPECT_EQ(VisibleReopenWindows(), 0);
    // The entry is still there: a command that shows no window does not use up the list either.
    EXPECT_EQ(ListedCount(), 1u);
}

TEST_F(ReopenWindowTest, ListsTheOffersAndOpensOnlyWhatIsChosen)
{
    const fs::path a = CrashedPackage(m_root / "docs" / "Poster.ldoc");
    const fs::path u1 = CrashedPackage({}, false);
    const fs::path b = CrashedPackage(m_root / "docs" / "Card.ldoc");
    List({a, u1, b});
    WindowsHoldTheirDocuments();

    // Not held by a smart pointer: the window deletes itself from the event loop after OK or
    // Cancel, so it must not be touched once the loop has run.
    auto* window = new UnsavedDocsWnd;
    window->Create();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(ShownNames(*window),
              (std::vector<std::wstring>{L"Poster.ldoc", L"Untitled-1", L"Card.ldoc"}))
        << "the preference's order, never-saved documents by number";
    EXPECT_FALSE(OkEnabled(*window)) << "nothing chosen yet";

    // Items 3 and 2 are Card and Untitled-1. They are chosen in reverse, yet the checks after OK
    // expect list order: the untitled one first.
    VxWidgets::SetDataBrowserSelectedItems(window->GetList(), {3, 2});
    EXPECT_TRUE(OkEnabled(*window));
    // Emptying the choice has to disable OK again, so the button follows the selection both ways.
    VxWidgets::SetDataBrowserSelectedItems(window->GetList(), {});
    EXPECT_FALSE(OkEnabled(*window));
    VxWidgets::SetDataBrowserSelectedItems(window->GetList(), {3, 2});

    window->OkCmdCB(VxEvents::HICommand{});
    ASSERT_EQ(m_windows.size(), 2u);
    EXPECT_EQ(m_windows[0]->GetSavedDocument()->GetPackage().GetPosixPath(), u1.string());
    EXPECT_EQ(m_windows[1]->GetSavedDocument()->GetPackage().GetPosixPath(), b.string());
    for (auto& shown : m_windows)
        EXPECT_TRUE(shown->GetSavedDocument()->GetNeedsSave()) << "a backup is unsaved work";
    EXPECT_TRUE(Calls("YesNoCancel").empty()) << "backups open without a question";
    // Two stand-in windows shown in one turn of the offscreen loop keep activating each
    // other; they go before the loop runs the window's deletion.
    m_windows.clear();
    VxEvents::RunEventLoopFor(0.02);
    EXPECT_EQ(VisibleReopenWindows(), 0) << "the window went away";
    EXPECT_EQ(ListedCount(), 0u) << "what was not chosen is not offered again";
}

TEST_F(ReopenWindowTest, ABrokenPackageShowsItsErrorAndTheOthersOpen)
{
    const fs::path a = CrashedPackage(m_root / "docs" / "a.ldoc");
    const fs::path broken = BrokenPackage(m_root / "docs" / "broken.ldoc");
    const fs::path c = CrashedPackage(m_root / "docs" / "c.ldoc");
    List({a, broken, c});
    WindowsHoldTheirDocuments();

    auto* window = new UnsavedDocsWnd;
    window->Create();
    // The broken package sits between two good ones, so c opens only if the failure does not end
    // the run.
    VxWidgets::SetDataBrowserSelectedItems(window->GetList(), {1, 2, 3});
    window->OkCmdCB(VxEvents::HICommand{});
    EXPECT_EQ(Calls("Exception").size(), 1u);
    ASSERT_EQ(m_windows.size(), 2u);
    EXPECT_EQ(m_windows[0]->GetSavedDocument()->GetPackage().GetPosixPath(), a.string());
    EXPECT_EQ(m_windows[1]->GetSavedDocument()->GetPackage().GetPosixPath(), c.string());
}

TEST_F(ReopenWindowTest, DoubleClickOpensAtOnceAndCancelOpensNothing)
{
    const fs::path a = CrashedPackage(m_root / "docs" / "a.ldoc");
    const fs::path b = CrashedPackage(m_root / "docs" / "b.ldoc");
    WindowsHoldTheirDocuments();

    List({a, b});
    auto* window = new UnsavedDocsWnd;
    window->Create();
    // Row 1 is b, the second offer, and the double click opens it without a press of OK.
    DoubleClickRow(*window, 1);
    VxEvents::RunEventLoopFor(0.02);
    ASSERT_EQ(m_windows.size(), 1u);
    EXPECT_EQ(m_windows[0]->GetSavedDocument()->GetPackage().GetPosixPath(), b.string());
    EXPECT_EQ(VisibleReopenWindows(), 0);

    // Listed again because the first window emptied the preference when it collected its offers.
    List({a});
    window = new UnsavedDocsWnd;
    window->Create();
    VxWidgets::SetDataBrowserSelectedItems(window->GetList(), {1});
    window->CancelCmdCB(VxEvents::HICommand{});
    VxEvents::RunEventLoopFor(0.02);
    // The one window is b from the first round; the selected item was not opened.
    EXPECT_EQ(m_windows.size(), 1u);
    EXPECT_EQ(VisibleReopenWindows(), 0);
    // Cancelling uses up the offer as well: a will not be offered at the next start.
    EXPECT_EQ(ListedCount(), 0u);
}

} // namespace

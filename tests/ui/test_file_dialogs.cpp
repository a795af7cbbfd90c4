/*
 * Checks the file dialogs at two levels: NavDialog's static naming and listing rules on plain
 * strings, and whole modal runs over a temporary folder on disk. A modal run blocks the test until
 * the dialog closes, so the test first hands WhenDialogOpens a lambda that plays the user. That
 * lambda answers false to be called again later and true once its part is done. What it sees goes
 * into captured locals, which the test compares after the blocking call has returned.
 * FileDialogTest builds the folder and installs the UI services before a test and removes both
 * after it.
 */
#include "DialogTestSupport.h"
#include "UiTestSupport.h"

#include "foundation/FileLocation.h"
#include "foundation/MacEventHandler.h"
#include "foundation/VxMessageIds.h"
#include "platform/widgets/VxWindows.h"
#include "serialization/Preferences.h"
#include "ui/NavDialog.h"
#include "ui/UIServicesMac.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

using namespace vxtest;
namespace fs = std::filesystem;

namespace {

// These arrays are handed on as bare pointers with no length beside them, so the closing element
// has to stay last when something is added.
const OSType kTiffCodes[] = {0x74696666, 0x54494646, 0};
// The order matters: a name that needs an extension gets the first one, so "picture" becomes
// "picture.tif", while "tiff" further on is merely accepted.
const tstring kTiffExt[] = {L"tif", L"tiff", L""};
const tstring kJpegExt[] = {L"jpg", L"jpeg", L""};
// Both picture kinds sit in one list, so a single popup entry shows tif and jpg files together.
const tstring kPictureExt[] = {L"tif", L"tiff", L"jpg", L"jpeg", L""};
const tstring kDocExt[] = {L"ldoc", L""};
// Name ids of existing strings; the texts play no part here.
const PopupTypeAndExtensions kSaveTypes[] = {
    {10097, kTiffCodes, kTiffExt}, {10098, nullptr, kJpegExt}, {0, nullptr, nullptr}};
// The table is passed to SetTypesAndExtensions without a count; the entry with id 0 and null
// pointers closes it.
const PopupTypeAndExtensions kOpenPictures[] = {{10097, kTiffCodes, kPictureExt},
                                                {0, nullptr, nullptr}};
const PopupTypeAndExtensions kOpenDocuments[] = {{10097, nullptr, kDocExt}, {0, nullptr, nullptr}};

// Compares two ways of fitting a name to a type. ChangeExtensionByType replaces the extension:
// "report.txt" becomes "report.tif". SaveNameForType keeps what the user wrote and appends, giving
// "report.txt.tif", unless the extension already belongs to the type in whatever case: "scan.TIF"
// is saved as it is, although a type change would rewrite it to "scan.tif".
TEST(FileDialogRules, ExtensionOnSaveAndTypeChange)
{
    struct Case
    {
        const wchar_t* name;
        // Index into kSaveTypes: 0 is the tif entry, 1 the jpg entry.
        int type;
        const wchar_t* changed; // after picking the type in the popup
        const wchar_t* saved;   // what is saved when the user accepts the name as it is
    };
    const Case cases[] = {
        {L"picture.tif", 1, L"picture.jpg", L"picture.tif.jpg"},
        {L"picture", 0, L"picture.tif", L"picture.tif"},
        {L"scan.TIF", 0, L"scan.tif", L"scan.TIF"},
        {L"report.txt", 0, L"report.tif", L"report.txt.tif"},
        {L"picture.jpg", 0, L"picture.tif", L"picture.jpg.tif"},
        {L"a.b.JPEG", 1, L"a.b.jpg", L"a.b.JPEG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name);
        EXPECT_EQ(NavDialog::ChangeExtensionByType(c.name, kSaveTypes[c.type]), c.changed);
        EXPECT_EQ(NavDialog::SaveNameForType(c.name, kSaveTypes[c.type]), c.saved);
    }
    // A type without an extension list has nothing to append, so the name must come back
    // untouched. The null pointer must also be tolerated.
    const PopupTypeAndExtensions bare{10097, kTiffCodes, nullptr};
    EXPECT_EQ(NavDialog::SaveNameForType(L"x.dat", bare), L"x.dat");
}

// Pins down the filter of the open dialog. A plain folder is listed whatever its name, so that the
// user can walk through it, while a package is judged by its extension like a file: "x.ldoc" is
// hidden among pictures and shown among documents. Case is ignored, and ".tif", with nothing
// before the dot, does not count as having the extension.
TEST(FileDialogRules, WhatIsListed)
{
    struct Case
    {
        const wchar_t* name;
        bool folder;
        // A package is a directory on disk, so its rows set both flags; this one is what takes
        // away the free pass that folders get.
        bool package;
        const PopupTypeAndExtensions* entry;
        bool listed;
    };
    // With codes but no extensions even "picture.tif" stays hidden, because the codes take no part
    // in the decision.
    const PopupTypeAndExtensions codesOnly{10097, kTiffCodes, nullptr};
    const Case cases[] = {
        {L"scan.JPG", false, false, &kOpenPictures[0], true},
        {L"picture.tif", false, false, &kOpenPictures[0], true},
        // Type codes are ignored: a file without a matching extension is not listed.
        {L"TIFF", false, false, &kOpenPictures[0], false},
        {L"notes.txt", false, false, &kOpenPictures[0], false},
        {L"folder", true, false, &kOpenPictures[0], true},
        {L"x.ldoc", true, true, &kOpenPictures[0], false},
        {L"x.ldoc", true, true, &kOpenDocuments[0], true},
        {L"X.LDOC", true, true, &kOpenDocuments[0], true},
        {L"picture.tif", false, false, &codesOnly, false},
        {L".tif", false, false, &kOpenPictures[0], false},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE is given a testing::Message because that can stream a wide string.
        SCOPED_TRACE(testing::Message() << c.name);
        EXPECT_EQ(NavDialog::IsListed(c.name, c.folder, c.package, *c.entry), c.listed);
    }
}

// Gives a test a folder with three files, a plain subfolder "sub" and a package "x.ldoc". The
// expected lists in the tests spell out these names, so adding an entry here changes what several
// of them must expect.
class FileDialogTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The process id keeps test programs that run at the same time out of each other's folder.
        m_folder = fs::temp_directory_path() / ("vx_nav_" + std::to_string(::getpid()));
        // Clears what an interrupted run with the same process id may have left; a folder that
        // does not exist is no error for remove_all.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "sub");
        // The package is a directory with something inside, so a dialog that wrongly stepped into
        // it would have "Contents" to show.
        fs::create_directories(m_folder / "x.ldoc" / "Contents");
        for (const char* name : {"picture.tif", "scan.JPG", "notes.txt"})
            WriteFile((m_folder / name).string(), "x");
        UIServices::SetUIServices(new UIServicesMac);
    }
    // Undoes SetUp in reverse order: the services go first, then the folder, and the base class
    // comes last.
    void TearDown() override
    {
        UIServices::SetUIServices(nullptr);
        fs::remove_all(m_folder);
        UiTest::TearDown();
    }
    // Returns a copy. SetStartingDir wants a pointer, so the tests keep the result in a local that
    // lives until DoModal has returned.
    tstring Folder() const { return m_folder.wstring(); }
    fs::path m_folder;
};

// Runs two dialogs over the same folder with different type tables. The first has to pick a file,
// the second a package, which must be returned as one path and not opened like a folder.
TEST_F(FileDialogTest, AnOpenDialogListsByExtensionAndChoosesAPackageWhole)
{
    std::vector<std::wstring> pictures;
    bool modal = false;
    WhenDialogOpens([&]() {
        if (!VxWidgets::FileDialogDriver::IsOpen())
            return false;
        // Has to be read in here, while the dialog is up; once DoModal has returned the modal loop
        // is over.
        modal = MacEventHandler::IsModalLoopRunning();
        // Overwritten on each try, so the value left for the check comes from the try in which
        // "scan.JPG" could be activated.
        pictures = VxWidgets::FileDialogDriver::ListedNames();
        // The folder is read in the background: until the name is listed, try again.
        if (!VxWidgets::FileDialogDriver::Activate(L"scan.JPG"))
            return false;
        VxWidgets::FileDialogDriver::Accept();
        return true;
    });
    NavDialog open(1002, nullptr);
    open.SetTypesAndExtensions(kOpenPictures, 0);
    const tstring folder = Folder();
    open.SetStartingDir(&folder);
    EXPECT_EQ(open.DoModal(NavDialog::GET_FILE, 0, 0, nullptr, nullptr, nullptr),
              NavDialog::kNavUserActionOpen);
    EXPECT_TRUE(modal);
    // "notes.txt" fails the extension filter and "x.ldoc" is missing because a package is filtered
    // like a file. The comparison covers the order of the names too.
    EXPECT_EQ(pictures, (std::vector<std::wstring>{L"picture.tif", L"scan.JPG", L"sub"}));
    ASSERT_EQ(open.GetChosenPaths().size(), 1u);
    EXPECT_EQ(open.GetChosenPaths()[0], (m_folder / "scan.JPG").wstring());

    std::vector<std::wstring> documents;
    WhenDialogOpens([&]() {
        if (!VxWidgets::FileDialogDriver::IsOpen())
            return false;
        documents = VxWidgets::FileDialogDriver::ListedNames();
        // The folder is read in the background: until the name is listed, try again.
        if (!VxWidgets::FileDialogDriver::Activate(L"x.ldoc"))
            return false;
        // There is no Accept here, unlike the first dialog: activating the package is enough to
        // end the dialog with it chosen.
        return true;
    });
    NavDialog openDocument(1001, nullptr);
    openDocument.SetTypesAndExtensions(kOpenDocuments, 0);
    openDocument.SetStartingDir(&folder);
    EXPECT_EQ(openDocument.DoModal(NavDialog::GET_FILE, 0, 0, nullptr, nullptr, nullptr),
              NavDialog::kNavUserActionOpen);
    EXPECT_EQ(documents, (std::vector<std::wstring>{L"sub", L"x.ldoc"}));
    ASSERT_EQ(openDocument.GetChosenPaths().size(), 1u);
    EXPECT_EQ(openDocument.GetChosenPaths()[0], (m_folder / "x.ldoc").wstring());
}

// Enters the package once by its full path and once by its bare name, which has to be resolved
// against the starting folder. Both must give the same full path. Nothing waits for the listing,
// since the name is set directly.
TEST_F(FileDialogTest, APackagePathTypedInTheNameFieldIsChosenWhole)
{
    const tstring folder = Folder();
    const fs::path package = m_folder / "x.ldoc";
    // The second item is wrapped in std::wstring because a braced list in a range-for needs one
    // element type.
    for (const std::wstring& typed : {package.wstring(), std::wstring(L"x.ldoc")}) {
        // Cuts each wide character down to a char, which is good enough for a trace message but
        // not for a path that is used.
        SCOPED_TRACE(std::string(typed.begin(), typed.end()));
        WhenDialogOpens([&]() {
            if (!VxWidgets::FileDialogDriver::IsOpen())
                return false;
            VxWidgets::FileDialogDriver::SetSaveName(typed);
            VxWidgets::FileDialogDriver::Accept();
            return true;
        });
        NavDialog open(1001, nullptr);
        open.SetTypesAndExtensions(kOpenDocuments, 0);
        open.SetStartingDir(&folder);
        EXPECT_EQ(open.DoModal(NavDialog::GET_FILE, 0, 0, nullptr, nullptr, nullptr),
                  NavDialog::kNavUserActionOpen);
        ASSERT_EQ(open.GetChosenPaths().size(), 1u);
        EXPECT_EQ(open.GetChosenPaths()[0], package.wstring());
    }
}

// Types the text into the dialog's name field key by key and presses Return, as a user does.
bool TypeNameAndPressReturn(const std::wstring& text)
{
    // There is no active modal widget until the dialog is up. This and the checks below answer
    // false, which a WhenDialogOpens lambda can pass on to be called again.
    QWidget* dialog = QApplication::activeModalWidget();
    auto* edit = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
    if (!edit)
        return false;
    // Typed into as a person does: the dialog is the active window and the field has focus.
    dialog->activateWindow();
    QApplication::setActiveWindow(dialog);
    edit->setFocus();
    // Checked before the first key is sent, so a later retry starts with nothing typed and cannot
    // enter the text twice.
    if (!edit->hasFocus())
        return false;
    for (const QChar c : QString::fromStdWString(text)) {
        // The key code is 0 because the line edit inserts the text the event carries; no code per
        // character is needed.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &release);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers at once, so whatever Return sets off, such as a warning, runs inside this
    // call. A caller that expects a warning must arrange its handling beforehand.
    QApplication::sendEvent(edit, &enter);
    return true;
}

// Types several quoted names into one field. The rows vary the order, the spacing between names
// and a trailing space. If one name is missing, the entry as a whole is refused: "a.jpg" and
// "c.jpg" exist in the last row, yet nothing may be chosen.
TEST_F(FileDialogTest, EveryNameTypedInQuotesIsChosenAndAMissingOneIsSaid)
{
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        WriteFile((m_folder / name).string(), "x");
    const tstring folder = Folder();
    struct Case
    {
        const wchar_t* typed;
        std::vector<const char*> chosen; // empty: the dialog stays open and says what is missing
    };
    const Case cases[] = {
        {L"\"a.jpg\" \"b.jpg\" \"c.jpg\"", {"a.jpg", "b.jpg", "c.jpg"}},
        {L"\"c.jpg\" \"a.jpg\" \"b.jpg\" ", {"a.jpg", "b.jpg", "c.jpg"}},
        {L"\"a.jpg\"  \"b.jpg\"", {"a.jpg", "b.jpg"}},
        {L"\"b.jpg\" \"c.jpg\"", {"b.jpg", "c.jpg"}},
        {L"\"a.jpg\" \"gone.jpg\" \"c.jpg\"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed, c.typed + std::wcslen(c.typed)));
        // Stays empty unless a message box appeared, which the end of the loop uses to tell a
        // silent success from a refusal.
        QString said;
        WhenDialogOpens([&]() {
            // The folder is read in the background: wait until it is listed.
            if (!VxWidgets::FileDialogDriver::IsOpen() ||
                VxWidgets::FileDialogDriver::ListedNames().empty())
                return false;
            // A warning in front of the dialog is read and closed; then the user gives up.
            WhenDialogOpens([&]() {
                // The names were accepted and the dialog has closed without a warning; answering
                // true ends the waiting.
                if (!VxWidgets::FileDialogDriver::IsOpen())
                    return true;
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                // The active modal widget is still the file dialog, so the warning is not up yet.
                if (!box)
                    return false;
                said = box->text();
                box->done(QMessageBox::Ok);
                // Closing the warning leaves the file dialog running. Without this Cancel, DoModal
                // would not return.
                WhenDialogOpens([]() { return VxWidgets::FileDialogDriver::Cancel(); });
                return true;
            });
            // Comes after the inner WhenDialogOpens, because Return may bring up the warning
            // before this call is back.
            return TypeNameAndPressReturn(c.typed);
        });
        NavDialog open(1002, nullptr);
        open.SetTypesAndExtensions(kOpenPictures, 0);
        open.SetStartingDir(&folder);
        const int result = open.DoModal(NavDialog::GET_FILES, 0, 0, nullptr, nullptr, nullptr);
        std::vector<tstring> expected;
        for (const char* name : c.chosen)
            expected.push_back((m_folder / name).wstring());
        std::vector<tstring> chosen = open.GetChosenPaths();
        // The order in which the dialog returns the paths is not under test. The rows write their
        // expected names alphabetically, so sorting makes c, a, b match a, b, c.
        std::sort(chosen.begin(), chosen.end());
        if (expected.empty()) {
            EXPECT_EQ(result, NavDialog::kNavUserActionCancel);
            // The text must name the file that is missing, not merely say that something is wrong.
            EXPECT_TRUE(said.contains(QStringLiteral("gone.jpg"))) << said.toStdString();
        } else {
            EXPECT_EQ(result, NavDialog::kNavUserActionOpen);
            EXPECT_EQ(chosen, expected);
            EXPECT_TRUE(said.isEmpty()) << said.toStdString();
        }
    }
}

// Choosing a package stores a folder for the next dialog with the same id. That folder must be the
// one holding the package, however the package was chosen, so the test runs one dialog to choose
// it and a second to see where it opens.
TEST_F(FileDialogTest, TheNextDialogOpensInTheFolderThatHoldsTheChosenPackage)
{
    fs::create_directories(m_folder / "y.ldoc" / "Contents");
    const fs::path package = m_folder / "x.ldoc";
    struct Case
    {
        const char* how;
        std::function<bool()> choose;
    };
    const Case cases[] = {
        {"activated", [] { return VxWidgets::FileDialogDriver::Activate(L"x.ldoc"); }},
        {"name typed",
         [] {
             VxWidgets::FileDialogDriver::SetSaveName(L"x.ldoc");
             return VxWidgets::FileDialogDriver::Accept();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Puts the remembered folder for id 1001 back to the test folder before each case. The
        // first dialog below sets no starting folder and relies on this, and the second case does
        // not inherit the outcome of the first.
        Preferences::GetInstance().SetFeatureValueT<FileLocation>(L"Pref_Nav_1001_Folder",
                                                                  FileLocation(Folder()));
        WhenDialogOpens([&]() {
            // The folder is read in the background: until the name is listed, try again.
            if (!VxWidgets::FileDialogDriver::IsOpen() ||
                VxWidgets::FileDialogDriver::ListedNames().empty())
                return false;
            if (!c.choose())
                return false;
            // As a double click followed by a press on Open would.
            if (VxWidgets::FileDialogDriver::IsOpen())
                VxWidgets::FileDialogDriver::Accept();
            return true;
        });
        NavDialog first(1001, nullptr);
        first.SetTypesAndExtensions(kOpenDocuments, 0);
        EXPECT_EQ(first.DoModal(NavDialog::GET_FILE, 0, 0, nullptr, nullptr, nullptr),
                  NavDialog::kNavUserActionOpen);
        ASSERT_EQ(first.GetChosenPaths().size(), 1u);
        EXPECT_EQ(first.GetChosenPaths()[0], package.wstring());

        // The next Open starts where the user was, beside the package, not inside it.
        std::vector<std::wstring> listed;
        WhenDialogOpens([&]() {
            if (!VxWidgets::FileDialogDriver::IsOpen())
                return false;
            listed = VxWidgets::FileDialogDriver::ListedNames();
            VxWidgets::FileDialogDriver::Cancel();
            return true;
        });
        // Same id as the first dialog and no SetStartingDir, so the place it opens in comes from
        // what the first one remembered.
        NavDialog next(1001, nullptr);
        next.SetTypesAndExtensions(kOpenDocuments, 0);
        EXPECT_EQ(next.DoModal(NavDialog::GET_FILE, 0, 0, nullptr, nullptr, nullptr),
                  NavDialog::kNavUserActionCancel);
        // Inside the package the list would show "Contents"; seeing both packages and "sub" proves
        // the dialog stands beside them.
        EXPECT_EQ(listed, (std::vector<std::wstring>{L"sub", L"x.ldoc", L"y.ldoc"}));
    }
}

// Here no type table is given, so the list is unfiltered. The path argument works both ways: it
// brings the starting folder in and carries the choice out, and a cancelled dialog must leave it
// alone.
TEST_F(FileDialogTest, ChoosingAFileListsEverythingAndCancelLeavesThePath)
{
    std::vector<std::wstring> listed;
    WhenDialogOpens([&]() {
        if (!VxWidgets::FileDialogDriver::IsOpen())
            return false;
        listed = VxWidgets::FileDialogDriver::ListedNames();
        // The folder is read in the background: until the name is listed, try again.
        if (!VxWidgets::FileDialogDriver::Activate(L"notes.txt"))
            return false;
        VxWidgets::FileDialogDriver::Accept();
        return true;
    });
    tstring path = Folder();
    EXPECT_TRUE(UIServices::FindFileOrFolderDlg(10039, nullptr, &path, false, nullptr));
    EXPECT_EQ(path, (m_folder / "notes.txt").wstring());
    EXPECT_EQ(listed, (std::vector<std::wstring>{L"notes.txt", L"picture.tif", L"scan.JPG", L"sub",
                                                 L"x.ldoc"}));

    WhenDialogOpens([]() { return VxWidgets::FileDialogDriver::Cancel(); });
    tstring unchanged = Folder();
    EXPECT_FALSE(UIServices::FindFileOrFolderDlg(10039, nullptr, &unchanged, true, nullptr));
    EXPECT_EQ(unchanged, Folder());
}

// Follows a save from the offered name to the returned location, with the type index going in and
// out through the same variable. A later save without a starting folder then relies on the folder
// those saves left behind.
TEST_F(FileDialogTest, SavingFollowsTheChosenTypeAndRemembersTheFolder)
{
    struct Case
    {
        // Type index the dialog starts with, passed in through the last argument of SaveFileDlg.
        int start;
        int pick;             // -1: keep the type
        const wchar_t* typed; // null: keep the name the dialog shows
        const wchar_t* shown; // the name shown after the pick
        const wchar_t* saved;
        int chosen;
    };
    // In the first row the pick turns "picture.tif" into "picture.jpg" and index 1 comes back. In
    // the second the type stays 0 and the typed "report.txt" gets ".tif" appended. In the third
    // "SCAN.TIF" already fits and keeps its capitals.
    const Case cases[] = {
        {0, 1, nullptr, L"picture.jpg", L"picture.jpg", 1},
        {0, -1, L"report.txt", L"picture.tif", L"report.txt.tif", 0},
        {0, -1, L"SCAN.TIF", L"picture.tif", L"SCAN.TIF", 0},
        {1, 0, nullptr, L"picture.tif", L"picture.tif", 0},
    };
    // An empty folder: no name the dialog offers is taken yet.
    FileLocation start((m_folder / "sub").wstring());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "case typed " << (c.typed ? "yes" : "no") << " pick " << c.pick);
        std::wstring shown;
        WhenDialogOpens([&]() {
            if (!VxWidgets::FileDialogDriver::IsOpen())
                return false;
            if (c.pick >= 0)
                VxWidgets::FileDialogDriver::SelectType(c.pick);
            // Read after the type was picked and before a typed name replaces it, so it shows what
            // the pick alone did to the name.
            shown = VxWidgets::FileDialogDriver::SaveName();
            if (c.typed)
                VxWidgets::FileDialogDriver::SetSaveName(c.typed);
            VxWidgets::FileDialogDriver::Accept();
            return true;
        });
        int chosen = c.start;
        // SaveFileDlg returns a raw pointer that the caller has to delete, so it goes straight
        // into a unique_ptr.
        std::unique_ptr<FileLocation> saved(
            UIServices::SaveFileDlg(L"picture.tif", &start, 1003, kSaveTypes, &chosen));
        ASSERT_TRUE(saved);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(saved->GetFullName(), (m_folder / "sub" / c.saved).wstring());
        EXPECT_EQ(chosen, c.chosen);
    }

    // Without a starting folder the dialog opens where the key was last used.
    std::wstring folderShown;
    WhenDialogOpens([&]() {
        if (!VxWidgets::FileDialogDriver::IsOpen())
            return false;
        VxWidgets::FileDialogDriver::Accept();
        return true;
    });
    // Both pointers are null: without a starting folder the dialog falls back on the one
    // remembered for 1003, and the caller may decline the type index. "again.tif" must therefore
    // land in "sub", where the loop saved.
    std::unique_ptr<FileLocation> again(
        UIServices::SaveFileDlg(L"again.tif", nullptr, 1003, kSaveTypes, nullptr));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetFullName(), (m_folder / "sub" / "again.tif").wstring());
}

// Cancel, and accepting a folder, have result codes of their own besides the Open code. The second
// dialog also gets a parent window, which has to make it modal to that window.
TEST_F(FileDialogTest, ResultCodesAndSheets)
{
    const tstring folder = Folder();
    WhenDialogOpens([]() { return VxWidgets::FileDialogDriver::Cancel(); });
    NavDialog cancelled(1001, nullptr);
    cancelled.SetStartingDir(&folder);
    EXPECT_EQ(cancelled.DoModal(NavDialog::GET_FILES, 0, 0, nullptr, nullptr, nullptr),
              NavDialog::kNavUserActionCancel);
    EXPECT_FALSE(MacEventHandler::IsModalLoopRunning());

    VxWidgets::WindowRef parent = VxWidgets::CreateNewWindow(
        VxWidgets::kDocumentWindowClass, 0, VxWidgets::Rect{100, 100, 500, 400}, nullptr);
    VxWidgets::ShowWindow(parent);
    bool sheet = false;
    WhenDialogOpens([&]() {
        if (!VxWidgets::FileDialogDriver::IsOpen())
            return false;
        // Sampled while the dialog is up, since there is nothing left to ask afterwards.
        sheet = VxWidgets::FileDialogDriver::IsWindowModal();
        VxWidgets::FileDialogDriver::Accept();
        return true;
    });
    NavDialog chooseFolder(1000, parent);
    chooseFolder.SetStartingDir(&folder);
    // Accepting without selecting anything is enough here: the dialog stands in the starting
    // folder, and the answer is Choose rather than Open.
    EXPECT_EQ(chooseFolder.DoModal(NavDialog::CHOOSE_FOLDER, 0, 0, nullptr, nullptr, nullptr),
              NavDialog::kNavUserActionChoose);
    EXPECT_TRUE(sheet);
    VxWidgets::DisposeWindow(parent);
}

// Places a control from a window description inside the save dialog, then checks its size and
// position and that a click outlives the dialog, even though the dialog is cancelled.
TEST_F(FileDialogTest, AnExtraControlIsShownCentredAndKeepsItsValue)
{
    // SetExtraControl finds this by file name and control id. The check box spans 10 to 190 and 10
    // to 30, which gives the 180 by 20 expected below.
    WriteFile(TestResourceFolder() + "/ui/SaveOptions.xml", R"(<?xml version="1.0"?>
<descriptions>
  <window name="SaveOptions" class="movable-modal" left="0" top="0" right="300" bottom="60">
    <control kind="check" id="5" left="10" top="10" right="190" bottom="30" title="Keep layers"/>
  </window>
</descriptions>)");
    QRect dialogFrame;
    QRect extraFrame;
    bool extraVisible = false;
    WhenDialogOpens([&]() {
        if (!VxWidgets::FileDialogDriver::IsOpen())
            return false;
        QWidget* dialog = QApplication::activeModalWidget();
        auto* box = dialog ? dialog->findChild<QCheckBox*>() : nullptr;
        if (!box)
            return false;
        extraVisible = box->isVisible();
        dialogFrame = dialog->rect();
        // Mapped into the dialog's own coordinates, so it can be compared with dialog->rect(),
        // which starts at 0,0.
        extraFrame = QRect(box->mapTo(dialog, QPoint(0, 0)), box->size());
        box->click();
        VxWidgets::FileDialogDriver::Cancel();
        return true;
    });
    NavDialog save(1003, nullptr);
    save.SetExtraControl(L"SaveOptions", 5);
    const tstring name = L"picture.tif";
    EXPECT_EQ(save.DoModal(NavDialog::SAVE_AS, 0, 0, nullptr, nullptr, &name),
              NavDialog::kNavUserActionCancel);
    EXPECT_TRUE(extraVisible);
    EXPECT_EQ(extraFrame.size(), QSize(180, 20));
    // QRect::center works in whole pixels, so with even and odd widths the two centres can differ
    // by one.
    EXPECT_NEAR(extraFrame.center().x(), dialogFrame.center().x(), 1);
    ASSERT_NE(save.GetExtraControl(), nullptr);
    EXPECT_EQ(VxWidgets::GetControlValue(save.GetExtraControl()), 1) << "the user's click stays";
    EXPECT_TRUE(m_shown.ids().empty());

    // A missing file or control is reported; the dialog runs without it.
    for (const auto& [file, id] : {std::pair{L"NoSuchOptions", 5}, std::pair{L"SaveOptions", 6}}) {
        // Collects the reports of this round alone, so the check can demand exactly one id. The
        // two rounds are a file that does not exist and an existing file without control 6.
        ShownExceptions shown;
        WhenDialogOpens([]() { return VxWidgets::FileDialogDriver::Cancel(); });
        NavDialog broken(1003, nullptr);
        broken.SetExtraControl(file, id);
        EXPECT_EQ(broken.DoModal(NavDialog::SAVE_AS, 0, 0, nullptr, nullptr, &name),
                  NavDialog::kNavUserActionCancel);
        EXPECT_EQ(shown.ids(), (std::vector<int32_t>{CANT_CREATE_WINDOW_ERR}));
        // Code that asks for the control after a failed load gets null and has to test for it.
        EXPECT_EQ(broken.GetExtraControl(), nullptr);
    }
}

} // namespace

#include "AppTestSupport.h"

#include "app/AppMenuWindow.h"
#include "foundation/EventsTestSupport.h"

#include "foundation/MacEventHandler.h"
#include "foundation/VxCommandUI.h"
#include "platform/widgets/VxDescriptions.h"
#include "ui/PlatformUtils.h"

#include <QKeyEvent>
#include <QWidget>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>

using namespace apptest;
using VxEvents::FourCharCode;

namespace {

// Counts how often a command is carried out. The counter belongs to the test and has to outlive
// the functor; kNoErr reports the command as handled.
struct Counter : ProcessCommandBaseFunctor
{
    int* count;
    explicit Counter(int* c) : count(c) {}
    VxEvents::OSStatus operator()(VxEvents::HICommand) override
    {
        ++*count;
        return VxEvents::kNoErr;
    }
};

// Reads the flag through the pointer each time enabling is asked for, so a test can switch the
// command on or off without registering it again.
struct EnableWhen : SetCommandUIBaseFunctor
{
    const bool* allowed;
    explicit EnableWhen(const bool* a) : allowed(a) {}
    VxEvents::OSStatus operator()(VxEvents::HICommand command) override
    {
        SetCommandEnabled(command, *allowed);
        return VxEvents::kNoErr;
    }
};

// Turns a command id back into its four letters, highest byte first: 0x756E646F becomes "undo".
std::string Code(uint32_t id)
{
    return {char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
}

class CommandsTest : public RunningAppTest
{
protected:
    // The enabled state of each item with a command, after the bar's enabling ran.
    std::map<std::string, bool> Enabling()
    {
        // Runs the bar's own enabling first, then that of each menu, and only then reads the
        // items. Submenus 140 and 141 are fetched by id and added to the list. A code that no item
        // carries reads as false in the result, because operator[] adds a default entry for it.
        auto& bar = VxWidgets::MenuBar::Instance();
        bar.UpdateEnabling();
        std::map<std::string, bool> states;
        std::vector<VxWidgets::Menu*> menus = bar.GetMenus();
        for (int16_t sub : {140, 141})
            if (VxWidgets::Menu* menu = bar.GetMenu(sub))
                menus.push_back(menu);
        for (VxWidgets::Menu* menu : menus) {
            menu->UpdateEnabling();
            // Menu items are numbered from 1 up to and including CountItems().
            for (uint16_t i = 1; i <= menu->CountItems(); ++i)
                if (uint32_t command = menu->GetItemCommand(i);
                    command && !menu->IsItemSeparator(i))
                    states[Code(command)] = menu->IsItemEnabled(i);
        }
        return states;
    }
};

TEST_F(CommandsTest, TheMenuBarFollowsItsRules)
{
    auto& bar = VxWidgets::MenuBar::Instance();
    uint16_t undo = 0, redo = 0;
    // The search returns the menu and writes the item's position to the second argument. Finding
    // redo in the same menu at position 2 pins the pair to the top of it.
    VxWidgets::Menu* edit = bar.FindMenuWithCommand(FourCharCode("undo"), &undo);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(bar.FindMenuWithCommand(FourCharCode("redo"), &redo), edit);
    EXPECT_EQ(undo, 1);
    EXPECT_EQ(redo, 2);

    uint16_t colour = 0, grey = 0;
    VxWidgets::Menu* view = bar.FindMenuWithCommand(FourCharCode("cAnM"), &colour);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(bar.FindMenuWithCommand(FourCharCode("bAnM"), &grey), view);
    EXPECT_EQ(grey, colour + 1) << "the two anaglyph items stand together";

    const std::pair<int16_t, std::vector<std::string>> submenus[] = {
        {140, {"i23M", "i2Di", "iFpL", "iAnL"}}, {141, {"tRan", "rTat", "zOom", "oPac"}}};
    for (const auto& [id, codes] : submenus) {
        VxWidgets::Menu* menu = bar.GetMenu(id);
        ASSERT_NE(menu, nullptr) << id;
        std::vector<std::string> items;
        // Nothing is filtered out here, so the submenu must hold exactly these commands in this
        // order; a separator or an extra item would make the lists differ.
        for (uint16_t i = 1; i <= menu->CountItems(); ++i)
            items.push_back(Code(menu->GetItemCommand(i)));
        EXPECT_EQ(items, codes) << id;
    }

    uint16_t help = 0;
    VxWidgets::Menu* helpMenu = bar.FindMenuWithCommand(FourCharCode("olHP"), &help);
    ASSERT_NE(helpMenu, nullptr);
    EXPECT_EQ(helpMenu, bar.GetMenus().back()) << "the help item lives in our own Help menu";
    EXPECT_EQ(help, 1);
    EXPECT_EQ(helpMenu->GetItemShortcutText(help).back(), L'?');

    // FourCharCode takes a reference to an array of five chars, four letters and the terminator.
    // The loop variable is only a pointer, so it is cast back to that array type.
    for (const char* absent : {"dIPr", "dIPs", "eXvS"})
        EXPECT_EQ(bar.FindMenuWithCommand(FourCharCode(*reinterpret_cast<const char(*)[5]>(absent)),
                                          &help),
                  nullptr)
            << absent;
}

TEST_F(CommandsTest, EnablingWithNoWindowADocumentWindowAndALayeringWindow)
{
    const std::vector<std::string> always = {"new ", "open", "pref", "abou",
                                             "n2T3", "fLip", "aNim", "nl3D"};
    const std::vector<std::string> layering = {"dIPa", "dIPg", "dIPe", "dIPl", "dSMf"};
    // Checked only with no window open, where all of them must be off.
    const std::vector<std::string> documentDecided = {
        "undo", "redo", "clea", "LIst", "fL2D", "fD2L", "i23M", "i2Di", "iFpL", "iAnL",
        "tRan", "rTat", "zOom", "oPac", "zooI", "zooO", "zooF", "zooT", "cAnM", "bAnM",
        "shAS", "sHLb", "shRu", "sTAl", "dslC", "iNvS", "xPdS", "cTtS"};

    auto noWindow = Enabling();
    for (const std::string& code : always)
        EXPECT_TRUE(noWindow[code]) << "no window: " << code;
    for (const char* code : {"save", "svas", "svAl", "eIpS"})
        EXPECT_FALSE(noWindow[code]) << "no window: " << code;
    for (const std::string& code : layering)
        EXPECT_FALSE(noWindow[code]) << "no window: " << code;
    for (const std::string& code : documentDecided)
        EXPECT_FALSE(noWindow[code]) << "no window: " << code;
    EXPECT_FALSE(noWindow["olHP"]) << "no help address is set";

    TElementLink<LenticularImage> link;
    LenticularImage* document = NewDocument(link);
    // With a clean document in front, saving under another name is possible, but there is nothing
    // for save or save all to write.
    AddWindow(document);
    auto clean = Enabling();
    EXPECT_FALSE(clean["save"]) << "a clean document has nothing to save";
    EXPECT_TRUE(clean["svas"]);
    EXPECT_FALSE(clean["svAl"]);
    EXPECT_TRUE(clean["eIpS"]);
    for (const std::string& code : layering)
        EXPECT_FALSE(clean[code]) << "document window: " << code;

    // The change is marked before the layering window opens over the same document. Both save
    // items must then come on, although the window in front is not the document's own.
    document->SetNeedsSave(true);
    AddWindow(document, true);
    auto overModified = Enabling();
    EXPECT_TRUE(overModified["save"]) << "the layering window saves the document that holds it";
    EXPECT_TRUE(overModified["svAl"]);
    for (const std::string& code : layering)
        EXPECT_TRUE(overModified[code]) << "layering window: " << code;
    for (const std::string& code : always)
        EXPECT_TRUE(overModified[code]) << code;

    // The preference is read again at each enabling. The item is off with no address, on with an
    // https one and off again with an http one.
    Preferences::GetInstance().SetFeatureValueT<tstring>(L"Pref_WebServiceBase",
                                                         L"https://help.example.org/");
    EXPECT_TRUE(Enabling()["olHP"]);
    Preferences::GetInstance().SetFeatureValueT<tstring>(L"Pref_WebServiceBase",
                                                         L"http://plain.example.org");
    EXPECT_FALSE(Enabling()["olHP"]) << "only https addresses are opened";
}

TEST_F(CommandsTest, TheAboutItemTakesItsTextOnTheFirstUpdateOnly)
{
    uint16_t index = 0;
    VxWidgets::Menu* menu =
        VxWidgets::MenuBar::Instance().FindMenuWithCommand(FourCharCode("abou"), &index);
    ASSERT_NE(menu, nullptr);
    // Called for its side effect: the update writes the item's text. The second call must leave
    // alone a text that was set in between.
    Enabling();
    EXPECT_EQ(menu->GetItemText(index), L"About Ambrel Carnelian");
    menu->SetItemText(index, L"changed by someone else");
    Enabling();
    EXPECT_EQ(menu->GetItemText(index), L"changed by someone else");
}

TEST_F(CommandsTest, ADisabledShortcutDoesNotFire)
{
    TElementLink<LenticularImage> link;
    StandInDocWindow* window = AddWindow(NewDocument(link));
    int zooms = 0;
    bool allowed = false;
    // The handler sits on the window and takes its permission from allowed, which starts out
    // false.
    window->RegisterCommand(FourCharCode("zooI"), new Counter(&zooms), new EnableWhen(&allowed));
    VxWidgets::AttachMenuBar(window->GetWinRef());
    QWidget* widget = VxWidgets::WindowWidget(window->GetWinRef());
    ASSERT_NE(widget, nullptr);
    // Qt matches a window's shortcuts only while that window is active.
    widget->activateWindow();
    // Sends the two events Qt gives for one key stroke, ShortcutOverride and then KeyPress, and
    // pumps briefly so that a queued command can run. Together they must count as a single zoom.
    auto press = [widget] {
        QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Equal, Qt::ControlModifier, "=");
        QApplication::sendEvent(widget, &override);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Equal, Qt::ControlModifier, "=");
        QApplication::sendEvent(widget, &key);
        VxEvents::RunEventLoopFor(0.02);
    };
    press();
    EXPECT_EQ(zooms, 0);
    allowed = true;
    press();
    EXPECT_EQ(zooms, 1);
}

TEST_F(CommandsTest, QuitAsksEveryWindowBeforeAnyIsTornDown)
{
    using A = StandInDocWindow::Answer;
    // All nine pairs of answers are tried, each with two new documents and windows.
    const A answers[] = {A::Yes, A::No, A::Cancel};
    for (A first : answers) {
        for (A second : answers) {
            m_windows.clear();
            TElementLink<LenticularImage> l1, l2;
            StandInDocWindow* w1 = AddWindow(NewDocument(l1));
            StandInDocWindow* w2 = AddWindow(NewDocument(l2));
            w1->m_answer = first;
            w2->m_answer = second;
            // Quitting goes through only if neither window cancels. The event then comes back as
            // not handled; a cancelled quit gives another result.
            const bool quits = first != A::Cancel && second != A::Cancel;
            const std::string name = std::to_string(int(first)) + "/" + std::to_string(int(second));

            VxEvents::OSStatus result = VxWidgets::DeliverAppleEvent(VxWidgets::kAEQuitApplication);
            EXPECT_EQ(result == VxWidgets::kAEEventNotHandledErr, quits) << name;
            EXPECT_EQ(w1->m_asked, 1) << name;
            // The windows are asked in the order they were added, and a cancel ends the asking:
            // with Cancel first, the second window is never asked.
            EXPECT_EQ(w2->m_asked, first == A::Cancel ? 0 : 1) << name;
            // Saving happens as each window answers, finishing only after all have agreed. With
            // Yes and then Cancel, the first window has saved once but neither is finished.
            EXPECT_EQ(w1->m_saved, first == A::Yes ? 1 : 0) << name << ": the first answer stands";
            EXPECT_EQ(w1->m_finished, quits ? 1 : 0) << name;
            EXPECT_EQ(w2->m_finished, quits ? 1 : 0) << name;
        }
    }
}

TEST_F(CommandsTest, ClosingTheApplicationWindowIsQuitting)
{
    TElementLink<LenticularImage> link;
    StandInDocWindow* window = AddWindow(NewDocument(link));
    window->m_answer = StandInDocWindow::Answer::Cancel;
    AppMenuWindow* menuWindow = m_app->GetAppMenuWindow();
    ASSERT_NE(menuWindow, nullptr);
    // The close event goes to the menu window, yet it is the document window that gets the
    // question. Its Cancel must stop the whole quit.
    VxEvents::SendEvent(
        VxEvents::CreateEvent(VxWidgets::kEventClassWindow, VxWidgets::kEventWindowClose),
        menuWindow->GetEventTarget());
    EXPECT_EQ(window->m_asked, 1);
    EXPECT_EQ(window->m_finished, 0);
    // A cancelled quit keeps the program as it was: the document window carries the menus.
    EXPECT_FALSE(menuWindow->isVisible());
    EXPECT_EQ(m_app->GetWindowManager()->GetActiveDocWindow(), window);
}

TEST_F(CommandsTest, OpenDocumentsTakesTheFirstFileAndWaitsForADialog)
{
    std::vector<std::string> opened;
    // The hook only notes the attempt, and loading still goes ahead. As the file is missing, one
    // alert follows.
    TesselApplication::ms_onOpenDocument = [&opened](const FileLocation& package) {
        opened.push_back(package.GetPosixPath());
    };
    const std::wstring a = (m_root / "docs" / "missing-a.ldoc").wstring();
    const std::wstring b = (m_root / "docs" / "missing-b.ldoc").wstring();
    VxWidgets::DeliverAppleEvent(VxWidgets::kAEOpenDocuments, {a, b});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], (m_root / "docs" / "missing-a.ldoc").string());
    EXPECT_EQ(Calls("Exception").size(), 1u) << "the load error is shown, not passed on";

    // While a dialog runs the request waits, and goes through once the dialog has gone.
    opened.clear();
    // Stands in for an open dialog: being on the modal list is enough to make the application
    // think one is running.
    struct Modal : MacEventHandler
    {
        VxEvents::EventTarget* GetEventTarget() override { return nullptr; }
    } modal;
    modal.AddHandlerToModalList();
    VxWidgets::DeliverAppleEvent(VxWidgets::kAEOpenDocuments, {b});
    // Long enough for a waiting request to be tried again while the handler is still on the list;
    // nothing may be opened in that time.
    VxEvents::RunEventLoopFor(0.3);
    EXPECT_TRUE(opened.empty());
    modal.RemoveHandlerFromModalList();
    EXPECT_FALSE(MacEventHandler::IsModalLoopRunning());
    EXPECT_TRUE(vxtest::PumpUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<std::string>{(m_root / "docs" / "missing-b.ldoc").string()});
}

// Damaged packages opened the way the desktop opens them: the alert names the file and what
// was wrong, with no parameter left unfilled.
TEST_F(CommandsTest, ADamagedDocumentIsRefusedWithItsFileAndItsCause)
{
    auto readAll = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // A document as the program writes it, stored in the clear so that it can be edited.
    auto package = [&](const char* name, const std::function<void(std::string&)>& edit) {
        const fs::path where = m_root / "docs" / name;
        TElementLink<LenticularImage> link;
        LenticularImage* document = NewDocument(link, where);
        document->SetNumberOfViews(6);
        // The normal save lays down the package. The serializer then writes the document's XML
        // over the data file inside it, which gives the edits plain text to search.
        ElementManager::GetInstance()->SaveElement(*document, false);
        const fs::path xml = where / "Contents" / "ElementData.xml";
        ElementSerializer serializer(document, false);
        OSType type = 0;
        serializer.SaveSelf(FileLocation(xml.wstring()), L"AmbrelElement", "ElementSerializer",
                            &type, nullptr, nullptr);
        link.UnLink();
        std::string text = readAll(xml);
        edit(text);
        std::ofstream(xml, std::ios::binary | std::ios::trunc) << text;
        return where;
    };
    // ASSERT_NE returns from this lambda only, not from the test: if the text isn't found, a
    // failure is recorded and the file stays unedited.
    auto replace = [](std::string& text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    const struct
    {
        const char* name;
        std::function<void(std::string&)> edit;
        int32_t message;
        // A piece of text that the alert must contain: the key of a refused value, or the file's
        // name when the file can't be read far enough to blame a key.
        const wchar_t* cause;
    } cases[] = {
        // A refused value is named by its key.
        {"no-views.ldoc", [&](std::string& t) { replace(t, "<NumViews>6<", "<NumViews>0<"); },
         LOAD_ELEMENT_ERR, L"NumViews"},
        {"no-distance.ldoc",
         [&](std::string& t) {
             // 17 is the length of "<ViewingDistance>", so at is where the value begins.
             // Everything up to the next '<' is replaced, and the number that was written needn't
             // be known.
             const size_t at = t.find("<ViewingDistance>") + 17;
             t.replace(at, t.find('<', at) - at, "-2");
         },
         LOAD_ELEMENT_ERR, L"ViewingDistance"},
        {"cut-short.ldoc", [](std::string& t) { t.resize(t.size() / 2); }, LOAD_NOT_ELEMENT_FILE,
         L"cut-short.ldoc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path where = package(c.name, c.edit);
        // The recorded calls pile up over the whole test; clearing them lets the count below stand
        // for this package alone.
        m_calls.clear();
        VxWidgets::DeliverAppleEvent(VxWidgets::kAEOpenDocuments, {where.wstring()});
        const std::vector<DialogCall> shown = Calls("Exception");
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].messageId, c.message);
        const std::string text = VxCharConverter::TStringToString(shown[0].text);
        // A '#' left in the text would be a parameter that was never filled in.
        EXPECT_EQ(text.find('#'), std::string::npos) << text;
        EXPECT_NE(text.find(where.string()), std::string::npos) << text;
        EXPECT_NE(shown[0].text.find(c.cause), tstring::npos) << text;
    }
}

// A timer's firing is no command, but what it throws is shown as a command's failure is, and
// the program goes on.
TEST_F(CommandsTest, AFailureInADeferredOpenIsShownAndTheProgramGoesOn)
{
    int attempts = 0;
    // The first attempt throws a plain standard exception, which must be shown under the general
    // message; the second throws the application's own kind, which must keep its message id.
    TesselApplication::ms_onOpenDocument = [&attempts](const FileLocation&) {
        if (++attempts == 1)
            throw std::runtime_error("not one of ours");
        throw ErrorException(L"test", CANT_OPEN_FILE_ERR, FileParams(FileLocation(L"/x.ldoc")));
    };
    struct Modal : MacEventHandler
    {
        VxEvents::EventTarget* GetEventTarget() override { return nullptr; }
    } modal;
    const std::wstring a = (m_root / "docs" / "missing-a.ldoc").wstring();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        m_calls.clear();
        // The handler is on the list only while the event is delivered. That is enough to put the
        // opening off, so the hook throws later from the event loop and not inside the delivery.
        modal.AddHandlerToModalList();
        VxWidgets::DeliverAppleEvent(VxWidgets::kAEOpenDocuments, {a});
        modal.RemoveHandlerFromModalList();
        EXPECT_TRUE(vxtest::PumpUntil([&] { return attempts == round; }));
        // The attempt is counted before the throw, so the alert may still be on its way. The pause
        // also gives a wrongly repeated attempt time to show up as a second alert.
        VxEvents::RunEventLoopFor(0.05);
        const std::vector<DialogCall> shown = Calls("Exception");
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].messageId, round == 1 ? MISC_ERR : CANT_OPEN_FILE_ERR);
    }
}

TEST_F(CommandsTest, OpeningAnOpenPackageByAnotherSpellingBringsItsWindowForward)
{
    fs::create_directories(m_root / "docs" / "real");
    fs::create_directory_symlink(m_root / "docs" / "real", m_root / "docs" / "alias");
    TElementLink<LenticularImage> l1, l2;
    LenticularImage* first = NewDocument(l1, m_root / "docs" / "real" / "a.ldoc");
    StandInDocWindow* w1 = AddWindow(first);
    StandInDocWindow* w2 = AddWindow(NewDocument(l2));
    ASSERT_EQ(m_app->GetWindowManager()->GetActiveDocWindow(), w2);

    // Three ways to write the path of the first document: through the symbolic link, with a "."
    // folder in the middle, and with a slash at the end.
    const fs::path spellings[] = {m_root / "docs" / "alias" / "a.ldoc",
                                  m_root / "docs" / "real" / "." / "a.ldoc",
                                  m_root / "docs" / "real" / "a.ldoc/"};
    for (const fs::path& spelling : spellings) {
        // Puts the other window in front again, so that each spelling has to bring the first one
        // forward by itself.
        m_app->GetWindowManager()->SetActiveDocWindow(w2);
        // False means that no document was newly opened; the window count after the loop confirms
        // it.
        EXPECT_FALSE(m_app->OpenDocument(FileLocation(spelling.wstring()))) << spelling;
        EXPECT_EQ(m_app->GetWindowManager()->GetActiveDocWindow(), w1) << spelling;
    }
    EXPECT_EQ(m_windows.size(), 2u);
}

} // namespace

namespace {

TEST_F(CommandsTest, ANewDocumentIsLetterSizedWithTenViewsUnlessItsSettingsAreCancelled)
{
    std::vector<LenticularImage*> shown;
    // m_windows keeps ownership of the window and the application gets a bare pointer. The window
    // holds its own link to the document's package, and shown records which documents got as far
    // as a window.
    TesselWindowManager::ms_docWindowFactory = [&](VxDocument* document) -> DocWindow* {
        auto* image = dynamic_cast<LenticularImage*>(document);
        auto window = std::make_unique<StandInDocWindow>(image);
        window->m_link = ElementLink(image->GetPackage());
        window->m_link.Link(true);
        shown.push_back(image);
        m_windows.push_back(std::move(window));
        return m_windows.back().get();
    };
    bool accept = false;
    int asked = 0;
    // Stands in for the settings dialog: it checks the defaults before anyone could change them,
    // and its return value decides whether the document is kept.
    TesselApplication::ms_documentSettingsDialog = [&](LenticularImage* document) {
        ++asked;
        EXPECT_EQ(document->GetNumberOfViews(), 10);
        EXPECT_TRUE(document->IsInTemporaryLocation());
        return accept;
    };
    auto newDocument = [this] {
        VxEvents::SendEvent(CreateCommandEvent(FourCharCode("new ")), m_app->GetEventTarget());
    };
    // With accept still false the dialog is asked once and the factory is never reached.
    newDocument();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(shown.empty()) << "cancelled settings discard the document";

    accept = true;
    newDocument();
    TesselApplication::ms_documentSettingsDialog = nullptr;
    ASSERT_EQ(shown.size(), 1u);
    LenticularImage* document = shown[0];
    // Sizes are differences between opposite sides; bottom is larger than top and front larger
    // than back, so all three come out positive.
    VxCube<double> cube = document->GetRelativeBoundingCube(0);
    EXPECT_NEAR(cube.right - cube.left, 8.27, 1e-9);
    EXPECT_NEAR(cube.bottom - cube.top, 11.69, 1e-9);
    EXPECT_GT(cube.front - cube.back, 0) << "the depth follows from the lens";
    EXPECT_FALSE(document->GetNeedsSave()) << "an untouched new document has nothing to save";
    EXPECT_EQ(m_app->GetWindowManager()->GetActiveDocWindow(), m_windows.back().get());
}

} // namespace

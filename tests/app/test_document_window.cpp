// The document window and its pane: the player, anaglyph modes and offsets, the tool handed
// back on activation, cursors for the borrowed tools, the list of open documents on disk,
// closing, start views and the layout of the controls.

#include "DocumentWindowSupport.h"

#include "app/PlayerControlsToolBarWnd.h"

#include "depth/DepthObject.h"
#include "foundation/VxMessageIds.h"
#include "platform/widgets/VxWindows.h"
#include "rendering/VxOpenGLContext.h"
#include "tools/MoveResizeTool.h"
#include "tools/ToolPalette.h"
#include "ui/VxOpenGLPane.h"

#include <QAbstractButton>
#include <QCursor>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

using namespace apptest;
using VxEvents::FourCharCode;

namespace {

// Copies the whole file through its stream buffer. A file that cannot be opened gives an empty
// string rather than an error, so a search in the result then finds nothing.
std::string FileText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// The start view is the middle one counted from zero, rounded down: (views - 1) / 2 gives 4 for
// both ten and nine views, and 0 for two views and for one.
TEST_F(DocWindowTest, PaneStartsAtTheMiddleViewInViewMode)
{
    struct Case
    {
        int views;
        long start;
    };
    for (const Case& c : {Case{10, 4}, Case{9, 4}, Case{2, 0}, Case{1, 0}}) {
        TElementLink<LenticularImage> link;
        LenticularImageWnd* window = Open(Document(link, c.views));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->GetDisplayedFrame(), c.start) << c.views << " views";
        EXPECT_EQ(window->GetPaneMode(), 1);
        EXPECT_EQ(window->GetLenticularImage(), link.Get());
    }
}

// The floating player steps the real document window, not only a stand-in.
TEST_F(DocWindowTest, PlayerControlsStepTheActiveDocumentWindow)
{
    auto* player = new PlayerControlsToolBarWnd(); // the window manager owns it from Create on
    player->Create();
    TElementLink<LenticularImage> link;
    LenticularImageWnd* window = Open(Document(link, 10));
    ASSERT_NE(window, nullptr);
    // The player has no window of its own to step, so the document window has to be the active one
    // before the tool windows are adjusted and the commands are sent.
    m_app->GetWindowManager()->SetActiveDocWindow(window);
    m_app->GetWindowManager()->AdjustToolWindows();
    EXPECT_TRUE(player->isVisible()) << "the view mode is the player's";
    struct Step
    {
        uint32_t command;
        long view;
    };
    // The steps build on each other. With ten views the last index is 9, "Prev" then goes from 9
    // to 8, and "Strt" returns to 0 from wherever the step before left the window.
    for (const Step& s : {Step{VxEvents::FourCharCode("End "), 9},
                          {VxEvents::FourCharCode("Prev"), 8},
                          {VxEvents::FourCharCode("Strt"), 0}}) {
        VxEvents::HICommand command;
        command.commandID = s.command;
        EXPECT_EQ(player->ProcessCommand(command), 0);
        EXPECT_EQ(window->GetDisplayedFrame(), s.view) << s.command;
    }
}

// Playing bounces between the first and the last view instead of wrapping round, and an end view
// is shown once per turn, not twice.
TEST_F(DocWindowTest, PlayerRunsTheViewsBackAndForth)
{
    struct Case
    {
        int views;
        std::vector<long> shown;
    };
    // The lists leave out the start view, since the first tick has already moved on. Ten views
    // start at 4, so the first tick shows 5; after 9 comes 8, and after 0 comes 1. Two views start
    // at 0 and alternate 1, 0, 1, 0.
    const Case cases[] = {
        {1, {0, 0, 0}},
        {2, {1, 0, 1, 0}},
        {10, {5, 6, 7, 8, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        TElementLink<LenticularImage> link;
        LenticularImageWnd* window = Open(Document(link, c.views));
        window->StartPlaying();
        EXPECT_TRUE(window->IsPlaying());
        std::vector<long> shown;
        for (size_t i = 0; i < c.shown.size(); ++i) {
            // The tick is called directly, with no event loop running in between, so the sequence
            // depends on the number of calls and not on the clock.
            window->HandlePlayTimer();
            shown.push_back(window->GetDisplayedFrame());
        }
        EXPECT_EQ(shown, c.shown) << c.views << " views";
        // A one-view document plays on without moving until stopped.
        EXPECT_TRUE(window->IsPlaying());
        window->StopPlaying();
        EXPECT_FALSE(window->IsPlaying());
        // Stopping a player that is already stopped has to do no harm.
        window->StopPlaying();
    }
}

TEST_F(DocWindowTest, PlayerStepsOnTheMainLoopAndStopsOnDeactivation)
{
    TElementLink<LenticularImage> link;
    LenticularImageWnd* window = Open(Document(link, 10));
    window->StartPlaying();
    // Here the real timer does the stepping. The window starts at view 4, so one tick is enough to
    // pass, and the exact number of ticks in 0.35 seconds does not matter.
    VxEvents::RunEventLoopFor(0.35);
    EXPECT_GT(window->GetDisplayedFrame(), 4);
    window->OnDeactivate();
    EXPECT_FALSE(window->IsPlaying());
    // Read after the deactivation, so that a timer still running would move the window away from
    // this view during the next 0.25 seconds.
    const long stopped = window->GetDisplayedFrame();
    VxEvents::RunEventLoopFor(0.25);
    EXPECT_EQ(window->GetDisplayedFrame(), stopped);
}

TEST_F(DocWindowTest, AnaglyphCommandsToggleAndSwitchModes)
{
    TElementLink<LenticularImage> link;
    LenticularImageWnd* window = Open(Document(link, 10));
    VxOpenGLPane* pane = window->GetPane();
    struct Step
    {
        uint32_t command;
        int mode;
    };
    const uint32_t colour = FourCharCode("cAnM");
    const uint32_t gray = FourCharCode("bAnM");
    // One window runs through all the steps, so each expected mode depends on the one before.
    // Repeating the command of the current mode turns it off (1 to 0, or 2 to 0), while the other
    // command switches straight over (1 to 2, or 2 to 1) without passing through off.
    const Step steps[] = {{colour, 1}, {colour, 0}, {colour, 1}, {gray, 2},
                          {gray, 0},   {gray, 2},   {colour, 1}};
    for (const Step& s : steps) {
        VxEvents::HICommand command;
        command.commandID = s.command;
        window->ProcessCommand(command);
        EXPECT_EQ(pane->GetAnaglyphMode(), s.mode) << "step " << (&s - steps);
    }
}

TEST_F(DocWindowTest, AnaglyphOffsetFollowsScreenDocumentAndZoom)
{
    TElementLink<LenticularImage> link;
    LenticularImage* document = Document(link, 10);
    // The size is set before the window opens; the bounding cube read further down supplies the
    // document width that the expected offset is divided by.
    document->SetDimensions(8, 6, 1);
    LenticularImageWnd* window = Open(document);
    VxOpenGLPane* pane = window->GetPane();
    const VxRect<long>& rect = pane->GetPaneRect();
    const double paneWidth = double(rect.right - rect.left);
    ASSERT_GT(paneWidth, 0);
    const VxCube<double> cube = document->GetRelativeBoundingCube(0);
    const double width = cube.right - cube.left;
    const double distance = document->m_settings.GetViewingDistance();

    struct Case
    {
        const char* name;
        double millimetres;
        double logicalDpi;
        double ppi;
    };
    // The pixels per inch are worked out in single precision, as the offsets always were.
    const float inches = float(423.33) / 25.4f;
    // In the first row 1600 pixels across 423.33 mm, about 16.6665 inches, give about 96.0008
    // pixels per inch. That is close to the logical 96 but not equal to it, and the comparison
    // below is strict enough to tell them apart. In the second row a physical width of 0 would
    // mean dividing by zero, so the logical 120 is used instead.
    const Case cases[] = {
        {"physical width", 423.33, 96, double(1600.0f / inches)},
        {"no physical width: logical resolution", 0, 120, 120.0},
    };
    // The anaglyph mode has to be on before the loop, because SetAnaglyphOffsets changes nothing
    // while it is off, as the end of this test checks.
    Run(window, "cAnM");
    for (const Case& c : cases) {
        SetScreen(1600, c.millimetres, c.logicalDpi);
        for (double zoom : {1.0, 2.5}) {
            pane->SetZoomFactor(zoom);
            window->SetAnaglyphOffsets();
            // The offset grows with the viewing distance, the pane width and the horizontal zoom,
            // and shrinks with the document width and the screen resolution. The first factor is
            // 2.6 in single precision widened to double; writing plain 2.6 would break the strict
            // comparison. The zoom is read back from the pane, so this has to come after
            // SetZoomFactor.
            const double expected = 2.5999999046325684 * distance * paneWidth *
                                    pane->GetHZoomFactor() / (width * c.ppi * 32.0);
            EXPECT_EQ(pane->GetFirstEyeOffset(), 0.0);
            EXPECT_DOUBLE_EQ(pane->GetSecondEyeOffset(), expected) << c.name << " zoom " << zoom;
            EXPECT_TRUE(std::isfinite(pane->GetSecondEyeOffset()));
        }
    }
    // Off, the offsets are left alone.
    Run(window, "cAnM");
    // The zoom goes from 2.5 to 0.5 after this value is taken, so an offset worked out again would
    // differ from it.
    const double kept = pane->GetSecondEyeOffset();
    pane->SetZoomFactor(0.5);
    window->SetAnaglyphOffsets();
    EXPECT_EQ(pane->GetSecondEyeOffset(), kept);
}

TEST_F(DocWindowTest, ActivationGivesTheRememberedOrTheDefaultTool)
{
    TElementLink<LenticularImage> link;
    LenticularImageWnd* window = Open(Document(link, 4));
    ToolManager* tools = ToolManager::GetInstance();

    window->OnActivate();
    EXPECT_EQ(tools->GetActiveTool(), long(kHand)) << "first activation: the default tool";

    tools->SetActiveTool(kArcball, false);
    window->OnDeactivate();
    // Stands for a tool chosen while the window was inactive. It differs from both the remembered
    // arcball and the default hand, so the check below can tell which of the three won.
    tools->SetActiveTool(kSelect, false);
    window->OnActivate();
    EXPECT_EQ(tools->GetActiveTool(), long(kArcball)) << "the tool active when it was left";

    // No tool active when left: the default tool comes back.
    tools->SetActiveTool(kArcball, true);
    // With true as second argument, choosing the tool that is already active switches it off. The
    // arcball had just come back with the activation, so now no tool is active; the rest of this
    // step means nothing otherwise, hence the ASSERT.
    ASSERT_EQ(tools->GetActiveTool(), ToolManager::kNoTool);
    window->OnDeactivate();
    // -1 stands for "nothing remembered" and overwrites the arcball kept from the earlier
    // deactivation. A stale value would bring back the arcball instead of the hand.
    EXPECT_EQ(window->GetRememberedTool(), -1);
    tools->SetActiveTool(kSelect, false);
    window->OnActivate();
    EXPECT_EQ(tools->GetActiveTool(), long(kHand));

    // Back from a floating window, which leaves it active: the tool chosen there stays.
    tools->SetActiveTool(kArcball, false);
    window->OnActivate();
    EXPECT_EQ(tools->GetActiveTool(), long(kArcball)) << "the tool chosen in the palette";
}

// With the move tool, which needs a document's pane, in the palette as the program makes it.
class PaletteWindowTest : public DocWindowTest
{
protected:
    // GoogleTest runs the constructor before SetUp, so the hook is in place for whatever the base
    // fixture builds there.
    PaletteWindowTest()
    {
        m_makeTool = [](const AppToolEntry& entry) {
            return entry.id == MoveResizeTool::kToolID && MakeAppTool(entry);
        };
    }
};

// The window manager already counts the window as active when OnActivate arrives. An activation
// that skipped its work for a window already active would leave the tools without a pane and the
// button disabled.
TEST_F(PaletteWindowTest, ActivationOfTheActiveWindowEnablesTheToolsOfItsPane)
{
    TElementLink<LenticularImage> link;
    LenticularImageWnd* window = Open(Document(link, 4));
    // The window manager makes a new window its active one at once; the window system reports
    // the activation later.
    m_app->GetWindowManager()->SetActiveDocWindow(window);
    ToolsControlsPanel* panel = m_app->GetToolPalette()->GetPanel();
    // The tool id leads to the control id, the control and at last the Qt widget. The cast gives
    // null if that widget is not a button, which the ASSERT catches before the pointer is used.
    auto* button = qobject_cast<QAbstractButton*>(
        VxWidgets::ControlWidget(m_app->GetToolPalette()->GetWinControlByID(
            panel->GetButtonControlID(MoveResizeTool::kToolID))));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled()) << "no pane yet: the move tool cannot work";
    window->OnActivate();
    EXPECT_TRUE(button->isEnabled()) << "the reported activation gives the tools the pane";
}

TEST_F(DocWindowTest, CursorFollowsSpaceBarAndAlt)
{
    TElementLink<LenticularImage> link;
    LenticularImageWnd* window = Open(Document(link, 4));
    window->OnActivate();
    ToolManager::GetInstance()->SetActiveTool(kSelect, false);
    const VxRect<long>& pane = window->GetPane()->GetPaneRect();
    const VxWidgets::Point inside{int(pane.left + 20), int(pane.top + 20)};
    // Ten pixels above the pane but still in the window: the layout test puts the top of the pane
    // at 26, which makes y 16 here, among the buttons.
    const VxWidgets::Point outside{int(pane.left + 5), int(pane.top - 10)};
    struct Case
    {
        VxWidgets::Point at;
        bool space;
        bool alt;
        std::vector<uint32_t> asked;
    };
    // The last column lists the tools asked for a cursor. Space borrows the hand and Alt the
    // arcball, and Alt wins when both are held. An empty list means that no tool was asked at all.
    const Case cases[] = {
        {inside, false, false, {kSelect}},
        {inside, true, false, {kHand}},
        {inside, false, true, {kArcball}},
        {inside, true, true, {kArcball}},
        // Outside the pane: the arrow, whatever is held.
        {outside, true, false, {}},
        {outside, false, true, {}},
    };
    for (const Case& c : cases) {
        VxWidgets::SetKeyDownForTesting(Qt::Key_Space, c.space);
        VxWidgets::SetKeyDownForTesting(Qt::Key_Alt, c.alt);
        // The record is emptied just before the call, so that cursors asked for by the activation,
        // the tool change or the row before do not count.
        m_cursors.clear();
        window->SetMouseCursor(c.at);
        EXPECT_EQ(m_cursors, c.asked)
            << "space " << c.space << " alt " << c.alt << " at " << c.at.x << "," << c.at.y;
    }
}

TEST_F(DocWindowTest, KeysUpdateTheCursorWithoutAMouseMove)
{
    TElementLink<LenticularImage> link;
    LenticularImageWnd* window = Open(Document(link, 4));
    window->OnActivate();
    ToolManager::GetInstance()->SetActiveTool(kSelect, false);
    const VxRect<long>& pane = window->GetPane()->GetPaneRect();
    const VxWidgets::Point inside{int(pane.left + 20), int(pane.top + 20)};
    const VxWidgets::Point global = VxWidgets::LocalToGlobal(window->GetWinRef(), inside);
    // The key events made below carry no position, so the handler has to find out by itself that
    // the pointer is over the pane. The real pointer is therefore moved there first.
    QCursor::setPos(global.x, global.y);
    if (QCursor::pos() != QPoint(global.x, global.y))
        GTEST_SKIP() << "this platform does not move the pointer";

    // Sends one key event to the window and returns only the cursors asked for during it. The
    // event says which key changed; whether a key counts as held is set separately with
    // SetKeyDownForTesting, and has to be set before the event is sent.
    auto key = [&](uint32_t kind, int qtKey, uint32_t modifiers, uint32_t text) {
        auto event = VxEvents::CreateEvent(VxWidgets::kEventClassKeyboard, kind);
        event->SetParameter(VxWidgets::kParamKeyCode, VxWidgets::kTypeUInt32, uint32_t(qtKey));
        event->SetParameter(VxWidgets::kParamKeyText, VxWidgets::kTypeUInt32, text);
        event->SetParameter(VxWidgets::kParamKeyModifiers, VxWidgets::kTypeUInt32, modifiers);
        m_cursors.clear();
        window->HandleKeyboardEvents(nullptr, event);
        return m_cursors;
    };
    using V = std::vector<uint32_t>;
    VxWidgets::SetKeyDownForTesting(Qt::Key_Alt, true);
    EXPECT_EQ(key(VxWidgets::kEventRawKeyDown, Qt::Key_Alt, Qt::AltModifier, 0), V{kArcball});
    VxWidgets::SetKeyDownForTesting(Qt::Key_Alt, false);
    EXPECT_EQ(key(VxWidgets::kEventRawKeyUp, Qt::Key_Alt, 0, 0), V{kSelect})
        << "releasing Alt gives the active tool's cursor back at once";
    VxWidgets::SetKeyDownForTesting(Qt::Key_Space, true);
    EXPECT_EQ(key(VxWidgets::kEventRawKeyDown, Qt::Key_Space, 0, ' '), V{kHand});
    // Space still counts as held here, yet pressing an unrelated key asks for no cursor.
    EXPECT_EQ(key(VxWidgets::kEventRawKeyDown, Qt::Key_A, 0, 'a'), V{}) << "other keys";
}

// Follows the list through opening, closing, Save As and Save All, reading the preferences file
// itself each time, so a list that was right only in memory would fail.
TEST_F(DocWindowTest, OpenDocumentsListOnDiskFollowsTheWindows)
{
    const fs::path a = m_root / "docs" / "a.ldoc";
    const fs::path b = m_root / "docs" / "b.ldoc";
    const fs::path moved = m_root / "docs" / "moved.ldoc";
    const fs::path prefs(Preferences::GetInstance().m_fileLocation.GetFullName());
    auto listed = [&] {
        // The names in the order the file lists them.
        const std::string text = FileText(prefs);
        // Each name is paired with the place where it is first found, and sorting the pairs by
        // place gives the order in the file. No name is the tail of another ("moved.ldoc" ends in
        // "d.ldoc"), so a plain search cannot take one for the other.
        std::vector<std::pair<size_t, std::string>> found;
        for (const char* name : {"a.ldoc", "b.ldoc", "moved.ldoc", "c.ldoc"})
            if (size_t at = text.find(name); at != std::string::npos)
                found.push_back({at, name});
        std::sort(found.begin(), found.end());
        std::vector<std::string> names;
        for (auto& f : found)
            names.push_back(f.second);
        return names;
    };
    using Names = std::vector<std::string>;

    TElementLink<LenticularImage> la, lb;
    LenticularImageWnd* wa = Open(Document(la, 4, a));
    EXPECT_EQ(listed(), Names{"a.ldoc"});
    LenticularImageWnd* wb = Open(Document(lb, 4, b));
    // The extra parentheses keep the comma inside the braces from being read as a separator
    // between macro arguments.
    EXPECT_EQ(listed(), (Names{"a.ldoc", "b.ldoc"}));
    ASSERT_TRUE(CloseBox(wa));
    EXPECT_EQ(listed(), Names{"b.ldoc"});

    // A change that leaves the list as it was (every undo and redo tells the windows of one)
    // does not write the file again: it is replaced whole when it is written.
    auto fileId = [&] {
        // Device and inode together identify the file itself, not its text. A new file put in the
        // place of the old one shows up as another pair even if both hold the same list.
        struct stat st = {};
        EXPECT_EQ(stat(prefs.c_str(), &st), 0);
        return std::make_pair(st.st_dev, st.st_ino);
    };
    const auto unchanged = fileId();
    m_app->GetWindowManager()->NotifyDocumentChanged(nullptr);
    EXPECT_EQ(fileId(), unchanged);
    EXPECT_EQ(listed(), Names{"b.ldoc"});

    lb.Get()->SetNeedsSave(true);
    // The Save As command names no window, so the one to save is made active first. The answer of
    // the save dialog is queued before the command runs.
    m_app->GetWindowManager()->SetActiveDocWindow(wb);
    m_dialogs->m_saveAs.push_back(FileLocation(moved.wstring()));
    m_app->SaveAsCmdCB(VxEvents::HICommand());
    EXPECT_EQ(listed(), Names{"moved.ldoc"});

    // Save All of a never-saved document lists it under the package it was saved to.
    TElementLink<LenticularImage> lc;
    LenticularImage* unsaved = Document(lc, 4);
    ASSERT_TRUE(unsaved->IsInTemporaryLocation());
    // The temporary name is taken before saving. The list has to hold it while the document is
    // open and unsaved, and must have lost it after Save All.
    const std::string scratch =
        VxCharConverter::TStringToString(unsaved->GetPackage().GetName(true));
    Open(unsaved);
    unsaved->SetNeedsSave(true);
    ASSERT_NE(FileText(prefs).find(scratch), std::string::npos);
    m_dialogs->m_saveAs.push_back(FileLocation((m_root / "docs" / "c.ldoc").wstring()));
    m_app->SaveAllCmdCB(VxEvents::HICommand());
    ASSERT_FALSE(unsaved->IsInTemporaryLocation());
    EXPECT_EQ(listed(), (Names{"moved.ldoc", "c.ldoc"}));
    EXPECT_EQ(FileText(prefs).find(scratch), std::string::npos);
}

TEST_F(DocWindowTest, CloseAsksOnlyOverUnsavedChanges)
{
    using A = YesNoCancelAnswer;
    // Each row scripts the answers to the question and to the save dialog, then gives what the
    // close must lead to. savedInPlace refers to the document's own package, so a document saved
    // under a chosen name does not count.
    struct Case
    {
        const char* name;
        bool modified;
        bool neverSaved;
        std::vector<A> answers;
        std::vector<FileLocation> saveAs;
        bool closes;
        size_t questions;
        bool savedInPlace;
        bool stillModified;
    };
    const fs::path chosen = m_root / "docs" / "chosen.ldoc";
    // "No" closes the window but leaves the document marked as modified, since nothing was saved.
    // "Yes" for a document never saved still depends on the save dialog: with no location queued
    // the dialog counts as cancelled, and the window stays open with its changes.
    const Case cases[] = {
        {"clean", false, false, {}, {}, true, 0, false, false},
        {"modified, Yes", true, false, {A::Yes}, {}, true, 1, true, false},
        {"modified, No", true, false, {A::No}, {}, true, 1, false, true},
        {"modified, Cancel", true, false, {A::Cancel}, {}, false, 1, false, true},
        {"never saved, Yes, save dialog cancelled",
         true,
         true,
         {A::Yes},
         {},
         false,
         1,
         false,
         true},
        {"never saved, Yes, saved",
         true,
         true,
         {A::Yes},
         {FileLocation(chosen.wstring())},
         true,
         1,
         false,
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_calls.clear();
        // assign replaces the whole queue, so an answer left unused by one row cannot reach the
        // next.
        m_dialogs->m_answers.assign(c.answers.begin(), c.answers.end());
        m_dialogs->m_saveAs.assign(c.saveAs.begin(), c.saveAs.end());
        // Each row gets a package name of its own (doc0, doc1 and so on), so files written for an
        // earlier row are not taken for a save in this one.
        const fs::path package = m_root / "docs" / ("doc" + std::to_string(n++) + ".ldoc");
        TElementLink<LenticularImage> link;
        LenticularImage* document = Document(link, 4, c.neverSaved ? fs::path() : package);
        LenticularImageWnd* window = Open(document);
        document->SetNeedsSave(c.modified);
        // SetNeedsSave marks the document; the window's own modified state is compared only after
        // a redraw.
        window->RedrawWindowRect(nullptr, nullptr);
        EXPECT_EQ(window->IsModified(), c.modified);
        const auto written = [&] { return fs::exists(package / "Contents" / "ElementData.xml"); };
        // Only a file that appears during the close counts as saved in place, so its presence is
        // noted beforehand.
        const bool before = written();

        EXPECT_EQ(CloseBox(window), c.closes);
        EXPECT_EQ(Calls("YesNoCancel").size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(Calls("YesNoCancel")[0].messageId, SAVE_CHANGES_TO_DOCUMENT_QUESTION);
        }
        if (!c.neverSaved) {
            EXPECT_EQ(written() && !before, c.savedInPlace);
        }
        EXPECT_EQ(document->GetNeedsSave(), c.stillModified);
        // The window is looked at again only if it stayed open; after a successful close the
        // pointer must not be used.
        if (!c.closes) {
            EXPECT_TRUE(window->IsModified());
            EXPECT_EQ(window->GetLenticularImage(), document) << "still showing it";
        }
    }
}

// Goes from view mode to model mode and back, since each switch has to undo what the other one
// set: the angle, the scroll bars, the context flag and the pair of buttons.
TEST_F(DocWindowTest, ModeCommandsSwitchPaneButtonsAndScrollBars)
{
    TElementLink<LenticularImage> link;
    LenticularImageWnd* window = Open(Document(link, 4));
    auto* pane = window->GetImagePane();
    VxWidgets::ControlRef model = window->GetWinControlByID(LenticularImageWnd::kModelButtonId);
    VxWidgets::ControlRef view = window->GetWinControlByID(LenticularImageWnd::kViewButtonId);
    VxWidgets::ControlRef hbar = window->GetWinControlByID(LenticularImageWnd::kHScrollId);
    VxWidgets::ControlRef vbar = window->GetWinControlByID(LenticularImageWnd::kVScrollId);
    ASSERT_TRUE(model && view && hbar && vbar);
    EXPECT_EQ(VxWidgets::GetControlValue(view), 1);
    EXPECT_EQ(VxWidgets::GetControlValue(model), 0);

    // The player is started so that the mode change has something to stop.
    window->StartPlaying();
    Run(window, "mOdc");
    EXPECT_FALSE(window->IsPlaying()) << "a mode change stops the player";
    EXPECT_EQ(pane->GetPaneMode(), 2);
    // Model mode turns the scene to -20 degrees; the switch back to view mode has to return it to
    // 0, as checked further down.
    EXPECT_DOUBLE_EQ(pane->GetYAngle(), -20.0);
    EXPECT_FALSE(VxWidgets::IsControlVisible(hbar));
    EXPECT_FALSE(VxWidgets::IsControlVisible(vbar));
    EXPECT_FALSE(pane->GetGLContext()->IsModeBitSet(ToolPane::kContextFlagViewMode));
    EXPECT_EQ(pane->GetCameraMovement(), 0.0);
    EXPECT_EQ(VxWidgets::GetControlValue(model), 1);
    EXPECT_EQ(VxWidgets::GetControlValue(view), 0);

    Run(window, "vIew");
    EXPECT_EQ(pane->GetPaneMode(), 1);
    EXPECT_DOUBLE_EQ(pane->GetYAngle(), 0.0);
    EXPECT_TRUE(VxWidgets::IsControlVisible(hbar));
    EXPECT_TRUE(pane->GetGLContext()->IsModeBitSet(ToolPane::kContextFlagViewMode));
    EXPECT_EQ(VxWidgets::GetControlValue(model), 0);
    EXPECT_EQ(VxWidgets::GetControlValue(view), 1);
}

TEST_F(DocWindowTest, ControlsFollowTheLayoutWhenResized)
{
    TElementLink<LenticularImage> link;
    LenticularImageWnd* window = Open(Document(link, 4));
    const int width = window->GetWindowWidth();
    const int height = window->GetWindowHeight(false);
    // The pane fills the window except for 26 pixels at the top and 15 at the right and bottom. A
    // window of 400 by 300 would give a pane from (0, 26) to (385, 285).
    const VxWidgets::Rect pane =
        VxWidgets::GetControlBounds(window->GetWinControlByID(LenticularImageWnd::kPaneId));
    EXPECT_EQ(pane.left, 0);
    EXPECT_EQ(pane.top, 26);
    EXPECT_EQ(pane.right, width - 15);
    EXPECT_EQ(pane.bottom, height - 15);
    const VxWidgets::Rect model =
        VxWidgets::GetControlBounds(window->GetWinControlByID(LenticularImageWnd::kModelButtonId));
    EXPECT_EQ(model.left, 26);
    EXPECT_EQ(model.right, 52);
    // Compares the rectangle the pane keeps for itself with the one taken from its content. Only
    // the widths are compared, not the positions.
    const VxRect<long>& paneRect = window->GetPane()->GetPaneRect();
    const VxWidgets::Rect content = window->GetPane()->GetPaneContentRect();
    EXPECT_EQ(paneRect.right - paneRect.left, content.right - content.left)
        << "the pane knows its size";
}

namespace {

// A 2D-to-3D object as the pick sees it: an object that holds sub-layers.
class Layered : public GraphicalObject, public DepthObjectOwner
{
public:
    // The pick depends on which object holds which, so these overrides return a fixed resolution
    // or do nothing.
    VxSize<double> GetImageResolution() const override { return VxSize<double>(72, 72); }
    void UpdateMultiLabelImage(const VxRect<long>*) override {}
    void UpdateDrawOrder() override {}
    void UpdateLayerBoundariesSegments() override {}
};

} // namespace

// The ids are tried in the order given. An id counts if its object is a 2D-to-3D object or lies in
// one, and the first that counts decides; the others are passed over. The pick needs only ids, so
// no window is opened.
TEST(DoubleClickPick, FirstHitInsideA2DTo3DObjectWins)
{
    Layered layered;
    GraphicalObject part;
    // Makes layered the holder of part, while flat has no container and so can never lead to a
    // result.
    part.SetContainer(&layered);
    GraphicalObject flat;
    Layered other;
    const unsigned long unknown = 0x7ffffff0;
    auto id = [](GraphicalObject& o) { return (unsigned long)o.GetGraphicalObjectID(); };
    struct Case
    {
        const char* name;
        std::vector<unsigned long> hits;
        GraphicalObject* found;
    };
    // In the fourth row flat is passed over and part leads to its holder, layered. In the fifth
    // both ids would count, but other comes first and wins over layered. In the last row neither 0
    // nor 0xffffffff may be taken for an object.
    const Case cases[] = {
        {"nothing hit", {}, nullptr},
        {"a flat object only", {id(flat)}, nullptr},
        {"an unknown id is skipped", {unknown, id(part)}, &layered},
        {"a part finds its holder", {id(flat), id(part)}, &layered},
        {"the object itself", {id(other), id(part)}, &other},
        {"out of range ids", {0, 0xffffffffUL}, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LenticularImagePane::Find2DTo3DObject(c.hits), c.found) << c.name;
    // Undoes the link made above, so part no longer points to layered when the local objects are
    // destroyed.
    part.SetContainer(nullptr);
}

namespace {

// A palette tool that looks at its pane whenever the palette asks whether it can be chosen.
class PaneReadingTool : public Tool
{
public:
    explicit PaneReadingTool(uint32_t id) { m_toolID = id; }
    // Reads through the pane pointer on purpose. A null pane simply gives false, but a pointer
    // left over from a deleted pane would be followed here, which is what the test below is after.
    bool CanBeActivated() override { return GetPane() && GetPane()->GetPaneRect().right > 0; }
    bool DoClick(const VxWidgets::Point&, VxPane*, bool) override { return false; }
    void NotifyChange() override {}
};

class DeletedWindowTest : public DocWindowTest
{
protected:
    static constexpr uint32_t kTool = FourCharCode("crsM");
    DeletedWindowTest()
    {
        // Adds the probing tool for one palette entry only and returns false for every other id.
        m_makeTool = [](const AppToolEntry& entry) {
            if (entry.id != kTool)
                return false;
            ToolManager::GetInstance()->AddTool(new PaneReadingTool(entry.id), false);
            return true;
        };
    }
};

} // namespace

TEST_F(DeletedWindowTest, AWindowDeletedWithoutClosingLeavesNoToolInItsGonePane)
{
    TElementLink<LenticularImage> link;
    LenticularImage* document = Document(link, 3);
    AddLayers(document, 1);
    LenticularImageWnd* window = Open(document);
    ASSERT_NE(window, nullptr);
    m_app->GetWindowManager()->SetActiveDocWindow(window);
    window->OnActivate();
    Tool* tool = ToolManager::GetInstance()->GetTool(kTool);
    // The tool must really hold the pane at this point; otherwise the null check at the end would
    // pass without showing anything.
    ASSERT_EQ(tool->GetPane(), window->GetImagePane());
    // Leaving the window manager refreshes the palette, which asks the tool about its pane.
    m_open.erase(std::find(m_open.begin(), m_open.end(), window));
    // The window has just been taken out of m_open, which must not keep a pointer to it. Deleting
    // it directly goes round the close box, so the destructor alone has to take the pane away from
    // the tools, and has to do it before the palette asks them again.
    delete window;
    EXPECT_EQ(tool->GetPane(), nullptr);
}

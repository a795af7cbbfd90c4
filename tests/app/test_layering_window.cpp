// The layering window: how it opens from the document window, its modes, the enabling of its
// Layer-menu commands, showing and hiding sub-layers, inpainting through the layer's task, and
// closing with its layer or its document window.

#include "LayeringWindowSupport.h"

#include "depth/DepthTasks.h"
#include "foundation/ProgressDisplay.h"
#include "foundation/VxMessageIds.h"
#include "foundation/VxThread.h"
#include "platform/widgets/VxWindows.h"
#include "ui/DialogTestSupport.h"
#include "rendering/VxOpenGLContext.h"

#include <QAbstractButton>
#include <QMenu>
#include <QMenuBar>

#include <map>

using namespace apptest;

namespace {

std::string Code(uint32_t id)
{
    return {char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
}

// The enabled state of each menu item with a command, after the bar's enabling ran.
std::map<std::string, bool> Enabling()
{
    auto& bar = VxWidgets::MenuBar::Instance();
    bar.UpdateEnabling();
    std::map<std::string, bool> states;
    for (VxWidgets::Menu* menu : bar.GetMenus()) {
        menu->UpdateEnabling();
        for (uint16_t i = 1; i <= menu->CountItems(); ++i)
            if (uint32_t command = menu->GetItemCommand(i); command && !menu->IsItemSeparator(i))
                states[Code(command)] = menu->IsItemEnabled(i);
    }
    return states;
}

tstring ItemText(const char (&code)[5])
{
    uint16_t item = 0;
    VxWidgets::Menu* menu =
        VxWidgets::MenuBar::Instance().FindMenuWithCommand(VxEvents::FourCharCode(code), &item);
    return menu ? menu->GetItemText(item) : tstring();
}

bool Shown(MacWindow* window, int32_t id)
{
    VxWidgets::ControlRef control = window->GetWinControlByID(id);
    return control && VxWidgets::IsControlVisible(control);
}

int32_t Value(MacWindow* window, int32_t id)
{
    VxWidgets::ControlRef control = window->GetWinControlByID(id);
    return control ? VxWidgets::GetControlValue(control) : -1;
}

// Waits for the worker as the progress window would.
class WaitingDisplay : public ProgressDisplay
{
public:
    void StartDisplay(bool, bool) override {}
    void EndDisplay() override {}
    void UpdateDisplay() override {}
    void RunModalInternal(VxThread& thread) override { thread.WaitForEnd(); }
};

} // namespace

TEST_F(LayeringTest, OpensFromTheDocumentWindowInSeparationModeLaidOutByItsList)
{
    MattingWindow* window = OpenLayering();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetDocument(), static_cast<VxDocument*>(m_object));
    EXPECT_EQ(window->GetLenticularImage(), m_document);
    EXPECT_EQ(window->GetSavedDocument(), m_document);
    EXPECT_TRUE(window->IsLayeringWindow());
    EXPECT_EQ(m_app->GetWindowManager()->GetActiveDocWindow(), window);
    EXPECT_EQ(window->GetWindowTitle(), m_object->GraphicalObject::GetName() + L" (in " +
                                            m_document->Element::GetName() + L")");
    EXPECT_EQ(window->GetPaneMode(), TwoD2ThreeDPane::kSeparationMode);
    EXPECT_EQ(ToolManager::GetInstance()->GetActiveTool(), long(kSeparationTool));
    EXPECT_EQ(Value(window, MattingWindow::kSeparationButtonId), 1);
    EXPECT_EQ(Value(window, MattingWindow::kDepthButtonId), 0);
    EXPECT_TRUE(Shown(window, MattingWindow::kHScrollId));
    EXPECT_TRUE(Shown(window, MattingWindow::kVScrollId));
    EXPECT_EQ(window->GetWindowMinSize().x, 65);
    for (int32_t id : {MattingWindow::kSeparationButtonId, MattingWindow::kDepthButtonId})
        EXPECT_TRUE(VxWidgets::HasControlIcon(window->GetWinControlByID(id))) << id;

    // Asking again brings the same window back.
    m_docWindow->OpenLayeringWindow();
    EXPECT_EQ(Layering(), window);

    const int w = window->GetWindowBounds(VxWidgets::kWindowContentRgn).Width();
    const int h = window->GetWindowHeight(false);
    struct Place
    {
        int32_t id;
        VxWidgets::Rect expected;
    };
    const Place places[] = {
        {MattingWindow::kSeparationButtonId, {0, 0, 26, 26}},
        {MattingWindow::kDepthButtonId, {26, 0, 52, 26}},
        {MattingWindow::kPaneId, {0, 26, w - 15, h - 38}},
        {MattingWindow::kVScrollId, {w - 15, 26, w, h - 38}},
        {MattingWindow::kHScrollId, {0, h - 38, w - 15, h - 23}},
        {MattingWindow::kDoneButtonId, {w - 80, h - 21, w - 20, h - 5}},
    };
    for (const Place& p : places) {
        const VxWidgets::Rect r = VxWidgets::GetControlBounds(window->GetWinControlByID(p.id));
        EXPECT_EQ(r.left, p.expected.left) << p.id;
        EXPECT_EQ(r.top, p.expected.top) << p.id;
        EXPECT_EQ(r.right, p.expected.right) << p.id;
        EXPECT_EQ(r.bottom, p.expected.bottom) << p.id;
    }
    EXPECT_EQ(
        VxWidgets::GetControlCommandID(window->GetWinControlByID(MattingWindow::kDoneButtonId)),
        MattingWindow::kCmdDone);
}

TEST_F(LayeringTest, DocumentAndLayeringWindowsCarryTheMenuBar)
{
    // The menu window hides while they are open: the bar, and with it every key equivalent,
    // must be in them.
    MattingWindow* layering = OpenLayering();
    ASSERT_NE(layering, nullptr);
    QStringList expected;
    for (VxWidgets::Menu* menu : VxWidgets::MenuBar::Instance().GetMenus())
        expected << menu->GetQMenu()->title();
    ASSERT_FALSE(expected.isEmpty());
    for (VxOpenGLPaneWnd* window :
         {static_cast<VxOpenGLPaneWnd*>(m_docWindow), static_cast<VxOpenGLPaneWnd*>(layering)}) {
        QWidget* widget = VxWidgets::WindowWidget(window->GetWinRef());
        ASSERT_NE(widget, nullptr);
        auto* bar = widget->findChild<QMenuBar*>();
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(bar->isVisibleTo(widget));
        QStringList titles;
        for (QAction* action : bar->actions())
            titles << action->text();
        EXPECT_EQ(titles, expected);
    }
}

TEST_F(LayeringTest, ModesSetFlagsScrollBarsRotationAndTool)
{
    MattingWindow* window = OpenLayering();
    ASSERT_NE(window, nullptr);
    TwoD2ThreeDPane* pane = window->GetLayeringPane();
    VxOpenGLContext* context = pane->GetGLContext();
    struct Step
    {
        const char* name;
        char code[5];
        bool toolAllowed;
        int mode;
        bool scrollBars;
        double angle;
        uint32_t tool;
    };
    const Step steps[] = {
        {"to depth", "vuDF", true, 4, false, -20.0, kDepthTool},
        {"back to separation", "vuMT", true, 3, true, 0.0, kSeparationTool},
        {"depth tool refused", "vuDF", false, 4, false, -20.0, kHand},
    };
    for (const Step& s : steps) {
        m_toolsAllowed = s.toolAllowed;
        window->ProcessCommand(Command(*reinterpret_cast<const char(*)[5]>(s.code)));
        window->RedrawWindowRect(nullptr, nullptr);
        EXPECT_EQ(window->GetPaneMode(), s.mode) << s.name;
        EXPECT_EQ(Shown(window, MattingWindow::kHScrollId), s.scrollBars) << s.name;
        EXPECT_EQ(Shown(window, MattingWindow::kVScrollId), s.scrollBars) << s.name;
        EXPECT_DOUBLE_EQ(pane->GetYAngle(), s.angle) << s.name;
        EXPECT_EQ(ToolManager::GetInstance()->GetActiveTool(), long(s.tool)) << s.name;
        const bool separation = s.mode == 3;
        EXPECT_EQ(context->IsModeBitSet(1), !separation) << s.name;
        EXPECT_EQ(context->IsModeBitSet(16), separation) << s.name;
        EXPECT_EQ(context->IsModeBitSet(32), !separation) << s.name;
        EXPECT_EQ(Value(window, MattingWindow::kSeparationButtonId), separation ? 1 : 0) << s.name;
        EXPECT_EQ(Value(window, MattingWindow::kDepthButtonId), separation ? 0 : 1) << s.name;
        EXPECT_EQ(window->GetDefaultTool(), long(separation ? kSeparationTool : kDepthTool));
    }

    // The mode already shown: the player goes on, the user's turn and the tool stay.
    m_toolsAllowed = true;
    pane->SetCurYAngle(35.0);
    ToolManager::GetInstance()->SetActiveTool(long(kSelect), false);
    window->StartPlaying();
    Run(window, "vuDF");
    EXPECT_TRUE(window->IsPlaying());
    EXPECT_DOUBLE_EQ(pane->GetYAngle(), 35.0);
    EXPECT_EQ(ToolManager::GetInstance()->GetActiveTool(), long(kSelect));
    Run(window, "vuMT");
    EXPECT_FALSE(window->IsPlaying()) << "a real change stops the player";
}

TEST_F(LayeringTest, EnablingOfZoomAreaSubLayerAndUndoCommands)
{
    MattingWindow* window = OpenLayering();
    ASSERT_NE(window, nullptr);
    const std::vector<std::string> area = {"dslC", "iNvS", "xPdS", "cTtS"};
    const std::vector<std::string> subLayer = {"dSMf", "dIPa", "dIPg", "dIPe", "dIPl"};

    auto none = Enabling();
    for (const char* code : {"zooI", "zooO", "zooF", "zooT", "sHLb", "shAS", "sTAl", "pref"})
        EXPECT_TRUE(none[code]) << code;
    for (const std::string& code : area)
        EXPECT_FALSE(none[code]) << "no pixel selection: " << code;
    for (const std::string& code : subLayer)
        EXPECT_FALSE(none[code]) << "no sub-layer selected: " << code;
    EXPECT_EQ(ItemText("shAS"), L"Show/Hide All Sub-Layers");
    // The undo item names the step made in the document window: adding the layer.
    EXPECT_TRUE(none["undo"]);
    EXPECT_EQ(ItemText("undo"), m_document->GetUndoActionString());
    EXPECT_FALSE(none["redo"]);

    Run(window, "sTAl");
    auto all = Enabling();
    for (const std::string& code : area)
        EXPECT_TRUE(all[code]) << "after Select All: " << code;
    Run(window, "dslC");
    EXPECT_EQ(m_object->GetSelectionMask(false), nullptr) << "a mask of nothing is dropped";
    auto cleared = Enabling();
    for (const std::string& code : area)
        EXPECT_FALSE(cleared[code]) << "after Deselect: " << code;

    m_object->AddToSelection(m_object->GetGraphicalObject(1));
    auto selected = Enabling();
    for (const std::string& code : subLayer)
        EXPECT_TRUE(selected[code]) << "a sub-layer selected: " << code;

    // In the document window true size stays off; here it is on.
    m_app->GetWindowManager()->SetActiveDocWindow(m_docWindow);
    EXPECT_FALSE(Enabling()["zooT"]);
}

TEST_F(LayeringTest, SelectAllDeselectAndInvertTheMask)
{
    MattingWindow* window = OpenLayering();
    ASSERT_NE(window, nullptr);
    auto count = [this](unsigned char value) {
        boost::shared_ptr<VxImage> mask = m_object->GetSelectionMask(false);
        int n = 0;
        for (int y = 0; mask && y < mask->GetHeight(); ++y)
            for (int x = 0; x < mask->GetWidth(); ++x)
                n += mask->GetRow(y)[x] == value ? 1 : 0;
        return n;
    };
    Run(window, "iNvS");
    EXPECT_EQ(count(255), kW * kH) << "inverting no selection selects everything";
    Run(window, "iNvS");
    EXPECT_EQ(m_object->GetSelectionMask(false), nullptr);

    // A partial selection turns around byte by byte.
    boost::shared_ptr<VxImage> mask = m_object->GetSelectionMask(true);
    mask->Clear(0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 8; ++x)
            mask->GetRow(y)[x] = 200;
    m_object->SetSelectionMask(mask);
    Run(window, "iNvS");
    EXPECT_EQ(count(55), 80);
    EXPECT_EQ(count(255), kW * kH - 80);
    Run(window, "sTAl");
    EXPECT_EQ(count(255), kW * kH);
    EXPECT_FALSE(m_document->GetNeedsSave()) << "pixel selections are not stored edits";
}

// Expand and contract reach the layer's mask through their dialog: OK takes the size shown
// (1), Cancel changes nothing.
TEST_F(LayeringTest, ExpandAndContractRunTheirDialogOnTheLayersMask)
{
    MattingWindow* window = OpenLayering();
    ASSERT_NE(window, nullptr);
    boost::shared_ptr<VxImage> mask = m_object->GetSelectionMask(true);
    mask->Clear(0);
    for (int y = 10; y < 14; ++y)
        for (int x = 10; x < 14; ++x)
            mask->GetRow(y)[x] = 255;
    m_object->SetSelectionMask(mask);
    auto selected = [this] {
        boost::shared_ptr<VxImage> m = m_object->GetSelectionMask(false);
        int n = 0;
        for (int y = 0; m && y < m->GetHeight(); ++y)
            for (int x = 0; x < m->GetWidth(); ++x)
                n += m->GetRow(y)[x] == 255 ? 1 : 0;
        return n;
    };
    // The dialog is modal to the layering window only: it is found by its title, and its
    // button pressed as the user would.
    auto pressOnNextDialog = [](const QString& button) {
        vxtest::WhenDialogOpens([button] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (!widget->isVisible() || !widget->windowTitle().startsWith("Modify Selection"))
                    continue;
                for (QAbstractButton* b : widget->findChildren<QAbstractButton*>())
                    if (b->text() == button) {
                        b->click();
                        return true;
                    }
            }
            return false;
        });
    };
    pressOnNextDialog("Cancel");
    Run(window, "xPdS");
    EXPECT_EQ(selected(), 16);
    pressOnNextDialog("OK");
    Run(window, "xPdS");
    EXPECT_EQ(selected(), 36);
    pressOnNextDialog("OK");
    Run(window, "cTtS");
    EXPECT_EQ(selected(), 16);
}

TEST_F(LayeringTest, ShowHideAllSubLayersAndBoundaries)
{
    MattingWindow* window = OpenLayering();
    ASSERT_NE(window, nullptr);
    struct Notices : Observer
    {
        void ObservableUpdated(Observable*, UpdateHint* hint) override
        {
            if (hint->m_subType == UpdateHint::kVisibilitySubType)
                ++visibility;
        }
        int visibility = 0;
    } notices;
    notices.AddObserverToObservable(m_document);
    const bool couldUndo = m_document->CanUndo();
    const tstring undoText = m_document->GetUndoActionString();
    auto visible = [this](int i) { return m_object->GetGraphicalObject(i)->m_visible; };

    struct Step
    {
        const char* name;
        bool before0, before1;
        bool after;
    };
    // Mixed visibility flips the shared choice, which starts as shown: the first mixed use
    // hides all; all equal turns them all around.
    const Step steps[] = {
        {"mixed, first use", true, false, false},
        {"all hidden", false, false, true},
        {"all shown", true, true, false},
        {"mixed again", false, true, true},
    };
    int expectedNotices = 0;
    for (const Step& s : steps) {
        m_object->GetGraphicalObject(0)->m_visible = s.before0;
        m_object->GetGraphicalObject(1)->m_visible = s.before1;
        m_document->SetNeedsSave(false);
        Run(window, "shAS");
        EXPECT_EQ(visible(0), s.after) << s.name;
        EXPECT_EQ(visible(1), s.after) << s.name;
        EXPECT_TRUE(m_document->GetNeedsSave()) << s.name << ": closing must not lose it";
        EXPECT_EQ(notices.visibility, ++expectedNotices) << s.name;
    }
    EXPECT_EQ(m_document->CanUndo(), couldUndo) << "not undoable";
    EXPECT_EQ(m_document->GetUndoActionString(), undoText);
    notices.RemoveObserverFromObservable(m_document);

    EXPECT_TRUE(m_object->m_showBoundaries);
    Run(window, "sHLb");
    EXPECT_FALSE(m_object->m_showBoundaries);
    Run(window, "sHLb");
    EXPECT_TRUE(m_object->m_showBoundaries);
}

TEST_F(LayeringTest, InpaintingCommandsRunTheLayersTaskAsOneUndoableStep)
{
    MattingWindow* window = OpenLayering();
    ASSERT_NE(window, nullptr);
    ProgressDisplay::ms_curDisplay = std::make_shared<WaitingDisplay>();
    std::vector<int> filled;
    DepthTaskHooks::ms_beforeFill = [&filled](int index) { filled.push_back(index); };
    // The red half in front, well apart in depth: the views from the side uncover a band of
    // the blue half behind it, which the fills take; the front, hidden nowhere, is left.
    m_document->SetDimensions(10, 8, 2);
    m_document->SetNumberOfViews(12);
    SetDepth(m_object, 0, 0.5f);
    SetDepth(m_object, 1, -0.5f);

    struct Case
    {
        char code[5];
        int selected;
        std::vector<int> expected;
        // Whether the fill changes pixels: a fill that gives what the layer already holds
        // records nothing.
        bool changes;
    };
    // Holes and edges work on the selected sub-layer only; the two whole-layer fills on every
    // one. The edges come after a hole fill, which carries the blue half under the red one:
    // only then does its edge lie in a hidden band. Once the first fill has filled the back
    // sub-layer, the later ones find it as they would leave it.
    const Case cases[] = {
        {"dIPa", 1, {1}, true},  {"dIPa", 0, {}, false}, {"dIPl", 0, {1}, false},
        {"dIPe", 0, {1}, false}, {"dIPg", 0, {}, false}, {"dIPg", 1, {1}, false},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.code, 4) + " " + std::to_string(c.selected);
        m_object->ClearSelection();
        m_object->AddToSelection(m_object->GetGraphicalObject(c.selected));
        const Action* top = m_document->GetTopAction();
        const size_t notices = Calls("OK").size();
        filled.clear();
        Send(window, *reinterpret_cast<const char(*)[5]>(c.code));
        std::vector<int> sorted = filled;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        EXPECT_EQ(sorted, c.expected) << name;
        EXPECT_EQ(m_document->GetActionStack().GetOpenMarkCount(), 0) << name;
        if (c.changes) {
            EXPECT_EQ(m_document->GetUndoActionString(), L"Undo Image Completion") << name;
            // One step: a single undo gives back the stack as it was, and redo the fill.
            const Action* filledTop = m_document->GetTopAction();
            m_document->Undo();
            EXPECT_EQ(m_document->GetTopAction(), top) << name;
            m_document->Redo();
            EXPECT_EQ(m_document->GetTopAction(), filledTop) << name;
        } else {
            EXPECT_EQ(m_document->GetTopAction(), top) << name;
        }
        // A fill with nothing hidden to take tells the user so; one that fills says nothing.
        const std::vector<DialogCall> shown = Calls("OK");
        ASSERT_EQ(shown.size(), notices + (c.expected.empty() ? 1 : 0)) << name;
        if (c.expected.empty()) {
            EXPECT_EQ(shown.back().messageId, NOTHING_HIDDEN_TO_FILL_MSG) << name;
        }
    }
    EXPECT_TRUE(Calls("Exception").empty());

    // A failing fill is shown to the user and leaves no group open and no new step.
    const tstring before = m_document->GetUndoActionString();
    const int32_t actions = m_document->GetActionStack().GetNumberOfActions();
    DepthTaskHooks::ms_beforeFill = [](int) { throw ErrorException(VX_LOC, LOGICAL_ERROR); };
    Send(window, "dIPe");
    EXPECT_EQ(Calls("Exception").size(), 1u);
    EXPECT_EQ(m_document->GetActionStack().GetOpenMarkCount(), 0);
    EXPECT_EQ(m_document->GetActionStack().GetNumberOfActions(), actions);
    EXPECT_EQ(m_document->GetUndoActionString(), before);

    DepthTaskHooks::ms_beforeFill = nullptr;
    ProgressDisplay::ms_curDisplay.reset();
}

TEST_F(LayeringTest, ClosesWithItsLayerOrItsDocumentWindowOrDone)
{
    struct Case
    {
        const char* name;
        std::function<void()> act;
        bool closes;
    };
    const Case cases[] = {
        {"another layer removed",
         [this] {
             AddLayers(m_document, 1);
             VxLayer* other = nullptr;
             for (int i = 0; i < m_document->GetNumberOfGraphicalObjects(); ++i)
                 if (auto* layer = dynamic_cast<VxLayer*>(m_document->GetGraphicalObject(i)))
                     if (layer != LayerOf(m_object))
                         other = layer;
             ASSERT_NE(other, nullptr);
             m_document->ClearSelection();
             m_document->AddToSelection(other);
             Run(m_docWindow, "clea");
         },
         false},
        {"its layer removed",
         [this] {
             m_document->ClearSelection();
             m_document->AddToSelection(LayerOf(m_object));
             Run(m_docWindow, "clea");
         },
         true},
        {"the document window closed",
         [this] {
             m_document->SetNeedsSave(false);
             ASSERT_TRUE(CloseBox(m_docWindow));
         },
         true},
        {"Done", [this] { Run(Layering(), "dONe"); }, true},
    };
    for (const Case& c : cases) {
        MattingWindow* window = OpenLayering();
        ASSERT_NE(window, nullptr) << c.name;
        m_object->AddToSelection(m_object->GetGraphicalObject(0));
        c.act();
        VxEvents::RunEventLoopFor(0.01);
        WindowManager* manager = m_app->GetWindowManager();
        bool listed = false;
        for (auto it = manager->GetDocWindowIterator(); it != manager->GetDocWindowIteratorEnd();
             ++it)
            listed = listed || *it == window;
        EXPECT_EQ(!listed, c.closes) << c.name;
        // Closing drops the sub-layer selection; removing layers empties it too, as the
        // selected sub-layers go with them.
        VxCubeSelection* selection = m_object->GetSelection();
        EXPECT_EQ(selection ? selection->GetNumberOfGraphicalObjects() : 0, 0) << c.name;
        // The next case starts over with a new document and windows.
        if (listed)
            delete window;
        VxEvents::RunEventLoopFor(0.01);
        if (std::find(m_open.begin(), m_open.end(), m_docWindow) != m_open.end()) {
            m_open.erase(std::find(m_open.begin(), m_open.end(), m_docWindow));
            delete m_docWindow;
        }
        VxEvents::RunEventLoopFor(0.01);
        m_link = TElementLink<LenticularImage>();
    }
}

// The timeline's button strip, its contextual menu and the commands that change the order of
// layers: rows dropped on rows, duplicate and sort by depth, each one undoable step.

#include "AppTestSupport.h"
#include "PlayingWindow.h"
#include "TimelineFixture.h"

#include "app/LayersListControlsPanel.h"
#include "app/TimelineDrag.h"
#include "app/TimelineList.h"
#include "app/TimelineWnd.h"
#include "foundation/CallbackFunctors.h"
#include "foundation/VxMessageIds.h"
#include "platform/widgets/VxListView.h"
#include "platform/widgets/VxMenus.h"

#include <QAbstractButton>
#include <QToolButton>
#include <QTreeView>

#include <memory>

using namespace apptest;
using namespace timelinetest;

namespace {

// Drives one timeline window against a ten-view document and checks the outcome in the document's
// order, its undo history, the list's rows and the controls. A test adds its layers first, then
// calls Show, which makes a document window active and refreshes the timeline, and after that
// presses buttons, sends commands or drops rows. A selection made directly on the document reaches
// the buttons through a refresh, which Select includes. Commands are four-character codes; the
// array reference of five takes four characters plus the terminator, so a literal of another
// length does not compile.
constexpr uint32_t Code(const char (&c)[5])
{
    return VxEvents::FourCharCode(c);
}

// The submenus of the menu bar's description that hold the insert and the effect commands.
constexpr int16_t kInsertLayerMenu = 140;
constexpr int16_t kEffectsMenu = 141;

class TimelineCommandsTest : public RunningAppTest
{
protected:
    void SetUp() override
    {
        RunningAppTest::SetUp();
        m_window = new TimelineWnd(); // the window manager owns it from Create on
        m_window->Create();
        m_doc = NewDocument(m_link);
        m_doc->SetDimensions(8, 6, 2);
        // Ten views, so the segments the tests add from 0 to 9 span the whole document.
        m_doc->SetNumberOfViews(10);
    }
    void TearDown() override
    {
        // The order matters: the document windows go first, the timeline is then refreshed without
        // them while the document is still linked, and the link is released last.
        m_windows.clear();
        m_window->Data2WindowControls();
        m_link.UnLink();
        RunningAppTest::TearDown();
    }

    // The document shown in a document window, without drawing the timeline.
    void Show()
    {
        auto window = std::make_unique<PlayingWindow>(m_doc);
        window->Create();
        // Taken before the move below, which leaves the local pointer empty; m_windows owns the
        // window from then on.
        m_shown = window.get();
        m_windows.push_back(std::move(window));
        // Has to come before the refresh, which returns false while no document window is active.
        // A failed assertion here leaves Show only, not the test that called it.
        m_app->GetWindowManager()->SetActiveDocWindow(m_shown);
        ASSERT_TRUE(m_window->Data2WindowControls());
    }

    // Joins the names in the document's object order, index 0 first, so layers with one-letter
    // names read as a string: "ACDB" means B has index 3.
    std::wstring Order() const
    {
        std::wstring names;
        for (int i = 0; i < m_doc->GetNumberOfGraphicalObjects(); ++i)
            names += m_doc->GetGraphicalObject(i)->GetName();
        return names;
    }

    // Looks the layer up by its present position, so the same index can give another layer after a
    // drop or a sort. Null if the object there is not a layer.
    VxLayer* Layer(int index) const
    {
        return dynamic_cast<VxLayer*>(m_doc->GetGraphicalObject(index));
    }

    // Replaces the selection rather than adding to it, then refreshes the timeline so that its
    // controls take the new state. An empty list clears the selection.
    void Select(std::initializer_list<GraphicalObject*> objects)
    {
        m_doc->ClearSelection();
        for (GraphicalObject* object : objects)
            m_doc->AddToSelection(object);
        m_window->Data2WindowControls();
    }

    // Hands the command straight to the timeline window, without a button press, so a disabled
    // button does not stop it.
    VxEvents::OSStatus Send(uint32_t command)
    {
        VxEvents::HICommand hi;
        hi.commandID = command;
        return m_window->ProcessCommand(hi);
    }

    // Takes the id of the strip itself, kButtonPanelID, or of one of its buttons, which follow it
    // from + 1 to + 6.
    bool ButtonEnabled(int32_t id)
    {
        return VxWidgets::IsControlEnabled(m_window->GetWinControlByID(id));
    }

    TimelineWnd* m_window = nullptr;
    TElementLink<LenticularImage> m_link;
    LenticularImage* m_doc = nullptr;
    // Borrowed from m_windows: null until Show, and not to be used once TearDown has cleared that
    // list.
    PlayingWindow* m_shown = nullptr;
};

TEST_F(TimelineCommandsTest, SixButtonsStandTwentyFivePixelsApartUnderTheList)
{
    const VxWidgets::Rect strip =
        VxWidgets::GetControlBounds(m_window->GetWinControlByID(TimelineWnd::kButtonPanelID));
    EXPECT_EQ(strip.left, 0);
    EXPECT_EQ(strip.bottom, m_window->GetWindowHeight(false));
    struct Case
    {
        // Zero for the two buttons that open a pop-up menu instead of sending a command.
        uint32_t command;
        int32_t help;
        int16_t popUpCopies; // the id of the menu copied
    };
    // In the order of the buttons from left to right: the index plus one is both the button's
    // place in the panel and its offset from kButtonPanelID. Edit, at index 2, has offset 3 and
    // starts 50 pixels from the strip's left edge.
    const Case cases[] = {
        {0, ADD_LAYER_STR, kInsertLayerMenu}, {Code("clea"), REMOVE_STR, 0},
        {Code("edOj"), EDIT_LAYER_STR, 0},    {Code("dupO"), DUPLICATE_STR, 0},
        {0, ASSIGN_EFFECT_STR, kEffectsMenu}, {Code("sObd"), SORT_BY_DEPTH_STR, 0},
    };
    LayersListControlsPanel* panel = m_window->GetControlsPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetNumButtons(), 6);
    for (int32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i + 1);
        VxWidgets::ControlRef button =
            m_window->GetWinControlByID(TimelineWnd::kButtonPanelID + i + 1);
        ASSERT_NE(button, nullptr);
        const VxWidgets::Rect r = VxWidgets::GetControlBounds(button);
        EXPECT_EQ(r.left, strip.left + 25 * i);
        EXPECT_EQ(r.top, strip.top);
        EXPECT_EQ(r.Width(), 20);
        EXPECT_EQ(r.Height(), 20);
        EXPECT_EQ(VxWidgets::GetControlCommandID(button), cases[i].command);
        EXPECT_EQ(VxWidgets::GetControlHelpText(button), loadLocalizedString(cases[i].help));
        VxWidgets::Menu* popUp = panel->GetPopUpMenu(i + 1);
        // A button that sends a command must have no pop-up; the menu checks below are for the
        // other two.
        if (!cases[i].popUpCopies) {
            EXPECT_EQ(popUp, nullptr);
            continue;
        }
        ASSERT_NE(popUp, nullptr);
        auto* tool = qobject_cast<QToolButton*>(VxWidgets::ControlWidget(button));
        ASSERT_NE(tool, nullptr);
        EXPECT_EQ(tool->menu(), popUp->GetQMenu()) << "the press opens the pop-up";
        EXPECT_EQ(tool->popupMode(), QToolButton::InstantPopup);
        const VxWidgets::Menu* source =
            VxWidgets::MenuBar::Instance().GetMenu(cases[i].popUpCopies);
        ASSERT_NE(source, nullptr);
        // Fatal, because the loop uses the same item numbers in both menus. Items count from 1.
        ASSERT_EQ(popUp->CountItems(), source->CountItems());
        for (uint16_t k = 1; k <= source->CountItems(); ++k) {
            EXPECT_EQ(popUp->GetItemCommand(k), source->GetItemCommand(k));
            EXPECT_EQ(popUp->GetItemText(k), source->GetItemText(k));
        }
    }
}

TEST_F(TimelineCommandsTest, StripFollowsTheDocumentAndEditsOnlyASingleDepthLayer)
{
    // Show has not run yet, so there is no document to follow: the refresh reports false and the
    // whole strip is disabled.
    EXPECT_FALSE(m_window->Data2WindowControls());
    EXPECT_FALSE(ButtonEnabled(TimelineWnd::kButtonPanelID));

    VxLayer* flat = AddLayer(*m_doc, L"Flat");
    AddSegment(flat, 0, 9);
    VxLayer* depth = AddLayer(*m_doc, L"Depth");
    // The DepthPicture in its segment is what sets this layer apart from the flat one.
    AddSegment(depth, 0, 9, new DepthPicture());
    Show();
    EXPECT_TRUE(ButtonEnabled(TimelineWnd::kButtonPanelID));
    const int32_t edit = TimelineWnd::kButtonPanelID + 3;
    struct Case
    {
        const char* what;
        std::vector<GraphicalObject*> selected;
        bool enabled;
    };
    const Case cases[] = {
        {"nothing selected", {}, false},
        {"a flat layer", {flat}, false},
        {"a 2D-to-3D layer", {depth}, true},
        {"both", {flat, depth}, false},
    };
    for (const Case& c : cases) {
        // Selected by hand because Select takes an initializer list, not a vector. Clearing first
        // keeps the cases independent of each other.
        m_doc->ClearSelection();
        for (GraphicalObject* object : c.selected)
            m_doc->AddToSelection(object);
        m_window->Data2WindowControls();
        EXPECT_EQ(ButtonEnabled(edit), c.enabled) << c.what;
    }
}

// Counts the commands a document window is sent.
class CountingCommand : public ProcessCommandBaseFunctor
{
public:
    explicit CountingCommand(int* count) : m_count(count) {}
    VxEvents::OSStatus operator()(VxEvents::HICommand) override
    {
        ++*m_count;
        return VxEvents::kNoErr;
    }
    // Points to a counter in the test's own frame, which must outlive every command sent to this
    // functor.
    int* m_count;
};

TEST_F(TimelineCommandsTest, RemoveAndEditButtonsReachTheDocumentWindow)
{
    VxLayer* depth = AddLayer(*m_doc, L"Depth");
    AddSegment(depth, 0, 9, new DepthPicture());
    Show();
    // Needed before the presses: the edit button is enabled only for a single 2D-to-3D layer, and
    // click() does nothing on a disabled button.
    Select({depth});
    int removed = 0;
    int edited = 0;
    // Registered on the document window, not on the timeline, so a count of one shows that the
    // press was passed on, and just once.
    m_shown->RegisterCommand(Code("clea"), new CountingCommand(&removed), nullptr);
    m_shown->RegisterCommand(Code("edOj"), new CountingCommand(&edited), nullptr);
    auto press = [this](int32_t id) {
        auto* button = qobject_cast<QAbstractButton*>(
            VxWidgets::ControlWidget(m_window->GetWinControlByID(id)));
        ASSERT_NE(button, nullptr);
        button->click();
    };
    press(TimelineWnd::kButtonPanelID + 2);
    press(TimelineWnd::kButtonPanelID + 3);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(edited, 1);
}

TEST_F(TimelineCommandsTest, DroppedRowTakesThePlaceOfTheRowItLandsOn)
{
    for (const wchar_t* name : {L"A", L"B", L"C", L"D"})
        AddSegment(AddLayer(*m_doc, name), 0, 9);
    VxEffect* fade = AddEffect(Layer(3), new VxOpacityEffect(), L"Fade");
    Show();
    auto drop = [this](VxLayer* dragged, GraphicalObject* target, bool fromThisList = true) {
        const TimelineDrag::Payload payload = TimelineDrag::MakePayload(dragged);
        return m_window->ReceiveDrag(&payload, fromThisList, target);
    };
    struct Case
    {
        int dragged;
        int target;
        const wchar_t* order;
    };
    // The dragged row ends at the index its target had. B (1) dropped on D (3) leaves A, C, D and
    // goes in at 3, after D: ACDB. D (3) dropped on B (1) goes in at 1, before B: ADBC.
    const Case cases[] = {{1, 3, L"ACDB"}, {3, 1, L"ADBC"}, {1, 1, L"ABCD"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        Action* top = m_doc->GetTopAction();
        EXPECT_TRUE(drop(Layer(c.dragged), Layer(c.target)));
        EXPECT_EQ(Order(), c.order);
        if (c.dragged == c.target) {
            EXPECT_EQ(m_doc->GetTopAction(), top) << "nothing moved, nothing recorded";
            continue;
        }
        EXPECT_EQ(m_doc->GetUndoActionString(), L"Undo move objects");
        // Also puts ABCD back for the next case, whose indices count on it.
        m_doc->Undo();
        EXPECT_EQ(Order(), L"ABCD");
    }

    // Onto an effect's row: taken, and nothing changes.
    Action* top = m_doc->GetTopAction();
    EXPECT_TRUE(drop(Layer(0), fade));
    EXPECT_EQ(Order(), L"ABCD");
    EXPECT_EQ(m_doc->GetTopAction(), top);
    // A drag that did not start in this list is refused.
    EXPECT_FALSE(drop(Layer(0), Layer(2), false));
    EXPECT_EQ(Order(), L"ABCD");
    EXPECT_EQ(m_doc->GetTopAction(), top);
}

TEST_F(TimelineCommandsTest, DuplicateAppendsOneCopyThatOneUndoRemoves)
{
    for (const wchar_t* name : {L"A", L"B", L"C"})
        AddSegment(AddLayer(*m_doc, name), 0, 9);
    VxEffect* fade = AddEffect(Layer(0), new VxOpacityEffect(), L"Fade");
    AddKeyPoint(fade, 0);
    AddKeyPoint(fade, 9);
    Show();

    // Nothing selected: nothing happens.
    Action* top = m_doc->GetTopAction();
    EXPECT_EQ(Send(TimelineWnd::kCmdDuplicate), VxEvents::kNoErr);
    EXPECT_EQ(m_doc->GetTopAction(), top);

    VxLayer* b = Layer(1);
    Select({b});
    Send(TimelineWnd::kCmdDuplicate);
    ASSERT_EQ(m_doc->GetNumberOfGraphicalObjects(), 4);
    // The copy is appended, so it has index 3 while the original keeps index 1.
    GraphicalObject* copy = m_doc->GetGraphicalObject(3);
    EXPECT_NE(copy, b);
    EXPECT_EQ(Layer(1), b);
    EXPECT_EQ(m_doc->GetUndoActionString(), L"Undo Duplicate");
    // The list shows the copy once, as the last row.
    VxWidgets::ListView* list = m_window->GetListView();
    ASSERT_EQ(list->GetItems().size(), 4u);
    EXPECT_EQ(TimelineList::ObjectOf(list->GetItems()[3]), copy);
    // The list follows undo and redo by itself; no refresh is called here.
    m_doc->Undo();
    EXPECT_EQ(m_doc->GetNumberOfGraphicalObjects(), 3);
    EXPECT_EQ(list->GetItems().size(), 3u);
    m_doc->Redo();
    ASSERT_EQ(m_doc->GetNumberOfGraphicalObjects(), 4);
    // Redo brings back the very object that undo took out, not a fresh copy, so pointers to it
    // still match.
    EXPECT_EQ(m_doc->GetGraphicalObject(3), copy);
    m_doc->Undo();

    // An effect's copy goes onto its layer's chain, in front of the same segments.
    VxLayer* a = Layer(0);
    // Walks from the layer's top object through each effect's first object until one is not an
    // effect, and adds that one last. A layer with one effect therefore gives two entries, and
    // three after the duplicate.
    auto chain = [a] {
        std::vector<GraphicalObject*> effects;
        GraphicalObject* o = a->GetTop();
        for (; auto* effect = dynamic_cast<VxEffect*>(o); o = effect->GetFirstObject())
            effects.push_back(effect);
        effects.push_back(o);
        return effects;
    };
    Select({fade});
    Send(TimelineWnd::kCmdDuplicate);
    std::vector<GraphicalObject*> effects = chain();
    ASSERT_EQ(effects.size(), 3u);
    EXPECT_EQ(effects.back(), a->GetSegmentCollection());
    // Either order of the original and its copy is accepted.
    EXPECT_TRUE(effects[0] == fade || effects[1] == fade);
    EXPECT_EQ(m_doc->GetUndoActionString(), L"Undo Duplicate");
    m_doc->Undo();
    effects = chain();
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(effects[0], fade);
}

TEST_F(TimelineCommandsTest, SortByDepthPutsTheNearestOnTopInOneUndoableStep)
{
    // Each picture is 0.25 deep, so the ranges do not overlap: A from -1 to -0.75, B from 0 to
    // 0.25, C from 0.5 to 0.75. The greater value is the nearer, which turns ABC into CBA.
    const std::pair<const wchar_t*, double> backs[] = {{L"A", -1.0}, {L"B", 0.0}, {L"C", 0.5}};
    for (const auto& [name, back] : backs) {
        VxCube<double> cube;
        cube.right = 8;
        cube.bottom = 6;
        cube.back = back;
        cube.front = back + 0.25;
        AddSegment(AddLayer(*m_doc, name), 0, 9, new Picture(cube));
    }
    Show();
    // A view inside the 0 to 9 span of all three segments, so each layer has a picture there.
    m_shown->m_frame = 4;
    EXPECT_EQ(Send(TimelineWnd::kCmdSortByDepth), VxEvents::kNoErr);
    EXPECT_EQ(Order(), L"CBA");
    EXPECT_EQ(m_doc->GetUndoActionString(), L"Undo sort objects");
    VxWidgets::ListView* list = m_window->GetListView();
    EXPECT_EQ(list->GetItemText(list->GetItems()[0], TimelineList::kName), L"C");
    m_doc->Undo();
    EXPECT_EQ(Order(), L"ABC");

    // Without a document window there is no view to sort at.
    m_app->GetWindowManager()->SetActiveDocWindow(nullptr);
    Action* top = m_doc->GetTopAction();
    Send(TimelineWnd::kCmdSortByDepth);
    EXPECT_EQ(Order(), L"ABC");
    EXPECT_EQ(m_doc->GetTopAction(), top);
}

TEST_F(TimelineCommandsTest, ContextualMenuOffersTheEffectsForALayerRowOnly)
{
    VxLayer* layer = AddLayer(*m_doc, L"A");
    AddSegment(layer, 0, 9);
    VxEffect* fade = AddEffect(layer, new VxOpacityEffect(), L"Fade");
    Show();
    VxWidgets::ListView* list = m_window->GetListView();
    // Starts from an empty selection each time; a null row leaves it empty, which must give no
    // menu.
    auto choose = [&](GraphicalObject* row) {
        list->SetSelectedItems({});
        if (row)
            list->SetSelectedItems({TimelineList::ItemOf(row)});
        return m_window->MakeContextualMenu();
    };
    EXPECT_EQ(choose(nullptr), nullptr);
    // The effect's row stands under its layer's row, so the rows are opened before it is selected.
    list->OpenAll();
    EXPECT_EQ(choose(fade), nullptr);

    std::unique_ptr<VxWidgets::Menu> menu = choose(layer);
    ASSERT_NE(menu, nullptr);
    const VxWidgets::Menu* effects = VxWidgets::MenuBar::Instance().GetMenu(kEffectsMenu);
    ASSERT_NE(effects, nullptr);
    // One item more than the source menu: a disabled heading comes first, so item k of the effects
    // menu is item k + 1 here.
    ASSERT_EQ(menu->CountItems(), effects->CountItems() + 1);
    EXPECT_EQ(menu->GetItemText(1), L"Assign 2D Effect:");
    EXPECT_FALSE(menu->IsItemEnabled(1));
    for (uint16_t k = 1; k <= effects->CountItems(); ++k)
        EXPECT_EQ(menu->GetItemCommand(k + 1), effects->GetItemCommand(k));
}

} // namespace

// A user animates a flat picture with four effects: moved, faded, turned and zoomed across the
// views, key points added and moved in the timeline and edited in the pane and the panels; the
// document window shows the animation, and undo takes it all back.

#include "JourneySupport.h"

#include "app/TesselApplication.h"
#include "app/TimelineList.h"
#include "app/TimelineWnd.h"
#include "platform/widgets/VxListView.h"
#include "document/VxEffect.h"
#include "tools/KeyPointPropertiesControlsPanel.h"
#include "tools/MoveResizeTool.h"
#include "tools/OpacityTool.h"
#include "tools/RotateTool.h"
#include "tools/ToolsPropertiesWnd.h"
#include "ui/MouseTrackerMac.h"
#include "ui/TextValidation.h"
#include "platform/widgets/VxWindows.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QItemSelectionModel>
#include <QTreeView>

#include <chrono>
#include <cmath>
#include <tuple>

using namespace apptest;
using namespace journey;
using VxWidgets::MouseTrackingStep;

namespace {

constexpr int kViews = 10;
// The picture and the page: 64 by 48, the picture's top-left quarter blue, the rest red.
constexpr double kW = 64, kH = 48;

bool Near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string Name(const QColor& c)
{
    return c.name().toStdString();
}

// The colour a picture pixel shows at the given opacity over a background colour.
QColor Over(const QColor& picture, double opacity, const QColor& background)
{
    auto mix = [&](int p, int b) { return int(std::lround(p * opacity + b * (1 - opacity))); };
    return QColor(mix(picture.red(), background.red()), mix(picture.green(), background.green()),
                  mix(picture.blue(), background.blue()));
}

MouseTrackingStep Drag(VxWidgets::Point p)
{
    return {VxWidgets::kMouseTrackingMouseDragged, p, 0};
}
MouseTrackingStep Up(VxWidgets::Point p)
{
    return {VxWidgets::kMouseTrackingMouseUp, p, 0};
}

class EffectsJourney : public DocWindowTest
{
protected:
    EffectsJourney()
    {
        // The editing tools as the program makes them at start-up, in its palette.
        m_makeTool = [](const AppToolEntry& entry) {
            switch (entry.id) {
            case MoveResizeTool::kToolID:
            case RotateTool::kToolID:
            case OpacityTool::kToolID:
                return MakeAppTool(entry);
            default:
                return false;
            }
        };
    }
    void SetUp() override
    {
        DocWindowTest::SetUp();
        // Their drags follow the mouse (here the tracker's script) in the pane's window.
        ToolPaneAdapter::SetTrackerFactory(&ToolPaneAdapter::WindowTracker);
    }
    void TearDown() override
    {
        MouseTrackerMac::ClearScripts();
        ToolPaneAdapter::SetTrackerFactory(nullptr);
        for (LenticularImageWnd* window : m_open)
            delete window;
        m_open.clear();
        m_app->GetWindowManager()->AdjustToolWindows();
        // Undo steps point at the timeline's selection and the document's objects.
        m_link.UnLink();
        DocWindowTest::TearDown();
    }

    // --- the document window's pane ---
    QWidget* PaneWidget() const
    {
        return VxWidgets::ControlWidget(m_window->GetWinControlByID(LenticularImageWnd::kPaneId));
    }
    // The frame the pane shows at a view.
    QImage Frame(int view)
    {
        m_window->SetDisplayedFrame(view);
        m_window->GetPane()->RedrawPane();
        return PaneWidget()->grab().toImage();
    }
    // Where a point of the document lies in the last frame, in pane pixels.
    QPoint InPane(double x, double y)
    {
        VxPoint<double> at;
        EXPECT_TRUE(
            GetToolPane(m_window->GetPane())->ProjectFromLastFrame(VxPoint3d<double>(x, y, 0), at));
        return QPoint(int(std::lround(at.x)), int(std::lround(at.y)));
    }
    VxWidgets::Point InContent(QWidget* widget, QPoint local)
    {
        const QPoint p = widget->mapTo(ContentOf(widget), local);
        return VxWidgets::Point{p.x(), p.y()};
    }
    // A press at a point of the document with the active tool; the drag that follows goes
    // through the given points of the document and ends at the last.
    void DragInPane(VxPoint<double> from, std::vector<VxPoint<double>> path)
    {
        std::vector<MouseTrackingStep> script;
        for (size_t i = 0; i < path.size(); ++i) {
            const VxWidgets::Point p = InContent(PaneWidget(), InPane(path[i].x, path[i].y));
            script.push_back(i + 1 < path.size() ? Drag(p) : Up(p));
        }
        MouseTrackerMac::ScriptNextTrack(std::move(script));
        PressAt(PaneWidget(), InPane(from.x, from.y));
        EXPECT_FALSE(MouseTrackerMac::HasScripts()) << "the press in the pane starts a drag";
        MouseTrackerMac::ClearScripts();
    }

    // The layer picked, then a click with the move tool (picked in the palette) beside the
    // page: nothing selected. (The move tool leaves a chosen opacity or rotation alone.)
    void Deselect()
    {
        ClickRow(m_document->GetGraphicalObject(0));
        ASSERT_TRUE(ChooseToolInPalette(*m_app, MoveResizeTool::kToolID))
            << "step: pick the move tool";
        Frame(int(m_window->GetDisplayedFrame()));
        const QPoint beside = InPane(-3, kH / 2);
        ASSERT_TRUE(PaneWidget()->rect().contains(beside))
            << "step: the pane shows beside the page";
        PressAt(PaneWidget(), beside);
        ASSERT_EQ(m_document->GetSelection()->GetNumberOfGraphicalObjects(), 0)
            << "step: a click beside the page selects nothing";
        ASSERT_TRUE(Timeline()->GetListView()->GetSelectedItems().empty())
            << "step: the timeline follows";
    }

    // --- the timeline ---
    TimelineWnd* Timeline() const { return m_app->GetTimelineWindow(); }
    QTreeView* List() const { return Timeline()->GetListView()->GetQTreeView(); }
    // The user picks a layer or an effect in the list. (Made as the list's own choice of row
    // rather than by a press on the name, which can open the name's editor instead.)
    void ClickRow(GraphicalObject* row)
    {
        VxWidgets::ListView* list = Timeline()->GetListView();
        list->OpenAll();
        ASSERT_TRUE(list->IsItem(TimelineList::ItemOf(row)));
        list->SetSelectedItems({TimelineList::ItemOf(row)});
        VxEvents::RunEventLoopFor(0.01);
    }
    // A point of the row's views cell in the window's content: at view v (fractions run
    // across the view), height h from the bottom (0) to the top (1).
    VxWidgets::Point At(GraphicalObject* row, double v, double h = 0.5)
    {
        List()->expandAll();
        const VxRect<long> cell = Timeline()->GetViewsCellRect(row);
        EXPECT_GT(cell.right, cell.left) << "the row's views are on screen";
        const double w = double(cell.right - cell.left) / kViews;
        return VxWidgets::Point{int32_t(std::lround(cell.left + v * w)),
                                int32_t(std::lround(cell.bottom - h * (cell.bottom - cell.top)))};
    }
    // A press in the views column whose drag (if any) follows the script.
    void PressViews(VxWidgets::Point at, std::vector<MouseTrackingStep> script)
    {
        if (!script.empty())
            MouseTrackerMac::ScriptNextTrack(std::move(script));
        QWidget* viewport = List()->viewport();
        PressAt(viewport, viewport->mapFrom(ContentOf(List()), QPoint(at.x, at.y)));
    }
    // Selects the effect's key point at a view with a click on its box.
    void ClickKeyPoint(VxEffect* effect, int view)
    {
        const VxWidgets::Point at = At(effect, view + 0.5);
        PressViews(at, {Up(at)});
    }

    // --- the properties window ---
    void Type(int32_t field, const tstring& text)
    {
        ToolsPropertiesWnd* window = m_app->GetPropertiesWindow();
        VxWidgets::ControlRef control = window->GetWinControlByID(field);
        ASSERT_NE(control, nullptr) << "the active tool's panel shows field " << field;
        SetTextControlData(control, text);
        window->OnEditTextChanged(control);
    }

    tstring FieldText(int32_t field)
    {
        tstring text;
        GetTextControlData(m_app->GetPropertiesWindow()->GetWinControlByID(field), text);
        return text;
    }

    static uint32_t ActiveTool() { return uint32_t(ToolManager::GetInstance()->GetActiveTool()); }
    int UndoSteps() const { return m_document->GetActionStack().GetNumberOfActions(); }

    TElementLink<LenticularImage> m_link;
    LenticularImage* m_document = nullptr;
    LenticularImageWnd* m_window = nullptr;
};

// The picture's quarters at one view: where its centre lies, its scale, whether it is turned a
// quarter clockwise, and its opacity; each quarter's middle is probed.
struct Pose
{
    double dx;
    double scale;
    bool turned;
    double opacity;
};

TEST_F(EffectsJourney, FourEffectsAnimateAFlatPictureAndUndoTakesThemBack)
{
    const auto started = std::chrono::steady_clock::now();

    // A document of ten views, as large as the picture, with the picture as its only layer.
    m_document = Document(m_link, kViews);
    m_document->SetDimensions(kW, kH, 0);
    UpdateHint settings(nullptr, m_document, nullptr, UpdateHint::kLenticularSettingsSubType,
                        UpdateHint::kChanged);
    m_document->UpdateAllObservers(&settings);
    m_window = Open(m_document);
    ASSERT_NE(m_window, nullptr) << "step: open the document's window";
    m_app->GetWindowManager()->SetActiveDocWindow(m_window);
    ReportActivation(m_window);
    AddLayers(m_document, 1);
    auto* layer = dynamic_cast<VxLayer*>(m_document->GetGraphicalObject(0));
    ASSERT_NE(layer, nullptr) << "step: add the picture";
    ASSERT_EQ(Timeline()->GetShownDocument(), m_document) << "step: the timeline shows it";
    ClickRow(layer);
    ASSERT_EQ(m_document->GetSelection()->GetNumberOfGraphicalObjects(), 1)
        << "step: pick the layer in the timeline";
    ASSERT_TRUE(ChooseMenuItem("fL2D")) << "step: fit the layer to the document";
    ASSERT_TRUE(ChooseMenuItem("zooF")) << "step: fit in window";
    ASSERT_TRUE(ChooseMenuItem("zooO")) << "step: zoom out";
    Deselect();
    const int setUp = UndoSteps();
    const QImage before[] = {Frame(0), Frame(7), Frame(9)};
    ASSERT_EQ(before[0].pixelColor(InPane(16, 12)), QColor(0, 0, 255))
        << "step: the picture fills the page, upright";

    // Four effects from the menu, each on the layer picked in the timeline.
    struct Adding
    {
        uint32_t command;
        bool (*kind)(VxEffect*);
    };
    const Adding adding[] = {
        {VxEvents::FourCharCode("tRan"),
         [](VxEffect* e) { return dynamic_cast<VxTranslationEffect*>(e) != nullptr; }},
        {VxEvents::FourCharCode("oPac"),
         [](VxEffect* e) { return dynamic_cast<VxOpacityEffect*>(e) != nullptr; }},
        {VxEvents::FourCharCode("rTat"),
         [](VxEffect* e) { return dynamic_cast<VxRotationEffect*>(e) != nullptr; }},
        {VxEvents::FourCharCode("zOom"),
         [](VxEffect* e) { return dynamic_cast<VxZoomEffect*>(e) != nullptr; }},
    };
    VxEffect* effects[4] = {};
    for (const Adding& a : adding) {
        const size_t i = size_t(&a - adding);
        ClickRow(layer);
        ASSERT_EQ(m_document->GetSelection()->GetNumberOfGraphicalObjects(), 1)
            << "step: pick the layer in the timeline before " << CommandName(a.command)
            << "; list rows chosen: " << Timeline()->GetListView()->GetSelectedItems().size();
        ASSERT_TRUE(ChooseMenuItem(a.command)) << "step: add effect " << CommandName(a.command);
        VxCubeSelection* selection = m_document->GetSelection();
        ASSERT_EQ(selection->GetNumberOfGraphicalObjects(), 1)
            << "step: add effect " << CommandName(a.command);
        effects[i] = dynamic_cast<VxEffect*>(selection->GetGraphicalObject(0));
        ASSERT_TRUE(effects[i] && a.kind(effects[i]))
            << "step: add effect " << CommandName(a.command) << ": the new effect is selected";
        ASSERT_EQ(effects[i]->GetNumberOfKeyPoints(), 2);
        EXPECT_EQ(effects[i]->GetKeyPoint(0)->GetFrame(), 0);
        EXPECT_EQ(effects[i]->GetKeyPoint(1)->GetFrame(), kViews - 1);
    }
    ASSERT_EQ(layer->GetEffects().size(), 4u) << "step: four effects on the layer";
    VxEffect* move = effects[0];
    VxEffect* fade = effects[1];
    VxEffect* turn = effects[2];
    VxEffect* zoom = effects[3];
    EXPECT_EQ(UndoSteps(), setUp + 4) << "step: each effect is one undo step";

    // Zoom: the last key point at half the size, typed into the key-point panel.
    ClickRow(zoom);
    ASSERT_EQ(ActiveTool(), MoveResizeTool::kToolID) << "step: pick the zoom effect";
    ClickKeyPoint(zoom, 9);
    ASSERT_TRUE(zoom->GetKeyPoint(1)->m_selected) << "step: pick the zoom's last key point";
    EXPECT_EQ(m_window->GetDisplayedFrame(), 9) << "step: the key point's view is shown";
    // The fields show the scale of the picture as drawn against its own size: half of it.
    for (int32_t field :
         {KeyPointPropertiesControlsPanel::kWFieldID, KeyPointPropertiesControlsPanel::kHFieldID}) {
        const long shown = std::lround(std::stod(FieldText(field)));
        ASSERT_GT(shown, 0) << "step: read the zoom's scale in the key-point panel";
        Type(field, std::to_wstring(shown / 2.0));
    }
    EXPECT_EQ(UndoSteps(), setUp + 6) << "step: type the zoom's width and height";

    // Rotation: a key point added at view 6 by a drag on the empty row, moved to view 7 so the
    // picture stays upright until then, and the last one turned a quarter clockwise with the
    // rotate tool's handle on the picture's right edge.
    ClickRow(turn);
    ASSERT_EQ(ActiveTool(), RotateTool::kToolID) << "step: pick the rotation effect";
    m_document->SetNeedsSave(false);
    int steps = UndoSteps();
    PressViews(At(turn, 3.5, 0.9), {Drag(At(turn, 6.5, 0.9)), Up(At(turn, 6.5, 0.9))});
    ASSERT_EQ(turn->GetNumberOfKeyPoints(), 3) << "step: add a key point in the timeline";
    EXPECT_EQ(turn->GetKeyPoint(1)->GetFrame(), 6);
    EXPECT_EQ(UndoSteps(), steps) << "step: adding a key point is no undo step";
    EXPECT_TRUE(m_document->GetNeedsSave()) << "step: the added key point marks the document";
    PressViews(At(turn, 6.5), {Drag(At(turn, 7.5)), Up(At(turn, 7.5))});
    EXPECT_EQ(turn->GetKeyPoint(1)->GetFrame(), 7) << "step: move the key point in the timeline";
    EXPECT_EQ(UndoSteps(), steps + 1) << "step: the move is one undo step";

    ClickRow(turn);
    ClickKeyPoint(turn, 9);
    ASSERT_TRUE(turn->GetKeyPoint(2)->m_selected) << "step: pick the rotation's last key point";
    ASSERT_EQ(ActiveTool(), RotateTool::kToolID);
    // The user looks at view 9 before pressing: the points below are placed on that frame.
    Frame(9);
    // Half size about the middle: the right edge's midpoint is at (48, 24).
    steps = UndoSteps();
    DragInPane({48, 24}, {{46, 32}, {40, 38}, {32, 40}});
    EXPECT_EQ(UndoSteps(), steps + 1) << "step: turn the last key point with the rotate tool";
    EXPECT_NE(m_document->GetUndoActionString().find(L"Rotate"), tstring::npos);

    // Translation: the last key point dragged 9 to the right by the outline of the picture.
    ClickRow(move);
    ASSERT_EQ(ActiveTool(), MoveResizeTool::kToolID) << "step: pick the translation effect";
    ClickKeyPoint(move, 9);
    ASSERT_TRUE(move->GetKeyPoint(1)->m_selected) << "step: pick the translation's last key point";
    Frame(9);
    // Turned and halved, the picture spans 20..44 across and 8..40 down.
    steps = UndoSteps();
    DragInPane({20, 24}, {{24, 24}, {29, 24}});
    EXPECT_EQ(UndoSteps(), steps + 1) << "step: drag the last key point with the move tool";

    // Opacity: the last key point at half, typed into the opacity panel; no undo step.
    ClickRow(fade);
    ASSERT_EQ(ActiveTool(), OpacityTool::kToolID) << "step: pick the opacity effect";
    ClickKeyPoint(fade, 9);
    ASSERT_TRUE(fade->GetKeyPoint(1)->m_selected) << "step: pick the opacity's last key point";
    m_document->SetNeedsSave(false);
    steps = UndoSteps();
    Type(OpacityPropertiesControlsPanel::kFieldID, L"50");
    EXPECT_EQ(UndoSteps(), steps) << "step: type the opacity: no undo step";
    EXPECT_TRUE(m_document->GetNeedsSave()) << "step: the typed opacity marks the document";

    // What the pane shows at views 0, 7 and 9.
    Deselect();
    const Pose poses[] = {
        {0, 1, false, 1},
        {7, 1 - 0.5 * 7 / 9.0, false, 1 - 0.5 * 7 / 9.0},
        {9, 0.5, true, 0.5},
    };
    const int views[] = {0, 7, 9};
    QImage after[3];
    for (int i = 0; i < 3; ++i) {
        after[i] = Frame(views[i]);
        const Pose& p = poses[i];
        // Each quarter's middle, relative to the picture's centre, as it is drawn.
        struct Quarter
        {
            double x, y;
            QColor colour;
        };
        for (const Quarter& q :
             {Quarter{-16, -12, QColor(0, 0, 255)}, Quarter{16, -12, QColor(255, 0, 0)},
              Quarter{-16, 12, QColor(255, 0, 0)}, Quarter{16, 12, QColor(255, 0, 0)}}) {
            double x = q.x * p.scale, y = q.y * p.scale;
            if (p.turned)
                std::tie(x, y) = std::pair(-y, x);
            const QPoint at = InPane(32 + p.dx + x, 24 + y);
            const QColor shown = after[i].pixelColor(at);
            // Over either square of the page's chequered background.
            const QColor light = Over(q.colour, p.opacity, QColor(255, 255, 255));
            const QColor dark = Over(q.colour, p.opacity, QColor(204, 204, 204));
            EXPECT_TRUE(Near(shown, light, 12) || Near(shown, dark, 12))
                << "step: view " << views[i] << " shows " << Name(shown) << " at quarter (" << q.x
                << ", " << q.y << "), expected " << Name(light) << " or " << Name(dark);
        }
    }
    EXPECT_TRUE(after[0] == before[0]) << "step: view 0, where every effect starts, is untouched";

    // Undo everything: the first frames come back pixel for pixel; redo: the last ones.
    const int edits = UndoSteps() - setUp;
    EXPECT_EQ(edits, 9) << "step: four effects, a key point moved, two scales, a turn, a move";
    for (int i = 0; i < edits; ++i)
        ASSERT_TRUE(ChooseMenuItem("undo")) << "step: undo edit " << i;
    EXPECT_TRUE(layer->GetEffects().empty()) << "step: undo all: no effect is left";
    Deselect();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Frame(views[i]) == before[i])
            << "step: undo all: view " << views[i] << " as before the effects";
    for (int i = 0; i < edits; ++i)
        ASSERT_TRUE(ChooseMenuItem("redo")) << "step: redo edit " << i;
    EXPECT_EQ(layer->GetEffects().size(), 4u) << "step: redo all";
    Deselect();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Frame(views[i]) == after[i])
            << "step: redo all: view " << views[i] << " as after the edits";
    EXPECT_TRUE(m_document->GetNeedsSave()) << "step: the document is modified";

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    RecordProperty("seconds", std::to_string(seconds));
}

} // namespace

// Editing in the timeline's views column with a scripted mouse: presses arrive as real mouse
// events on the list, the drags that follow read their steps from the tracker's script.
// Segments are selected, toggled with Ctrl and dragged in whole views with the remainder as
// a ghost; key points are selected, moved, deleted by a double click and added by a drag.

#include "AppTestSupport.h"
#include "PlayingWindow.h"
#include "TimelineFixture.h"

#include "app/TimelineList.h"
#include "app/TimelineWnd.h"
#include "document/VxSegmentSelection.h"
#include "platform/widgets/VxListView.h"
#include "ui/MouseTrackerMac.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTreeView>

#include <cmath>

using namespace apptest;
using namespace timelinetest;
using VxWidgets::MouseTrackingStep;

namespace {

// What the views column looked like at each step of a drag, as its notices tell it.
class DragLog : public Observer
{
public:
    explicit DragLog(VxSegmentSelection* selection) : m_selection(selection) {}
    void ObservableUpdated(Observable*, UpdateHint* hint) override
    {
        // The release's notice comes after the drag has let go of its remainder.
        if (hint->m_subType != UpdateHint::kInteractiveValuesSubType || !m_segment ||
            !m_selection->IsTracking())
            return;
        double start = 0, end = 0;
        m_selection->GetTrackMovement(start, end);
        m_steps.push_back({m_segment->GetEndFrame(), end});
    }
    struct Step
    {
        int32_t end;
        double ghost;
    };
    VxSegmentSelection* m_selection;
    VxSegment* m_segment = nullptr;
    std::vector<Step> m_steps;
};

class TimelineEditingTest : public RunningAppTest
{
protected:
    void SetUp() override
    {
        RunningAppTest::SetUp();
        m_window = new TimelineWnd(); // the window manager owns it from Create on
        m_window->Create();
        m_doc = NewDocument(m_link);
        m_doc->SetDimensions(8, 6, 2);
        m_doc->SetNumberOfViews(10);
        m_tree = AddLayer(*m_doc, L"Tree");
        m_early = AddSegment(m_tree, 2, 4);
        m_late = AddSegment(m_tree, 6, 8);
        m_move = AddEffect(m_tree, new VxTranslationEffect(), L"Move");
        AddKeyPoint(m_move, 2);
        VxMatrix4x4 shifted;
        shifted.Translate(4, 0, 0, false);
        AddKeyPoint(m_move, 9)->SetLocationMatrix(shifted);
        m_ground = AddLayer(*m_doc, L"Ground");
        m_wide = AddSegment(m_ground, 0, 5);
        m_doc->SetNeedsSave(false);

        auto window = std::make_unique<PlayingWindow>(m_doc);
        window->Create();
        m_shown = window.get();
        m_windows.push_back(std::move(window));
        m_app->GetWindowManager()->SetActiveDocWindow(m_shown);
        m_app->GetWindowManager()->AdjustToolWindows();
        m_window->GetListView()->OpenAll();
        VxEvents::RunEventLoopFor(0.01);
    }
    void TearDown() override
    {
        MouseTrackerMac::ClearScripts();
        m_windows.clear();
        m_app->GetWindowManager()->AdjustToolWindows();
        // Undo steps point at the timeline's segment selection: they go first.
        m_link.UnLink();
        RunningAppTest::TearDown();
    }

    // A point of row's views cell in window content coordinates: at view v (fractions run
    // across the view), height h from the bottom (0) to the top (1).
    VxWidgets::Point At(GraphicalObject* row, double v, double h = 0.5) const
    {
        const VxRect<long> cell = m_window->GetViewsCellRect(row);
        EXPECT_GT(cell.right, cell.left);
        const double w = static_cast<double>(cell.right - cell.left) / 10.0;
        return VxWidgets::Point{
            static_cast<int32_t>(std::lround(cell.left + v * w)),
            static_cast<int32_t>(std::lround(cell.bottom - h * (cell.bottom - cell.top)))};
    }
    double ViewWidth(GraphicalObject* row) const
    {
        const VxRect<long> cell = m_window->GetViewsCellRect(row);
        return static_cast<double>(cell.right - cell.left) / 10.0;
    }

    // A press on the list as the mouse gives it; the track that follows, if any, reads script.
    void Press(VxWidgets::Point at, std::vector<MouseTrackingStep> script = {},
               Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool doubleClick = false)
    {
        if (!script.empty())
            MouseTrackerMac::ScriptNextTrack(std::move(script));
        QTreeView* list = m_window->GetListView()->GetQTreeView();
        QWidget* content = list;
        while (content->parentWidget() && !content->parentWidget()->isWindow())
            content = content->parentWidget();
        const QPointF local = list->viewport()->mapFrom(content, QPoint(at.x, at.y));
        QMouseEvent event(doubleClick ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress,
                          local, list->viewport()->mapToGlobal(local), Qt::LeftButton,
                          Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(list->viewport(), &event);
    }
    // A press, moves and a release as the pointer gives them: the moves and the release wait
    // in the event queue and reach the drag's own loop, as they do from a real mouse.
    void RealDrag(const std::vector<VxWidgets::Point>& path)
    {
        QTreeView* list = m_window->GetListView()->GetQTreeView();
        QWidget* content = list;
        while (content->parentWidget() && !content->parentWidget()->isWindow())
            content = content->parentWidget();
        QWidget* viewport = list->viewport();
        auto local = [&](VxWidgets::Point p) {
            return QPointF(viewport->mapFrom(content, QPoint(p.x, p.y)));
        };
        for (size_t i = 1; i < path.size(); ++i) {
            const QPointF at = local(path[i]);
            QCoreApplication::postEvent(
                viewport, new QMouseEvent(QEvent::MouseMove, at, viewport->mapToGlobal(at),
                                          Qt::NoButton, Qt::LeftButton, Qt::NoModifier));
        }
        const QPointF last = local(path.back());
        QCoreApplication::postEvent(
            viewport, new QMouseEvent(QEvent::MouseButtonRelease, last, viewport->mapToGlobal(last),
                                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        const QPointF first = local(path.front());
        QMouseEvent press(QEvent::MouseButtonPress, first, viewport->mapToGlobal(first),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &press);
        // Whatever the release leaves queued runs too, as it would in the application.
        VxEvents::RunEventLoopFor(0.05);
    }
    static MouseTrackingStep Drag(VxWidgets::Point p)
    {
        return {VxWidgets::kMouseTrackingMouseDragged, p, 0};
    }
    static MouseTrackingStep Up(VxWidgets::Point p)
    {
        return {VxWidgets::kMouseTrackingMouseUp, p, 0};
    }

    std::vector<GraphicalObject*> Selected() const
    {
        VxSegmentSelection& s = m_window->GetSegmentSelection();
        std::vector<GraphicalObject*> out;
        for (int i = 0; i < s.GetNumberOfGraphicalObjects(); ++i)
            out.push_back(s.GetGraphicalObject(i));
        return out;
    }

    TimelineWnd* m_window = nullptr;
    TElementLink<LenticularImage> m_link;
    LenticularImage* m_doc = nullptr;
    PlayingWindow* m_shown = nullptr;
    VxLayer* m_tree = nullptr;
    VxLayer* m_ground = nullptr;
    VxSegment* m_early = nullptr;
    VxSegment* m_late = nullptr;
    VxSegment* m_wide = nullptr;
    VxEffect* m_move = nullptr;
};

TEST_F(TimelineEditingTest, CtrlClicksToggleSegmentsAndAClickOnNothingEmptiesTheSelection)
{
    Action* top = m_doc->GetTopAction();
    // A plain press selects the segment under it; its handles then take the same press.
    Press(At(m_tree, 3.5), {Up(At(m_tree, 3.5))});
    EXPECT_FALSE(MouseTrackerMac::HasScripts());
    EXPECT_EQ(Selected(), std::vector<GraphicalObject*>{m_early});

    Press(At(m_tree, 7.5), {Up(At(m_tree, 7.5))}, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (std::vector<GraphicalObject*>{m_early, m_late}));

    // Ctrl on a selected segment takes it out, and nothing is dragged.
    Press(At(m_tree, 7.5), {}, Qt::ControlModifier);
    EXPECT_EQ(Selected(), std::vector<GraphicalObject*>{m_early});

    Press(At(m_tree, 5.5));
    EXPECT_TRUE(Selected().empty());
    // Selecting segments is no edit, and leaves no row of the list chosen.
    EXPECT_EQ(m_doc->GetTopAction(), top);
    EXPECT_TRUE(m_window->GetListView()->GetSelectedItems().empty());
}

TEST_F(TimelineEditingTest, EndDraggedByTwoPointFourViewsMovesTwoAndUndoesInOneStep)
{
    DragLog log(&m_window->GetSegmentSelection());
    log.m_segment = m_wide;
    log.AddObserverToObservable(m_doc);
    const double cw = ViewWidth(m_ground);
    // Just inside the bar's right end, where its end handle sits once it is selected.
    const VxWidgets::Point from = At(m_ground, 6.0 - 5.0 / cw);
    const VxWidgets::Point to{from.x + static_cast<int32_t>(std::lround(2.4 * cw)), from.y};
    Press(from, {Drag(to), Up(to)});
    log.RemoveObserverFromObservable(m_doc);

    // The last step of the drag: two whole views applied, 0.4 left over as the ghost.
    ASSERT_FALSE(log.m_steps.empty());
    EXPECT_EQ(log.m_steps.back().end, 7);
    EXPECT_NEAR(log.m_steps.back().ghost, 0.4, 0.03);
    EXPECT_EQ(m_wide->GetStartFrame(), 0);
    EXPECT_EQ(m_wide->GetEndFrame(), 7);
    EXPECT_FALSE(m_window->GetSegmentSelection().IsTracking());
    EXPECT_EQ(m_doc->GetUndoActionString(), L"Undo Move Segments");

    // One undo: the views and the selection before the press (none).
    m_doc->Undo();
    EXPECT_EQ(m_wide->GetEndFrame(), 5);
    EXPECT_TRUE(Selected().empty());
    m_doc->Redo();
    EXPECT_EQ(m_wide->GetEndFrame(), 7);
    EXPECT_EQ(Selected(), std::vector<GraphicalObject*>{m_wide});
}

// A depth layer's segment is made to end one view past the last: dragged with the real
// pointer, its end handle at the row's right edge and then its body keep where they are let go.
TEST_F(TimelineEditingTest, DepthLayerSegmentKeepsWhereTheRealPointerLeavesIt)
{
    // The ground layer stands in for a depth layer.
    VxLayer* depth = m_ground;
    VxSegment* whole = m_wide;
    whole->SetEndFrame(10);
    const double cw = ViewWidth(depth);
    RealDrag({At(depth, 4.5)});
    ASSERT_EQ(Selected(), std::vector<GraphicalObject*>{whole});
    Action* top = m_doc->GetTopAction();

    const VxWidgets::Point end = At(depth, 10.0 - 5.0 / cw);
    const VxWidgets::Point left{end.x - static_cast<int32_t>(std::lround(2 * cw)), end.y};
    RealDrag({end, VxWidgets::Point{end.x - 10, end.y}, left});
    EXPECT_EQ(whole->GetStartFrame(), 0);
    EXPECT_EQ(whole->GetEndFrame(), 7);
    EXPECT_FALSE(m_window->GetSegmentSelection().IsTracking());
    EXPECT_EQ(m_doc->GetUndoActionString(), L"Undo Move Segments");

    const VxWidgets::Point body = At(depth, 3.5);
    const VxWidgets::Point right{body.x + static_cast<int32_t>(std::lround(cw)), body.y};
    RealDrag({body, VxWidgets::Point{body.x + 10, body.y}, right});
    EXPECT_EQ(whole->GetStartFrame(), 1);
    EXPECT_EQ(whole->GetEndFrame(), 8);

    m_doc->Undo();
    m_doc->Undo();
    EXPECT_EQ(whole->GetStartFrame(), 0);
    EXPECT_EQ(whole->GetEndFrame(), 10);
    EXPECT_EQ(m_doc->GetTopAction(), top);
}

TEST_F(TimelineEditingTest, DragThatWouldOverlapStaysAndShowsOnlyTheGhost)
{
    Press(At(m_tree, 3.5), {Up(At(m_tree, 3.5))});
    Action* top = m_doc->GetTopAction();
    DragLog log(&m_window->GetSegmentSelection());
    log.m_segment = m_early;
    log.AddObserverToObservable(m_doc);
    const double cw = ViewWidth(m_tree);
    const VxWidgets::Point from = At(m_tree, 3.5);
    const VxWidgets::Point to{from.x + static_cast<int32_t>(std::lround(2.4 * cw)), from.y};
    Press(from, {Drag(to), Up(to)});
    log.RemoveObserverFromObservable(m_doc);

    // Views 4 to 6 would share view 6 with the later segment.
    ASSERT_FALSE(log.m_steps.empty());
    EXPECT_EQ(log.m_steps.back().end, 4);
    EXPECT_NEAR(log.m_steps.back().ghost, 2.4, 0.03);
    EXPECT_EQ(m_early->GetStartFrame(), 2);
    EXPECT_EQ(m_early->GetEndFrame(), 4);
    EXPECT_EQ(m_doc->GetTopAction(), top);
}

TEST_F(TimelineEditingTest, KeyPointsMoveAndADoubleClickDeletesOnlyFromThree)
{
    VxKeyPoint* first = m_move->GetKeyPoint(0);
    // A press selects the key point and shows its view; dragged, it moves as one undo step.
    Press(At(m_move, 2.5), {Drag(At(m_move, 4.5)), Up(At(m_move, 4.5))});
    EXPECT_TRUE(first->m_selected);
    EXPECT_EQ(first->GetFrame(), 4);
    EXPECT_EQ(m_shown->m_shown, (std::vector<int32_t>{2, 4}));
    ASSERT_TRUE(m_doc->CanUndo());
    m_doc->Undo();
    EXPECT_EQ(first->GetFrame(), 2);

    // Two key points: a double click only selects (the earlier press deselected it).
    Press(At(m_move, 2.5), {Up(At(m_move, 2.5))}, Qt::NoModifier, true);
    EXPECT_EQ(m_move->GetNumberOfKeyPoints(), 2);
    EXPECT_FALSE(MouseTrackerMac::HasScripts());

    // Three: the double-clicked one goes, outside the undo stack but marked for saving.
    AddKeyPoint(m_move, 5);
    m_move->SortKeyPointsByFrames();
    m_doc->SetNeedsSave(false);
    Action* top = m_doc->GetTopAction();
    NoticeLog notices;
    notices.AddObserverToObservable(m_doc);
    Press(At(m_move, 5.5), {}, Qt::NoModifier, true);
    notices.RemoveObserverFromObservable(m_doc);
    ASSERT_EQ(m_move->GetNumberOfKeyPoints(), 2);
    EXPECT_EQ(m_move->GetKeyPoint(0)->GetFrame(), 2);
    EXPECT_EQ(m_move->GetKeyPoint(1)->GetFrame(), 9);
    EXPECT_TRUE(m_doc->GetNeedsSave());
    EXPECT_EQ(m_doc->GetTopAction(), top);
    EXPECT_FALSE(notices.m_hints.empty());
}

TEST_F(TimelineEditingTest, DragOnAnEmptySpotAddsAKeyPointWhereItIsReleased)
{
    m_doc->SetNeedsSave(false);
    Action* top = m_doc->GetTopAction();
    const VxMatrix4x4 before = m_move->GetInterpolatedMatrix(7);
    ASSERT_FALSE(before == VxMatrix4x4());
    Press(At(m_move, 4.5, 0.9), {Drag(At(m_move, 7.5, 0.9)), Up(At(m_move, 7.5, 0.9))});
    ASSERT_EQ(m_move->GetNumberOfKeyPoints(), 3);
    EXPECT_EQ(m_move->GetKeyPoint(1)->GetFrame(), 7);
    // Pinned where the animation was: the movement at view 7 is what it was.
    EXPECT_TRUE(m_move->GetInterpolatedMatrix(7) == before);
    EXPECT_TRUE(m_doc->GetNeedsSave());
    EXPECT_EQ(m_doc->GetTopAction(), top);

    // Released over a view that has one already: nothing is added.
    Press(At(m_move, 0.5, 0.9), {Drag(At(m_move, 9.5, 0.9)), Up(At(m_move, 9.5, 0.9))});
    EXPECT_EQ(m_move->GetNumberOfKeyPoints(), 3);
}

} // namespace

/*
 * Drives the rotate tool, its handles and its properties panel on a document with one selected
 * layer. A turn enters as a handle drag, a typed angle or a slider change, and its result is read
 * from the selection's angles in radians, the layer's location matrix and the document's undo
 * stack. The fixture registers the tool with the manager, creates its panel in a real properties
 * window, selects the layer and only then activates the tool. Handles are rebuilt by Regenerate,
 * which tests call themselves after changing the selection or angles behind the tool's back. Two
 * tests without the fixture check the rotation matrix and the wrapping of degrees by themselves.
 */
#include "MoveResizeTestSupport.h"

#include "FieldTestSupport.h"
#include "document/VxEffect.h"
#include "platform/widgets/VxScrollBars.h"
#include "tools/RotateHandles.h"
#include "tools/RotatePropertiesControlsPanel.h"
#include "tools/RotateTool.h"
#include "tools/ToolsPropertiesWnd.h"
#include "tools/ZoomTools.h"
#include "ui/PlatformUtils.h"
#include "ui/UIWindow.h"

#include <QAbstractSlider>

#include <cmath>
#include <functional>
#include <numbers>

using namespace VxEvents;
using namespace VxWidgets;
using namespace vxtest;

namespace {

using Panel = RotatePropertiesControlsPanel;
constexpr double kPi = std::numbers::pi;

// The selection keeps its angles in radians while the panel's fields and slider work in degrees,
// so expected values pass through here.
double Deg(double d)
{
    return d * kPi / 180;
}

// The layer covers pane pixels 0..200 x 0..100 (the fake pane maps 100 pixels to an inch);
// its centre is at (100, 50). The pane itself starts at (10, 20) in the window.
class RotateTest : public MoveResizeTest
{
protected:
    void SetUp() override
    {
        MoveResizeTest::SetUp();
        m_rotate = new RotateTool();
        // Added without a panel, because the window that will hold it does not exist yet. The
        // RegisterTool call below creates the panel that P() returns.
        ToolManager::GetInstance()->AddTool(m_rotate, false);
        m_window = std::make_unique<ToolsPropertiesWnd>();
        m_window->Create();
        m_window->GetPanelContainer()->RegisterTool(m_rotate, RotateTool::kToolID);
        ToolManager::GetInstance()->SetPropertiesPanel(m_window->GetPanelContainer());
        // The layer is selected before the tool is activated, so the tests find the handles in
        // place without calling Regenerate first.
        SelectLayer();
        ToolManager::GetInstance()->SetPane(&m_pane);
        ToolManager::GetInstance()->SetActiveTool(long(RotateTool::kToolID), false);
        // Clears the flag after the setup steps, so a later true value comes from the test's own
        // action.
        m_doc->SetNeedsSave(false);
    }
    void TearDown() override
    {
        // The manager holds the pane and the window's panel container, so it is shut down before
        // either can go.
        ToolManager::Shutdown();
        m_window.reset();
        MoveResizeTest::TearDown();
    }
    Panel* P() { return m_rotate->GetPanel().get(); }
    ControlRef Control(int32_t id) { return m_window->GetWinControlByID(id); }
    // Setting the text alone does not tell the tool anything; the second call reports the edit.
    // Tests that want a field to disagree with the tool use SetFieldText by itself.
    void Type(int32_t id, const tstring& text)
    {
        SetFieldText(Control(id), text);
        m_window->OnEditTextChanged(Control(id));
    }
    VxPoint3d<double> Angles() { return Selection()->GetLastRotationValuesRad(); }
    // Both arguments run from -1 to 1: left to right and top to bottom, with 0 for the middle of
    // an edge. The cast skips the centre marker, and null comes back if nothing matches.
    // Regenerate can change the list, so look a handle up again afterwards.
    RotateHandle* Handle(int h, int v)
    {
        for (const auto& handle : m_rotate->GetHandles())
            if (auto* r = dynamic_cast<RotateHandle*>(handle.get());
                r && r->GetHorizontal() == h && r->GetVertical() == v)
                return r;
        return nullptr;
    }
    // Relies on the marker being last in the list. The list must not be empty, so something has to
    // be selected while the tool is active.
    RotationCenterHandle* Centre()
    {
        return dynamic_cast<RotationCenterHandle*>(m_rotate->GetHandles().back().get());
    }
    // A drag from the right edge's midpoint through the given pane points.
    bool DragRightEdge(std::vector<VxPoint<long>> path)
    {
        // The fake pane reports this handle as the object hit, so the press point below does not
        // decide what is picked.
        m_pane.picks = {Handle(1, 0)};
        // Callers give pane pixels, but the tracker works in window coordinates, so the pane's
        // corner (10, 20) is added: (100, 150) becomes (110, 170). The press at (210, 70) is
        // likewise pane point (200, 50).
        for (VxPoint<long>& p : path)
            p = VxPoint<long>(p.x + 10, p.y + 20);
        m_toolPane->path = path;
        return m_rotate->DoClick(Point{210, 70}, &m_pane, false);
    }
    // Counts by undoing, so the document ends up with an empty undo stack and its earlier state.
    // Checks of the turned state have to come before the call.
    int UndoSteps()
    {
        int steps = 0;
        while (m_doc->CanUndo()) {
            m_doc->Undo();
            ++steps;
        }
        return steps;
    }

    RotateTool* m_rotate = nullptr;
    std::unique_ptr<ToolsPropertiesWnd> m_window;
};

// The 3 by 3 part may differ by rounding, but the first three entries of the last row and column
// must be exactly zero, since a rotation adds no translation.
void ExpectMatrix(const VxMatrix4x4& m, const double (&rows)[3][3], const char* what)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m.Get(r, c), rows[r][c], 1e-12) << what << " [" << r << "," << c << "]";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.Get(i, 3), 0.0) << what;
        EXPECT_EQ(m.Get(3, i), 0.0) << what;
    }
}

TEST(RotationPostureTest, FollowsTheWrittenProductOfTheThreeRotations)
{
    // P = Y(-y) X(-x) Z(-z) with Z(t) = [cos t, sin t; -sin t, cos t]: a quarter turn of each
    // angle, and pairs that tell the order of the factors apart.
    struct Case
    {
        const char* what;
        VxPoint3d<double> rad;
        double rows[3][3];
    } cases[] = {
        {"none", {0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"z quarter", {0, 0, kPi / 2}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},
        {"y quarter", {0, kPi / 2, 0}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
        {"x quarter", {kPi / 2, 0, 0}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
        {"y then z", {0, kPi / 2, kPi / 2}, {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}}},
        {"y then x", {kPi / 2, kPi / 2, 0}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
    };
    // Neither object is attached to a document: the conversion depends on the three angles alone.
    RotateTool tool;
    RotateHandle handle(nullptr, 0, 0);
    for (const Case& c : cases) {
        // The conversion returns the matrix and also stores it as the current posture. Tool and
        // handle must agree exactly, or a drag and the tool's own drawing could use different
        // rotations.
        const VxMatrix4x4 m = tool.Posture2Matrix(c.rad);
        // The paired turns catch a swapped product: for "y then z" the first row is (0, 0, -1),
        // whereas Z times Y would start with (0, -1, 0).
        ExpectMatrix(m, c.rows, c.what);
        EXPECT_TRUE(tool.GetPostureMatrix() == m) << c.what;
        EXPECT_TRUE(handle.Posture2Matrix(c.rad) == m) << c.what;
        EXPECT_TRUE(handle.GetPostureMatrix() == m) << c.what;
    }
    // A general triple against the three factors multiplied out by hand.
    const double x = 0.3, y = -0.7, z = 1.1;
    // The result must not be the same array as either factor, because it is written while they are
    // still being read.
    auto mul = [](const double(&a)[3][3], const double(&b)[3][3], double(&out)[3][3]) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
    };
    const double Y[3][3] = {
        {std::cos(-y), 0, std::sin(-y)}, {0, 1, 0}, {-std::sin(-y), 0, std::cos(-y)}};
    // The signs of the sines are placed the other way round from Y and Z, where the positive one
    // stands above the diagonal. For x a quarter turn this puts 1 in row 1, column 2, as the table
    // has it.
    const double X[3][3] = {
        {1, 0, 0}, {0, std::cos(-x), -std::sin(-x)}, {0, std::sin(-x), std::cos(-x)}};
    const double Z[3][3] = {
        {std::cos(-z), std::sin(-z), 0}, {-std::sin(-z), std::cos(-z), 0}, {0, 0, 1}};
    double yx[3][3];
    double yxz[3][3];
    mul(Y, X, yx);
    mul(yx, Z, yxz);
    ExpectMatrix(RotationPosture(VxPoint3d<double>(x, y, z)), yxz, "general");
}

TEST_F(RotateTest, HandlesFollowTheSelectionInTheirOrder)
{
    // Horizontal, then vertical: four corners first, then the four edge midpoints. The ninth
    // handle is the centre marker, which Centre() expects at the end.
    const std::pair<int, int> order[] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1},
                                         {-1, 0},  {0, -1}, {1, 0},  {0, 1}};
    ASSERT_EQ(m_rotate->GetHandles().size(), 9u);
    for (size_t i = 0; i < 8; ++i) {
        auto* handle = dynamic_cast<RotateHandle*>(m_rotate->GetHandles()[i].get());
        ASSERT_NE(handle, nullptr) << i;
        EXPECT_EQ(handle->GetHorizontal(), order[i].first) << i;
        EXPECT_EQ(handle->GetVertical(), order[i].second) << i;
        // Handles refer to the selection, not to the layer inside it.
        EXPECT_EQ(handle->GetDataObject(), Selection());
    }
    EXPECT_NE(Centre(), nullptr);
    Selection()->ClearGraphicalObjects();
    m_rotate->Regenerate();
    EXPECT_TRUE(m_rotate->GetHandles().empty());
    SelectLayer();
    // Fills the list again, so that the emptiness checked next comes from leaving the tool and not
    // from an empty selection.
    m_rotate->Regenerate();
    ToolManager::GetInstance()->SetActiveTool(-1, false);
    EXPECT_TRUE(m_rotate->GetHandles().empty());
}

TEST_F(RotateTest, AHandleDragAddsTheSweptAngleAboutTheChosenAxis)
{
    struct Case
    {
        const char* what;
        // Pane pixels after the press at (200, 50). An empty path is a press and release without
        // movement.
        std::vector<VxPoint<long>> path;
        // The expected angle in radians, built from vectors out of the centre (100, 50). The press
        // gives (100, 0); the point (100, 150) gives (0, 100), a quarter turn, and y grows
        // downwards, so it looks clockwise. The point (0, 50) gives (-100, 0), half a turn with a
        // zero cross product, hence -pi.
        double z;
    } cases[] = {
        // From the right edge to straight below the centre: a quarter turn, clockwise on
        // screen.
        {"quarter", {{150, 50}, {100, 150}}, kPi / 2},
        // Through the centre: that step has no vector and adds nothing; the next starts from
        // nothing and adds nothing either.
        {"through the centre", {{100, 50}, {0, 50}}, 0},
        // Collinear and opposite: the zero cross product counts as negative.
        {"opposite", {{0, 50}}, -kPi},
        {"press and release", {}, 0},
    };
    for (const Case& c : cases) {
        // Angles are set back directly instead of by undo, and Regenerate lets the tool and its
        // handles start from them. Without this each case would add to the one before.
        Selection()->SetLastRotationValuesRad(VxPoint3d<double>(0, 0, 0));
        m_rotate->Regenerate();
        const int before = m_toolPane->drags;
        EXPECT_TRUE(DragRightEdge(c.path)) << c.what;
        // The counter runs on across the cases, so it is compared with its value before this drag.
        // A press without movement is still tracked once.
        EXPECT_EQ(m_toolPane->drags, before + 1) << c.what;
        EXPECT_NEAR(Angles().z, c.z, 1e-9) << c.what;
        EXPECT_NEAR(Angles().x, 0, 1e-12) << c.what;
        EXPECT_NEAR(Angles().y, 0, 1e-12) << c.what;
        // Every drag is one step, even one that turned nothing.
        EXPECT_TRUE(m_doc->CanUndo()) << c.what;
        EXPECT_EQ(m_doc->GetTopAction()->GetUndoName(), L"Undo Rotate") << c.what;
        EXPECT_TRUE(m_rotate->GetPostureMatrix() == RotationPosture(Angles())) << c.what;
    }
}

TEST_F(RotateTest, UndoAndRedoOfADragRestoreTheAnglesAndThePlacement)
{
    const VxMatrix4x4 start = m_layer->GetLocationMatrix(0);
    // The drag turns about the axis chosen in the panel, so the same path that turned z in the
    // test above now turns y and leaves z at zero.
    P()->SetCurrentRotationAxis(kYAxis);
    m_rotate->Regenerate();
    ASSERT_TRUE(DragRightEdge({{100, 150}}));
    EXPECT_NEAR(Angles().y, kPi / 2, 1e-9);
    EXPECT_NEAR(Angles().z, 0, 1e-12);
    const VxMatrix4x4 turned = m_layer->GetLocationMatrix(0);
    EXPECT_FALSE(turned == start);
    EXPECT_TRUE(m_doc->GetNeedsSave());
    // The panel shows the new angle at once.
    EXPECT_EQ(GetFieldText(Control(Panel::kYFieldID)), L"90");
    EXPECT_EQ(P()->GetSliderValueDeg(), 90);

    m_doc->Undo();
    // The comparison is exact: undo has to bring back the recorded matrix, as turning back by the
    // same angle could leave rounding differences.
    EXPECT_TRUE(m_layer->GetLocationMatrix(0) == start);
    EXPECT_NEAR(Angles().y, 0, 1e-12);
    // The flag was false before the drag, and undo restores that state along with the angles.
    EXPECT_FALSE(m_doc->GetNeedsSave());
    m_doc->Redo();
    EXPECT_TRUE(m_layer->GetLocationMatrix(0) == turned);
    EXPECT_NEAR(Angles().y, kPi / 2, 1e-9);
    // A second undo after the redo shows that the same step can be run back and forth repeatedly.
    m_doc->Undo();
    EXPECT_TRUE(m_layer->GetLocationMatrix(0) == start);
    // The selection is the recorded one again.
    ASSERT_EQ(Selection()->GetNumberOfGraphicalObjects(), 1);
    EXPECT_EQ(Selection()->GetGraphicalObject(0), m_layer);
}

// A handle drag and a zoom rectangle, each run by the real tracker in a real window: released,
// the drag turns or zooms; Escape typed during it puts back what the press found and records
// nothing.
TEST_F(RotateTest, EscapeDuringAHandleDragOrAZoomRectangleCancelsIt)
{
    // This tool is not registered with the manager, so it gets its pane directly.
    ZoomInTool zoom;
    zoom.SetToolPane(&m_pane);
    struct Case
    {
        const char* what;
        std::vector<VxPoint<long>> moves; // window coordinates
        std::function<bool()> click;
        std::function<std::vector<double>()> state;
        // Rotating changes the document and pushes a step; zooming changes only the view, so the
        // undo stack keeps its top.
        bool recordsOnRelease;
    } cases[] = {
        // Right edge to straight below the centre: a quarter turn.
        {"rotate handle",
         {{160, 70}, {110, 170}},
         [&] {
             // The handle is looked up at click time, since Regenerate runs again before each
             // pass.
             m_pane.picks = {Handle(1, 0)};
             return m_rotate->DoClick(Point{210, 70}, &m_pane, false);
         },
         [&] {
             // Flattens the 16 matrix entries and the 3 angles into one list, so both cases can be
             // compared by the same loop.
             std::vector<double> s;
             const VxMatrix4x4 m = m_layer->GetLocationMatrix(0);
             for (int r = 0; r < 4; ++r)
                 for (int c = 0; c < 4; ++c)
                     s.push_back(m.Get(r, c));
             s.insert(s.end(), {Angles().x, Angles().y, Angles().z});
             return s;
         },
         true},
        {"zoom rectangle",
         {{210, 220}, {310, 320}},
         [&] { return zoom.DoClick(Point{110, 120}, &m_pane, false); },
         [&] {
             const VxRect<double>& r = m_pane.GetVisibleRect();
             return std::vector<double>{r.left, r.top, r.right, r.bottom};
         },
         false},
    };
    for (const Case& c : cases) {
        // The released run comes first and proves that these moves really change something; the
        // Escape run then means more than a drag that had no effect.
        for (const bool escape : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (escape ? ", Escape" : ", released"));
            Selection()->SetLastRotationValuesRad(VxPoint3d<double>(0, 0, 0));
            m_rotate->Regenerate();
            // Puts the view back to 500 by 400, undoing the zoom of the released run. The state
            // before is taken after these resets.
            m_pane.ShowData(VxRect<double>(0, 0, 500, 400), VxRect<double>(0, 0, 500, 400));
            const std::vector<double> before = c.state();
            // Kept for comparison by address: a different top afterwards means that a step was
            // recorded.
            const Action* top = m_doc->GetTopAction();
            tooltest::RealDrag drag;
            // The moves and the ending are queued before the click, because the click does not
            // return until tracking is over.
            for (const VxPoint<long>& p : c.moves)
                drag.Move(p.x, p.y);
            if (escape)
                drag.Escape();
            else
                drag.Release(c.moves.back().x, c.moves.back().y);
            m_toolPane->realDrag = &drag;
            c.click();
            // The pointer refers to a local of this pass, so it must be cleared before that object
            // goes out of scope.
            m_toolPane->realDrag = nullptr;
            EXPECT_EQ(drag.drags, 1);
            EXPECT_FALSE(zoom.IsTracking());
            const std::vector<double> after = c.state();
            ASSERT_EQ(after.size(), before.size());
            double change = 0;
            // Takes the largest single difference. A quarter turn changes the z angle by about
            // 1.57, well over the 0.1 asked for on release, while Escape may leave only rounding.
            for (size_t i = 0; i < after.size(); ++i)
                change = std::max(change, std::fabs(after[i] - before[i]));
            if (escape) {
                EXPECT_LT(change, 1e-9);
                EXPECT_EQ(m_doc->GetTopAction(), top) << "nothing recorded";
            } else {
                EXPECT_GT(change, 0.1);
                EXPECT_EQ(m_doc->GetTopAction() != top, c.recordsOnRelease);
            }
        }
    }
}

TEST_F(RotateTest, TheCentreMarkerNeitherRotatesNorRecords)
{
    const VxMatrix4x4 start = m_layer->GetLocationMatrix(0);
    m_pane.picks = {Centre()};
    m_toolPane->path = {{110, 170}};
    // Window point (110, 70) is the centre, pane point (100, 50). The click is refused before any
    // tracking starts.
    EXPECT_FALSE(m_rotate->DoClick(Point{110, 70}, &m_pane, false));
    EXPECT_EQ(m_toolPane->drags, 0);
    EXPECT_TRUE(m_layer->GetLocationMatrix(0) == start);
    EXPECT_FALSE(m_doc->CanUndo());
    // The null arguments show that the marker answers without touching a pane or a tracker.
    EXPECT_FALSE(Centre()->TrackedMouseMoved(VxPoint<long>(1, 1), MouseTracker::kTrackPress,
                                             nullptr, nullptr, MouseTracker::TrackKeysDownInfo()));
}

TEST_F(RotateTest, ClickingEmptySpaceClearsTheSelectionWithACopyInTheNotice)
{
    m_recorder.notices.clear();
    // Counts the members of the selection carried by the notice, read while the notice is being
    // delivered. The cast holds because the only notice expected here is the selection change. A
    // value of -1 would mean that no data came.
    struct Copied : Observer
    {
        int members = -1;
        void ObservableUpdated(Observable*, UpdateHint* hint) override
        {
            if (hint->m_data)
                members = static_cast<VxSelection*>(hint->m_data)->GetNumberOfGraphicalObjects();
        }
    } copied;
    copied.AddObserverToObservable(m_doc);
    // A null entry makes the pane report that nothing was hit.
    m_pane.picks = {nullptr};
    EXPECT_FALSE(m_rotate->DoClick(Point{60, 70}, &m_pane, false));
    // The observer is a local, so it has to leave the document before the function ends.
    copied.RemoveObserverFromObservable(m_doc);
    EXPECT_EQ(Selection()->GetNumberOfGraphicalObjects(), 0);
    ASSERT_EQ(m_recorder.notices.size(), 1u);
    EXPECT_EQ(m_recorder.notices[0].sender, m_rotate);
    EXPECT_EQ(m_recorder.notices[0].subType, UpdateHint::kSelectionSubType);
    // The live selection is already empty, so a count of 1 proves that the notice carries the
    // members from before the click.
    EXPECT_EQ(copied.members, 1);
    // Changing the selection is not an undoable step.
    EXPECT_FALSE(m_doc->CanUndo());
}

TEST_F(RotateTest, ClickingAnUnselectedLayerSelectsItAndRotatesAtOnce)
{
    Selection()->ClearGraphicalObjects();
    m_rotate->Regenerate();
    // The pane reports the layer's content as the hit object, but the selection must end up
    // holding the layer itself.
    GraphicalObject* picture = m_layer->GetActualObject(0);
    ASSERT_NE(picture, nullptr);
    // Plays the part of a window that rebuilds handles on a selection notice. It reacts only to
    // notices sent by this tool.
    struct Regenerating : Observer
    {
        std::function<void()> regenerate;
        RotateTool* tool;
        void ObservableUpdated(Observable*, UpdateHint* hint) override
        {
            if (hint->m_subType == UpdateHint::kSelectionSubType && hint->m_sender == tool)
                regenerate();
        }
    } window;
    window.tool = m_rotate;
    // Runs inside DoClick. The first pick finds the picture, which gets the layer selected; this
    // callback then builds the handles and makes the next pick return the right edge handle, so
    // the same press goes on as a drag.
    window.regenerate = [this] {
        m_rotate->Regenerate();
        m_pane.picks = {Handle(1, 0)};
    };
    window.AddObserverToObservable(m_doc);
    m_pane.picks = {picture};
    // Already in window coordinates: pane point (100, 150), straight below the centre, for a
    // quarter turn.
    m_toolPane->path = {{110, 170}};
    EXPECT_TRUE(m_rotate->DoClick(Point{210, 70}, &m_pane, false));
    window.RemoveObserverFromObservable(m_doc);
    ASSERT_EQ(Selection()->GetNumberOfGraphicalObjects(), 1);
    EXPECT_EQ(Selection()->GetGraphicalObject(0), m_layer);
    EXPECT_NEAR(Angles().z, kPi / 2, 1e-9);
    EXPECT_TRUE(m_doc->CanUndo());
}

TEST_F(RotateTest, ZoomAndMovementEffectsRefuseAndKeyPointlessEffectsBlink)
{
    // The added reference keeps an effect alive whatever the selection and undo steps do with
    // theirs; it is matched by the Release calls at the end. Key point 0 is selected or not as the
    // caller asks.
    auto held = [this](VxEffect* effect, bool selected) {
        effect->AddRef();
        effect->SetDocument(m_doc);
        effect->Initialize(10);
        effect->GetKeyPoint(0)->m_selected = selected;
        return effect;
    };
    // The zoom effect has its key point selected, so what is refused here is the kind of effect
    // and not a missing key point.
    VxEffect* zoom = held(new VxZoomEffect(), true);
    VxEffect* rotation = held(new VxRotationEffect(), false);
    Selection()->SetNewSelection(zoom);
    m_pane.picks = {nullptr};
    EXPECT_FALSE(m_rotate->DoClick(Point{60, 70}, &m_pane, false));
    // With a layer selected, a click on empty space clears the selection; with this effect the
    // selection stays.
    EXPECT_EQ(Selection()->GetNumberOfGraphicalObjects(), 1);
    P()->SliderStepped(20);
    EXPECT_FALSE(P()->IsKPBlinking());

    Selection()->SetNewSelection(rotation);
    m_rotate->Regenerate();
    EXPECT_EQ(GetControlTitle(Control(Panel::kKeyPointID)), loadLocalizedString(NONE_MSG));
    // A field edit toggles the blink, a second stops it; nothing turns.
    Type(Panel::kZFieldID, L"30");
    EXPECT_TRUE(P()->IsKPBlinking());
    Type(Panel::kZFieldID, L"40");
    EXPECT_FALSE(P()->IsKPBlinking());
    // A slider step starts it and a second keeps it on; a click toggles it.
    P()->SliderMoved(10);
    EXPECT_TRUE(P()->IsKPBlinking());
    P()->SliderMoved(11);
    EXPECT_TRUE(P()->IsKPBlinking());
    // The blink was left on by the slider, so the toggle turns it off here, and the click is still
    // refused.
    EXPECT_FALSE(m_rotate->DoClick(Point{60, 70}, &m_pane, false));
    EXPECT_FALSE(P()->IsKPBlinking());
    EXPECT_NEAR(Angles().z, 0, 1e-12);

    // With its key point selected the effect turns, and regeneration stops any blink.
    rotation->GetKeyPoint(1)->m_selected = true;
    // Starts a blink so that Regenerate has one to stop.
    P()->ToggleKPBlink();
    m_rotate->Regenerate();
    EXPECT_FALSE(P()->IsKPBlinking());
    // The label counts from one, so key point 1 shows as 2.
    EXPECT_EQ(GetControlTitle(Control(Panel::kKeyPointID)), L"2");
    Type(Panel::kZFieldID, L"30");
    EXPECT_NEAR(rotation->GetLastRotationValuesRad().z, Deg(30), 1e-9);
    // Steps are undone while the effects are certain to exist; the test's own references are
    // dropped last.
    Selection()->ClearGraphicalObjects();
    while (m_doc->CanUndo())
        m_doc->Undo();
    zoom->Release();
    rotation->Release();
}

TEST_F(RotateTest, ARotationEffectTurnsAboutThePanelsAxis)
{
    auto* rotation = new VxRotationEffect();
    rotation->AddRef();
    rotation->SetDocument(m_doc);
    rotation->Initialize(10);
    rotation->GetKeyPoint(0)->m_selected = true;
    Selection()->SetNewSelection(rotation);
    P()->SetCurrentRotationAxis(kXAxis);
    m_rotate->Regenerate();
    // Regenerate copied the panel's axis to the effect. The next change skips Regenerate, and the
    // slider move alone has to pass the axis on.
    EXPECT_EQ(rotation->GetAxis(), kXAxis);
    P()->SetCurrentRotationAxis(kYAxis);
    P()->SliderMoved(10);
    EXPECT_EQ(rotation->GetAxis(), kYAxis);
    // The stored form must name an axis.
    rotation->SetAxis(3);
    rotation->SetAxis(-1);
    // Values outside the three axes are ignored, so the effect keeps the last axis it accepted.
    EXPECT_EQ(rotation->GetAxis(), kYAxis);
    Selection()->ClearGraphicalObjects();
    while (m_doc->CanUndo())
        m_doc->Undo();
    rotation->Release();
}

TEST_F(RotateTest, ASliderDragIsOneStepFromTheFieldsToWhereItEnds)
{
    P()->SetCurrentRotationAxis(kZAxis);
    P()->SliderPressed();
    for (int degrees : {5, 20, 45}) {
        P()->SliderMoved(degrees);
        // Each move sets the angle outright and does not add to the last: after 5, 20 and 45 the
        // angle is 45, not 70. The layer turns live, but no step exists until the release.
        EXPECT_NEAR(Angles().z, Deg(degrees), 1e-9);
    }
    EXPECT_FALSE(m_doc->CanUndo());
    P()->SliderReleased();
    EXPECT_EQ(UndoSteps(), 1);
    // The single step leads back to the angle at the press, not to the last intermediate one.
    EXPECT_NEAR(Angles().z, 0, 1e-12);

    // A drag that ends where it began still records one step.
    m_doc->SetNeedsSave(false);
    P()->SliderPressed();
    P()->SliderMoved(30);
    P()->SliderMoved(0);
    P()->SliderReleased();
    EXPECT_TRUE(m_doc->CanUndo());
    EXPECT_EQ(UndoSteps(), 1);
}

TEST_F(RotateTest, ASliderChangeWithoutAPressIsOneRecordedStep)
{
    // The id is taken from the panel because it depends on where the panel was numbered in the
    // window.
    ControlRef slider = Control(P()->SliderID());
    ASSERT_NE(slider, nullptr);
    // The arrow keys and the wheel reach the bar as its step parts, with no press before.
    TriggerControlAction(slider, kControlDownButtonPart);
    EXPECT_EQ(P()->GetSliderValueDeg(), 1);
    EXPECT_NEAR(Angles().z, Deg(1), 1e-9);
    // A button part moves by 1 degree and a page part by 10, so the slider goes from 0 to 1 and
    // then to 11. With no press to group them, each change is a step of its own.
    TriggerControlAction(slider, kControlPageDownPart);
    EXPECT_EQ(P()->GetSliderValueDeg(), 11);
    EXPECT_NEAR(Angles().z, Deg(11), 1e-9);
    EXPECT_TRUE(m_doc->GetNeedsSave());
    EXPECT_EQ(m_doc->GetTopAction()->GetUndoName(), L"Undo Rotate");
    EXPECT_EQ(UndoSteps(), 2);
    EXPECT_NEAR(Angles().z, 0, 1e-12);
    EXPECT_FALSE(m_doc->GetNeedsSave());
}

TEST_F(RotateTest, TheBarsOwnDragIsOneStep)
{
    auto* bar = qobject_cast<QAbstractSlider*>(ControlWidget(Control(P()->SliderID())));
    ASSERT_NE(bar, nullptr);
    // What the bar does under a mouse drag of its thumb.
    bar->setSliderDown(true);
    for (int degrees : {10, 30, 45}) {
        bar->setSliderPosition(degrees);
        EXPECT_NEAR(Angles().z, Deg(degrees), 1e-9);
    }
    EXPECT_FALSE(m_doc->CanUndo());
    bar->setSliderDown(false);
    EXPECT_EQ(UndoSteps(), 1);
    EXPECT_NEAR(Angles().z, 0, 1e-12);
}

TEST_F(RotateTest, TypedDegreesTurnTheSelectionOneStepEach)
{
    struct Case
    {
        const char* what;
        VxAxis axis;
        // The edited field may belong to another axis than the current one.
        int32_t field;
        const wchar_t* text;
        bool turns;
        // The x angle in degrees after this case. Nothing is reset between cases, and a typed
        // value replaces the old one: 60 typed after -45 gives 60.
        double x;
        double slider;
    } cases[] = {
        {"a lone minus waits", kXAxis, Panel::kXFieldID, L"-", false, 0, 0},
        {"a trailing stop waits", kXAxis, Panel::kXFieldID, L"12.", false, 0, 0},
        {"the current axis moves the slider", kXAxis, Panel::kXFieldID, L"-45", true, -45, -45},
        // The slider follows the current axis's field, not the edited one.
        {"another axis shows its own", kZAxis, Panel::kXFieldID, L"60", true, 60, 0},
    };
    int steps = 0;
    for (const Case& c : cases) {
        P()->SetCurrentRotationAxis(c.axis);
        Type(c.field, c.text);
        // Text that is not yet a finished number records nothing, so just two of the four cases
        // count.
        steps += c.turns ? 1 : 0;
        EXPECT_NEAR(Angles().x, Deg(c.x), 1e-9) << c.what;
        EXPECT_EQ(P()->GetSliderValueDeg(), c.slider) << c.what;
    }
    EXPECT_TRUE(m_doc->GetNeedsSave());
    EXPECT_EQ(UndoSteps(), steps);
    EXPECT_NEAR(Angles().x, 0, 1e-12);
}

TEST_F(RotateTest, TheAxisButtonsActAsOneGroup)
{
    // Gives the y axis an angle of its own, so the slider visibly changes when y becomes current.
    // Editing its field does not make y the current axis.
    Type(Panel::kYFieldID, L"25");
    EXPECT_EQ(P()->GetCurrentRotationAxis(), kZAxis);
    EXPECT_EQ(GetControlValue(Control(P()->AxisButtonID(kZAxis))), 1);
    HICommand command;
    command.commandID = FourCharCode("yAxs");
    // The button's command is sent straight to the panel, which has to clear the other two buttons
    // itself.
    EXPECT_EQ(P()->ProcessCommand(command), kNoErr);
    EXPECT_EQ(P()->GetCurrentRotationAxis(), kYAxis);
    EXPECT_EQ(GetControlValue(Control(P()->AxisButtonID(kXAxis))), 0);
    EXPECT_EQ(GetControlValue(Control(P()->AxisButtonID(kYAxis))), 1);
    EXPECT_EQ(GetControlValue(Control(P()->AxisButtonID(kZAxis))), 0);
    // The slider shows the new axis's angle, and the centre marker knows the axis.
    EXPECT_EQ(P()->GetSliderValueDeg(), 25);
    EXPECT_EQ(Centre()->GetAxis(), kYAxis);
}

TEST(RotatePanelWrapTest, AnglesAreWholeDegreesWrappedIntoAHalfTurn)
{
    struct Case
    {
        double degrees;
        long shown;
    } cases[] = {{179.5, 180}, {-179.5, -180}, {540, 180}, {-200, 160},
                 {180, 180},   {-180, -180},   {0.49, 0},  {-0.5, -1}};
    // Halves round away from zero, so 179.5 gives 180 and -0.5 gives -1. Whole turns are then
    // removed: 540 becomes 180 and -200 becomes 160. Both ends of the range are kept, so 180 and
    // -180 stay distinct.
    for (const Case& c : cases)
        EXPECT_EQ(Panel::WrapDegrees(c.degrees), c.shown) << c.degrees;
}

TEST_F(RotateTest, ResettingShowsWrappedDegreesAndTheCurrentAxisOnTheSlider)
{
    P()->SetCurrentRotationAxis(kZAxis);
    // The third angle is 270 degrees and wraps to -90. As z is the current axis, the slider takes
    // that value too, after wrapping.
    P()->ResetValuesAndSlider(VxPoint3d<double>(kPi, -kPi, 3 * kPi / 2));
    EXPECT_EQ(GetFieldText(Control(Panel::kXFieldID)), L"180");
    EXPECT_EQ(GetFieldText(Control(Panel::kYFieldID)), L"-180");
    EXPECT_EQ(GetFieldText(Control(Panel::kZFieldID)), L"-90");
    EXPECT_EQ(P()->GetSliderValueDeg(), -90);
}

TEST_F(RotateTest, TheCursorTellsWhichHandleIsUnderTheMouse)
{
    // Pane pixels; the window point adds the pane's corner (10, 20).
    struct Case
    {
        int x;
        int y;
        const wchar_t* cursor;
    } cases[] = {
        {0, 0, L"ResourceCursor:5008"},     {-4, 4, L"ResourceCursor:5008"},
        {0, 50, L"ResourceCursor:5018"},    {0, 100, L"ResourceCursor:5009"},
        {200, 0, L"ResourceCursor:5006"},   {200, 50, L"ResourceCursor:5015"},
        {200, 100, L"ResourceCursor:5007"}, {100, 0, L"ResourceCursor:5016"},
        {100, 100, L"ResourceCursor:5017"}, {100, 50, L"ThemeCursor:0"},
        {5, 0, L"ThemeCursor:0"},           {-6, 0, L"ThemeCursor:0"},
    };
    // A handle still counts 4 pixels away from its point, as (-4, 4) shows, but not 5 or 6. The
    // centre marker gets the plain cursor, as it cannot be dragged.
    for (const Case& c : cases) {
        // Starts from another cursor, so finding cursor 0 afterwards proves that the tool set it
        // and did not just leave it alone.
        VxSetThemeCursor(3);
        m_rotate->SetMouseCursor(Point{c.x + 10, c.y + 20});
        EXPECT_EQ(VxGetCurCursorID(), c.cursor) << c.x << "," << c.y;
    }
    Selection()->ClearGraphicalObjects();
    VxSetThemeCursor(3);
    // The same corner that gave a handle cursor above gives the plain one once nothing is
    // selected.
    m_rotate->SetMouseCursor(Point{10, 20});
    EXPECT_EQ(VxGetCurCursorID(), L"ThemeCursor:0");
    // The cursor is shared state, so it is put back for the tests that follow.
    VxSetThemeCursor(0);
}

TEST_F(RotateTest, TheYAxisLineStaysVerticalWhileXAndZTurn)
{
    m_doc->SetDimensions(4, 3, 2);
    // All three angles are non-zero, so the y axis line is checked under both turns that could
    // tilt it.
    Type(Panel::kXFieldID, L"30");
    Type(Panel::kYFieldID, L"40");
    Type(Panel::kZFieldID, L"50");
    VxPoint3d<double> from;
    VxPoint3d<double> to;
    ASSERT_TRUE(m_rotate->AxisLine(kYAxis, from, to));
    // The two ends must match exactly in x and z. The y rotation is the leftmost factor of the
    // posture product, so the x and z rotations do not tilt its axis.
    EXPECT_EQ(from.x, to.x);
    EXPECT_EQ(from.z, to.z);
    EXPECT_NE(from.y, to.y);
    for (VxAxis axis : {kXAxis, kZAxis}) {
        ASSERT_TRUE(m_rotate->AxisLine(axis, from, to));
        const VxPoint3d<double> d(to.x - from.x, to.y - from.y, to.z - from.z);
        // A straight line would have only one non-zero component.
        const int moving = (std::abs(d.x) > 1e-9) + (std::abs(d.y) > 1e-9) + (std::abs(d.z) > 1e-9);
        EXPECT_GE(moving, 2) << axis;
    }
}

class PlainDocWindow : public DocWindow
{
public:
    PlainDocWindow() : DocWindow(L"") { m_bounds = VxQDRect{100, 100, 400, 500}; }
};

TEST_F(RotateTest, UndoAndRedoInAFocusedFieldGoToTheDocumentWindow)
{
    // Takes an array of four letters and the terminator, which is why the loop below copies each
    // code into such an array first.
    auto command = [](const char(&code)[5]) {
        HICommand c;
        c.commandID = FourCharCode(code);
        return CreateCommandEvent(kEventCommandProcess, c);
    };
    ControlRef field = Control(Panel::kZFieldID);
    // With no active document window there is nowhere to send the command, so the field reports it
    // as not handled.
    EXPECT_EQ(SendEvent(command("undo"), GetControlEventTarget(field)), kEventNotHandledErr);

    PlainDocWindow window;
    window.Create();
    m_windows->SetActiveDocWindow(&window);
    Type(Panel::kZFieldID, L"30");
    for (const char* code : {"undo", "redo"}) {
        // Makes the field disagree with the tool, which still holds 30. Handling the command has
        // to refresh the field from the tool.
        SetFieldText(field, L"7");
        char c[5] = {code[0], code[1], code[2], code[3], 0};
        EXPECT_EQ(SendEvent(command(c), GetControlEventTarget(field)), kNoErr) << code;
        // The panel shows the tool's values again at once.
        EXPECT_EQ(GetFieldText(field), L"30") << code;
    }
    // Only undo and redo are passed on; other editing commands stay with the field.
    EXPECT_EQ(SendEvent(command("copy"), GetControlEventTarget(field)), kEventNotHandledErr);
    // Lets pending events run while the window still exists. It is then taken off the window list,
    // because it is a local that dies at the end of the test.
    RunEventLoopFor(0.05);
    m_windows->RemoveDocWindow(&window);
}

TEST_F(RotateTest, UndoAndRedoKeysTypedInAFieldReachTheDocumentWindow)
{
    ControlRef field = Control(Panel::kZFieldID);
    CountingDocWindow window;
    window.Create();
    m_windows->SetActiveDocWindow(&window);
    Type(Panel::kZFieldID, L"30");
    SetFieldText(field, L"7");
    // Control with Z has to act as the document's undo even though a text field has the focus;
    // adding Shift makes it redo.
    TypeKey(field, Qt::Key_Z, Qt::ControlModifier);
    // The panel shows the tool's values again at once.
    EXPECT_EQ(GetFieldText(field), L"30");
    SetFieldText(field, L"7");
    TypeKey(field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(GetFieldText(field), L"30");
    // The counters are read after the event loop has run, so commands that were posted are
    // included. Exactly one of each means that no key was lost or delivered twice.
    RunEventLoopFor(0.05);
    EXPECT_EQ(window.undos, 1);
    EXPECT_EQ(window.redos, 1);
    m_windows->RemoveDocWindow(&window);
}

} // namespace

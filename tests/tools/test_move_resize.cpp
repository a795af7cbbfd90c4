/*
 * Drives the move and resize tool with scripted input and checks what it does to the selection and
 * the document. A test sets the picks the pane will report and the path a drag will follow, then
 * calls DoClick, or TrackDrag for a single handle. The outcome is read from the selection's bounds
 * and location matrix, from the undo and save state, and from the recorded notices. Pane pixels
 * become document units at 100 to 1, after the pane's offset of (10, 20). The tool owns its
 * handles and rebuilds them on Regenerate, so tests fetch them again instead of keeping them.
 */
#include "MoveResizeTestSupport.h"

#include "document/VxEffect.h"
#include "tools/MoveResizeHandles.h"
#include "ui/PlatformUtils.h"

#include <cmath>

using namespace VxEvents;
using namespace VxWidgets;
using namespace vxtest;

namespace {

// Picks the tool's handles of one type and keeps their order. The pointers are borrowed from the
// tool and last only as long as it keeps those handles.
template <class T>
std::vector<T*> HandlesOf(MoveResizeTool* tool)
{
    std::vector<T*> found;
    for (const auto& handle : tool->GetHandles())
        if (auto* typed = dynamic_cast<T*>(handle.get()))
            found.push_back(typed);
    return found;
}

// A division by a zero distance would leave an infinity or a NaN in the matrix, perhaps in an
// entry that the bounds do not show, so all 16 are looked at.
bool Finite(const VxMatrix4x4& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m.Get(r, c)))
                return false;
    return true;
}

// An effect held by the test, with or without a selected key point.
template <class Effect>
struct HeldEffect
{
    explicit HeldEffect(LenticularImage* doc, bool keyPointSelected)
    {
        // The test takes its own reference, which the destructor gives back, so the effect
        // outlives any selection change in between. Initialize comes before GetKeyPoint, since key
        // point 0 has to exist to be selected.
        effect = new Effect();
        effect->AddRef();
        effect->SetDocument(doc);
        effect->Initialize(10);
        if (keyPointSelected)
            effect->GetKeyPoint(0)->m_selected = true;
    }
    ~HeldEffect() { effect->Release(); }
    Effect* effect;
};

TEST_F(MoveResizeTest, HandleSetsFollowTheSelectionAndThePaneMode)
{
    Activate();
    EXPECT_TRUE(m_tool->GetHandles().empty());

    SelectLayer();
    m_tool->Regenerate();
    // One body handle, which comes first, and eight for the sides and corners.
    ASSERT_EQ(m_tool->GetHandles().size(), 9u);
    EXPECT_NE(dynamic_cast<BodyHandle*>(m_tool->GetHandles()[0].get()), nullptr);
    // Horizontal and vertical direction of each handle, running through -1, 0 and 1 with the
    // vertical changing fastest. (0, 0) is left out because it would be no side at all.
    const std::pair<int, int> order[] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1},
                                         {0, 1},   {1, -1}, {1, 0},  {1, 1}};
    std::vector<BoundsHandle*> bounds = HandlesOf<BoundsHandle>(m_tool);
    ASSERT_EQ(bounds.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(bounds[i]->GetHorizontal(), order[i].first) << i;
        EXPECT_EQ(bounds[i]->GetVertical(), order[i].second) << i;
        EXPECT_EQ(bounds[i]->GetDataObject(), Selection());
    }

    // In model mode the body and bounds handles give way to two depth handles that differ in their
    // flag.
    m_toolPane->mode = ToolPane::kModelMode;
    m_tool->Regenerate();
    std::vector<DepthHandle*> depth = HandlesOf<DepthHandle>(m_tool);
    ASSERT_EQ(m_tool->GetHandles().size(), 2u);
    ASSERT_EQ(depth.size(), 2u);
    EXPECT_FALSE(depth[0]->GetFlag());
    EXPECT_TRUE(depth[1]->GetFlag());

    m_toolPane->mode = ToolPane::kViewMode;
    // A translation effect can only be moved, so it gets the body handle alone; the zoom effect
    // below can only be scaled and gets the eight bounds handles without a body.
    HeldEffect<VxTranslationEffect> move(m_doc, true);
    Selection()->SetNewSelection(move.effect);
    m_tool->Regenerate();
    EXPECT_EQ(m_tool->GetHandles().size(), 1u);
    EXPECT_EQ(HandlesOf<BodyHandle>(m_tool).size(), 1u);
    HeldEffect<VxZoomEffect> zoom(m_doc, true);
    Selection()->SetNewSelection(zoom.effect);
    m_tool->Regenerate();
    EXPECT_EQ(HandlesOf<BoundsHandle>(m_tool).size(), 8u);
    EXPECT_EQ(m_tool->GetHandles().size(), 8u);
    // The selection lets go of the effects before they are released at the end of the test.
    Selection()->ClearGraphicalObjects();

    // Activating -1 leaves no tool active, and the tool drops its handles.
    ToolManager::GetInstance()->SetActiveTool(-1, false);
    EXPECT_TRUE(m_tool->GetHandles().empty());
}

TEST_F(MoveResizeTest, ClickingEmptySpaceClearsTheSelectionWithOneNotice)
{
    SelectLayer();
    Activate();
    // Selecting the layer and activating the tool may have sent notices of their own; only those
    // of the click are to be counted.
    m_recorder.notices.clear();
    // A null pick stands for a click that hits nothing.
    m_pane.picks = {nullptr};
    EXPECT_FALSE(m_tool->DoClick(Point{50, 50}, &m_pane, false));
    EXPECT_EQ(Selection()->GetNumberOfGraphicalObjects(), 0);
    ASSERT_EQ(m_recorder.notices.size(), 1u);
    EXPECT_EQ(m_recorder.notices[0].sender, m_tool);
    EXPECT_EQ(m_recorder.notices[0].subType, UpdateHint::kSelectionSubType);
    EXPECT_EQ(m_recorder.notices[0].object, Selection());
    EXPECT_NE(m_recorder.notices[0].data, nullptr);
    // Changing the selection is not an undoable action.
    EXPECT_FALSE(m_doc->CanUndo());
}

TEST_F(MoveResizeTest, ADragRecordsOneUndoableActionAndADragBackNone)
{
    SelectLayer();
    Activate();
    // Clears the mark so that the checks below see only what the drags do to it.
    m_doc->SetNeedsSave(false);
    const VxMatrix4x4 start = Selection()->GetLocationMatrix(0);
    BodyHandle* body = HandlesOf<BodyHandle>(m_tool).front();

    // Out and back to the press point: the steps sum to nothing.
    m_pane.picks = {body};
    m_toolPane->path = {{110, 70}, {160, 95}, {60, 70}};
    EXPECT_TRUE(m_tool->DoClick(Point{60, 70}, &m_pane, false));
    // The drag did take place, so the unchanged matrix is the result of its steps and not of a
    // click that was ignored.
    EXPECT_EQ(m_toolPane->drags, 1);
    EXPECT_TRUE(Selection()->GetLocationMatrix(0) == start);
    EXPECT_FALSE(m_doc->CanUndo());
    EXPECT_FALSE(m_doc->GetNeedsSave());

    // The handle is looked up again, as the finished drag may have rebuilt the set.
    body = HandlesOf<BodyHandle>(m_tool).front();
    m_pane.picks = {body};
    m_toolPane->path = {{110, 70}, {160, 120}};
    m_recorder.notices.clear();
    EXPECT_TRUE(m_tool->DoClick(Point{60, 70}, &m_pane, false));
    // From (60, 70) to (160, 120) is 100 pixels right and 50 down, which is 1.0 and 0.5 in
    // document units.
    EXPECT_NEAR(Bounds().left, 1.0, 1e-9);
    EXPECT_NEAR(Bounds().top, 0.5, 1e-9);
    EXPECT_TRUE(m_doc->CanUndo());
    EXPECT_TRUE(m_doc->GetNeedsSave());
    EXPECT_EQ(m_recorder.CountOf(UpdateHint::kChanged) > 0, true);
    m_doc->Undo();
    EXPECT_TRUE(Selection()->GetLocationMatrix(0) == start);
    EXPECT_NEAR(Bounds().left, 0.0, 1e-9);
    // The path had two steps, yet a single Undo empties the list: the whole drag is one action.
    // Undoing it also takes back the save mark.
    EXPECT_FALSE(m_doc->CanUndo());
    EXPECT_FALSE(m_doc->GetNeedsSave());
}

TEST_F(MoveResizeTest, ClickingALayerSelectsItAndDragsAHandleAtOnce)
{
    Activate();
    GraphicalObject* picture = m_layer->GetActualObject(0);
    ASSERT_NE(picture, nullptr);
    // The picture under the point first; the regenerated body handle at the second pick.
    m_pane.picks = {picture};
    m_toolPane->path = {{150, 70}};
    // The tool's notice makes the window regenerate the tool: the test does what it would.
    struct Regenerating : Observer
    {
        MoveResizeTool* tool;
        ScriptedPane* pane;
        void ObservableUpdated(Observable*, UpdateHint* hint) override
        {
            // Only the tool's own selection notice may rebuild the handles. Reacting to others,
            // such as those sent while dragging, could replace the handle in use.
            if (hint->m_subType == UpdateHint::kSelectionSubType && hint->m_sender == tool) {
                tool->Regenerate();
                // This runs inside DoClick, between its two picks, so the second pick finds the
                // new body handle.
                pane->picks = {tool->GetHandles().front().get()};
            }
        }
    } window;
    window.tool = m_tool;
    window.pane = &m_pane;
    window.AddObserverToObservable(m_doc);
    EXPECT_TRUE(m_tool->DoClick(Point{60, 70}, &m_pane, false));
    // The observer is a local object and has to be taken off the document before it goes out of
    // scope.
    window.RemoveObserverFromObservable(m_doc);
    ASSERT_EQ(Selection()->GetNumberOfGraphicalObjects(), 1);
    // The pick was the picture, but the layer that holds it becomes the selection.
    EXPECT_EQ(Selection()->GetGraphicalObject(0), m_layer);
    // One click both selected and dragged: 150 - 60 = 90 pixels, or 0.9 units.
    EXPECT_NEAR(Bounds().left, 0.9, 1e-9);
    EXPECT_TRUE(m_doc->CanUndo());
}

TEST_F(MoveResizeTest, EffectsThatCannotBeEditedHereEndTheClick)
{
    Activate();
    HeldEffect<VxRotationEffect> rotation(m_doc, true);
    Selection()->SetNewSelection(rotation.effect);
    m_pane.picks = {nullptr};
    EXPECT_FALSE(m_tool->DoClick(Point{60, 70}, &m_pane, false));
    // The pick is null as for a click on empty space, but here the selection stays.
    EXPECT_EQ(Selection()->GetNumberOfGraphicalObjects(), 1);

    // A translation effect without a selected key point starts the blink instead.
    m_tool->CreatePropertiesPanel(nullptr, VxRect<long>(0, 0, 600, 36), 220);
    HeldEffect<VxTranslationEffect> move(m_doc, false);
    Selection()->SetNewSelection(move.effect);
    EXPECT_FALSE(m_tool->DoClick(Point{60, 70}, &m_pane, false));
    EXPECT_TRUE(m_tool->GetPanel()->IsKPBlinking());
    EXPECT_EQ(Selection()->GetNumberOfGraphicalObjects(), 1);
    // Both held effects are released at the end of the test, so the selection and the tool's
    // handles must stop referring to them first.
    Selection()->ClearGraphicalObjects();
    m_tool->Regenerate();
}

struct BoundsCase
{
    // Press and path are pixels relative to the selection's top left corner; the pane's offset is
    // added when the case runs.
    const char* what;
    int h;
    int v;
    VxPoint<long> press;
    std::vector<VxPoint<long>> path;
    bool shift;
    VxCube<double> expected; // left, top, right, bottom used
};

TEST_F(MoveResizeTest, BoundsHandlesScaleAboutTheOppositeSide)
{
    SelectLayer();
    Activate();
    // The layer covers 2 x 1 units, or 200 x 100 pixels. A factor is the distance from the
    // opposite side now, divided by that at the press: 400 / 200 = 2. The corner with Shift is
    // pulled by 1.5 across and 3 down and takes 1.5 for both. The left edge dragged to 300 lies
    // 100 beyond the right edge at 200, a factor of -0.5, so the layer ends up mirrored from 2 to
    // 3.
    const BoundsCase cases[] = {
        {"right edge to twice the width",
         1,
         0,
         {200, 50},
         {{400, 50}},
         false,
         doctest::Cube(0, 0, 0, 4, 1, 0)},
        {"and back to the press point",
         1,
         0,
         {200, 50},
         {{400, 50}, {200, 50}},
         false,
         doctest::Cube(0, 0, 0, 2, 1, 0)},
        {"corner with Shift: equal factors",
         1,
         1,
         {200, 100},
         {{300, 300}},
         true,
         doctest::Cube(0, 0, 0, 3, 1.5, 0)},
        {"top edge with Shift: unchanged",
         0,
         -1,
         {100, 0},
         {{100, -100}},
         true,
         doctest::Cube(0, 0, 0, 2, 1, 0)},
        {"left edge past the right edge mirrors",
         -1,
         0,
         {0, 50},
         {{300, 50}},
         false,
         doctest::Cube(2, 0, 0, 3, 1, 0)},
        {"a step onto the opposite edge keeps the last factor",
         1,
         0,
         {200, 50},
         {{0, 50}, {100, 50}},
         false,
         doctest::Cube(0, 0, 0, 1, 1, 0)},
    };
    for (const BoundsCase& c : cases) {
        const VxMatrix4x4 start = Selection()->GetLocationMatrix(0);
        BoundsHandle handle(Selection(), c.h, c.v);
        // The handle is made here and tracked without DoClick, so the test sets the view of the
        // drag itself.
        handle.m_dragView = 0;
        m_toolPane->shift = c.shift;
        m_toolPane->path.clear();
        for (const VxPoint<long>& p : c.path)
            m_toolPane->path.push_back(VxPoint<long>(p.x + 10, p.y + 20));
        m_toolPane->TrackDrag(&handle, VxPoint<long>(c.press.x + 10, c.press.y + 20), 0x401,
                              nullptr);
        const VxCube<double> b = Bounds();
        EXPECT_NEAR(b.left, c.expected.left, 1e-9) << c.what;
        EXPECT_NEAR(b.right, c.expected.right, 1e-9) << c.what;
        EXPECT_NEAR(b.top, c.expected.top, 1e-9) << c.what;
        EXPECT_NEAR(b.bottom, c.expected.bottom, 1e-9) << c.what;
        EXPECT_TRUE(Finite(Selection()->GetLocationMatrix(0))) << c.what;
        // Put the selection back for the next case.
        VxMatrix4x4 undo = Selection()->GetLocationMatrix(0);
        // The inverse exists because no case ends on a factor of 0. Combined with the start matrix
        // it takes the selection back, and setting the start matrix afterwards keeps rounding from
        // carrying over into the next case.
        undo.Inverse();
        undo.MultBy(start, false);
        Selection()->MultiplyMatrixBy(undo, true);
        Selection()->SetLocationMatrix(start);
        Selection()->Regenerate(true);
    }
}

TEST_F(MoveResizeTest, ASideOfNoSizeAtThePressIsNeverScaled)
{
    VxLayer* flat = new VxLayer();
    flat->SetDocument(m_doc);
    flat->SetContainer(m_doc);
    m_doc->InsertGraphicalObject(flat, nullptr);
    // Left and right are both 1, so the layer is a line without width and one unit high.
    doctest::AddSegment(flat, 0, 9, doctest::Cube(1, 0, 0, 1, 1, 0));
    Selection()->SetNewSelection(flat);
    Activate();
    BoundsHandle right(Selection(), 1, 1);
    right.m_dragView = 0;
    // From the bottom corner (pane pixels 100, 100) down by a whole height.
    m_toolPane->path = {{310, 220}};
    // The corner handle scales both ways. Downwards the distance goes from 100 to 200 pixels, a
    // factor of 2; sideways the distance at the press is 0, so dividing by it gives no usable
    // factor and the width has to stay 0.
    m_toolPane->TrackDrag(&right, VxPoint<long>(110, 120), 0x401, nullptr);
    EXPECT_TRUE(Finite(Selection()->GetLocationMatrix(0)));
    const VxCube<double> b = Bounds();
    EXPECT_NEAR(b.right - b.left, 0.0, 1e-9);
    EXPECT_NEAR(b.bottom - b.top, 2.0, 1e-9);
}

TEST_F(MoveResizeTest, TheCursorTellsWhatADragWouldDo)
{
    SelectLayer();
    Activate();
    // The selection covers pane pixels 0..200 x 0..100; the pane starts at (10, 20).
    struct Case
    {
        int x;
        int y;
        const wchar_t* cursor;
    } cases[] = {
        {100, 50, L"ResourceCursor:5010"},  {1, 20, L"ThemeCursor:0"},
        {-5, 50, L"ThemeCursor:0"},         {203, 52, L"ThemeCursor:16"},
        {196, 50, L"ThemeCursor:16"},       {204, 50, L"ThemeCursor:0"},
        {0, 50, L"ThemeCursor:15"},         {100, 0, L"ThemeCursor:19"},
        {100, 100, L"ThemeCursor:20"},      {0, 0, L"ResourceCursor:5012"},
        {200, 100, L"ResourceCursor:5012"}, {200, 0, L"ResourceCursor:5011"},
        {0, 100, L"ResourceCursor:5011"},
    };
    // Handles sit on the corners and in the middle of the sides. Near the right one at (200, 50),
    // 3 pixels outside still counts and 4 does not, while 4 pixels inside the handle still wins
    // over the body. Opposite corners share a cursor because they drag along the same diagonal.
    for (const Case& c : cases) {
        // Sets a cursor that no case expects, so one left over from the previous case cannot pass
        // for a right answer.
        VxSetThemeCursor(3);
        m_tool->SetMouseCursor(Point{c.x + 10, c.y + 20});
        EXPECT_EQ(VxGetCurCursorID(), c.cursor) << c.x << "," << c.y;
    }
    VxSetThemeCursor(0);
}

} // namespace

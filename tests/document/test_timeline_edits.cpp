/*
 * Checks the edits behind dragging on the timeline: moving segments or their ends, moving key
 * points, and removing or adding effects. A VxSegmentSelection holds the selected segments with
 * three handles for each; its MoveSegments rounds a drag to whole views, applies it to the whole
 * selection or not at all, and keeps the leftover while tracking is on. Actions replay such edits
 * through an ActionStack, where AddAction records without running: a move already made by a drag
 * can be undone right away, while other edits need Do() first. A Recorder on the root collects the
 * notices that are sent.
 */
#include "TimelineTestSupport.h"

#include "document/Action.h"
#include "document/TimelineActions.h"
#include "document/VxHandles.h"
#include "document/VxSegmentSelection.h"

using namespace doctest;

using TimelineEditTest = DocumentTest;

namespace {

// A ten-view document with one layer whose segments are [2, 4] and [6, 7].
struct Timeline
{
    Timeline()
    {
        root.SetNumberOfViews(10);
        root.Adopt(layer);
        a = AddSegment(layer, 2, 4);
        b = AddSegment(layer, 6, 7);
        selection->AddRef();
        // Attached last, so that notices from building the layer and its segments are not counted.
        recorder.AddObserverToObservable(&root);
    }
    ~Timeline()
    {
        // The recorder has to let go while root still exists. The members are destroyed after this
        // body, in reverse order, so root goes last.
        recorder.RemoveObserverFromObservable(&root);
        selection->Release();
    }
    void Select(std::initializer_list<VxSegment*> segments)
    {
        for (VxSegment* s : segments)
            selection->InsertGraphicalObject(s, nullptr);
    }
    std::pair<int, int> Range(const VxSegment* s) const
    {
        return {s->GetStartFrame(), s->GetEndFrame()};
    }

    Root root;
    VxLayer* layer = new VxLayer();
    VxSegment* a = nullptr;
    VxSegment* b = nullptr;
    VxSegmentSelection* selection = new VxSegmentSelection();
    Recorder recorder;
};

using Range = std::pair<int, int>;

} // namespace

TEST_F(TimelineEditTest, MoveSegmentsRoundsAndKeepsTheRest)
{
    struct Case
    {
        // The drag is given in views for the first and the last view of segment a. The residuals
        // are what GetTrackMovement reports afterwards: the drag minus its rounded value, or the
        // full drag if the move is refused. A start of -1.6 rounds to -2, takes the segment's
        // start from view 2 to 0 and leaves 0.4.
        double start;
        double end;
        Range range;
        double residualStart;
        double residualEnd;
        bool refused;
    };
    const Case cases[] = {
        {0.4, 0.4, {2, 4}, 0.4, 0.4, false},   // less than half a view moves nothing
        {-0.5, -0.5, {1, 3}, 0.5, 0.5, false}, // halves go away from zero
        {0.5, 0.5, {3, 5}, -0.5, -0.5, false},
        {-1.6, 0.0, {0, 4}, 0.4, 0.0, false}, // a bounds handle moves one end
        {0.0, -2.2, {2, 2}, 0.0, -0.2, false},
        {-3.0, -3.0, {2, 4}, -3.0, -3.0, true}, // would start before view 0
        {1.6, 1.6, {2, 4}, 1.6, 1.6, true},     // would share view 6 with the neighbour
        {0.0, 5.0, {2, 4}, 0.0, 5.0, true},     // would end past the last view
        {0.0, -3.0, {2, 4}, 0.0, -3.0, true},   // would end before it starts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ", " << c.end);
        // A new timeline for each case, so that none starts from the ranges another one left
        // behind.
        Timeline t;
        t.Select({t.a});
        // The leftover can be read just while tracking is on, so this has to come before the move.
        t.selection->SetTracking(true);
        t.selection->MoveSegments(c.start, c.end);
        EXPECT_EQ(t.Range(t.a), c.range);
        EXPECT_EQ(t.Range(t.b), Range(6, 7));
        double start = 0;
        double end = 0;
        t.selection->GetTrackMovement(start, end);
        EXPECT_NEAR(start, c.residualStart, 1e-12);
        EXPECT_NEAR(end, c.residualEnd, 1e-12);
        // Every accepted move is announced, even one that rounds to nothing.
        EXPECT_EQ(t.recorder.notices.size(), c.refused ? 0u : 1u);
        if (!c.refused) {
            EXPECT_EQ(t.recorder.notices[0].object, static_cast<GraphicalObject*>(t.a));
            EXPECT_EQ(t.recorder.notices[0].subType, 11);
        }
    }
}

// A depth layer's segment ends one view past the document's last view: it must still drag,
// from where it is shown to end (the last view), and its end stays put while only the start
// moves.
TEST_F(TimelineEditTest, SegmentEndingPastTheLastViewDragsFromTheLastView)
{
    struct Case
    {
        const char* what;
        double start; // both deltas: the body; one: that end's handle
        double end;
        Range range;
    };
    // The end counts from view 9 and not from 10, so two views left gives 7. One view right would
    // give 10, past the last view, and is refused, as is a start at -1. Moving the start alone
    // leaves the stored end at 10, because an end that does not move is not pulled back to 9.
    const Case cases[] = {
        {"end two views left", 0.0, -2.0, {0, 7}},   {"end one view right", 0.0, 1.0, {0, 10}},
        {"start one view right", 1.0, 0.0, {1, 10}}, {"start one view left", -1.0, 0.0, {0, 10}},
        {"body one view left", -1.0, -1.0, {0, 10}}, {"body one view right", 1.0, 1.0, {0, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Root root;
        root.SetNumberOfViews(10);
        auto* layer = new VxLayer();
        root.Adopt(layer);
        // The views run from 0 to 9, so an end at 10 is one too far.
        VxSegment* wide = AddSegment(layer, 0, 10);
        auto* selection = new VxSegmentSelection();
        selection->AddRef();
        selection->InsertGraphicalObject(wide, nullptr);
        selection->SetHandlesViewData(VxSize<double>(0.1, 0.2), VxSize<double>(0.3, 0.3),
                                      layer->GetSegmentCollection());
        // A segment's handles come in the order start, end, body, so index 1 is the end handle.
        auto* end = dynamic_cast<VxSegmentBoundsHandle*>(selection->GetHandles()[1].get());
        ASSERT_NE(end, nullptr);
        // Its end handle sits inside the last view, where a press can reach it.
        EXPECT_EQ(end->GetDataPos(), 10.0);
        EXPECT_NEAR(end->GetDrawX(), 9.9, 1e-12);
        selection->SetTracking(true);
        selection->MoveSegments(c.start, c.end);
        EXPECT_EQ(Range(wide->GetStartFrame(), wide->GetEndFrame()), c.range);
        selection->SetTracking(false);
        selection->Release();
    }
}

TEST_F(TimelineEditTest, RefusedMoveLeavesEverySelectedSegment)
{
    Timeline t;
    t.Select({t.a, t.b});
    // Segment a would go to [5, 7], but since b cannot move, a has to stay as well.
    t.selection->MoveSegments(3.0, 3.0); // b would end on view 10
    EXPECT_EQ(t.Range(t.a), Range(2, 4));
    EXPECT_EQ(t.Range(t.b), Range(6, 7));
    // Segment a lands on view 6, which b held until now. This is allowed because b moves on to [8,
    // 9] in the same step, so selected segments must not be tested against each other's old
    // places.
    t.selection->MoveSegments(2.0, 2.0);
    EXPECT_EQ(t.Range(t.a), Range(4, 6));
    EXPECT_EQ(t.Range(t.b), Range(8, 9));
}

TEST_F(TimelineEditTest, TrackMovementIsZeroOutsideADrag)
{
    Timeline t;
    t.Select({t.a});
    t.selection->SetTracking(true);
    t.selection->MoveSegments(0.3, 0.3);
    // Ending the drag drops the leftover of 0.3.
    t.selection->SetTracking(false);
    // Starting from 1 shows that GetTrackMovement writes zeros and does not merely leave its
    // arguments alone.
    double start = 1;
    double end = 1;
    t.selection->GetTrackMovement(start, end);
    EXPECT_EQ(start, 0.0);
    EXPECT_EQ(end, 0.0);
}

TEST_F(TimelineEditTest, HandlesFollowTheMembership)
{
    Timeline t;
    t.Select({t.a, t.b});
    const auto& handles = t.selection->GetHandles();
    ASSERT_EQ(handles.size(), 6u);
    // Indices 0 to 2 belong to a and 3 to 5 to b. Within each group, i % 3 tells the start, end
    // and body handle apart.
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        auto* handle = dynamic_cast<VxSegmentHandle*>(handles[i].get());
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handle->GetSegment(), i < 3 ? t.a : t.b);
        EXPECT_TRUE(handle->IsActive());
        EXPECT_EQ(handle->GetContainer(), t.selection);
        auto* bounds = dynamic_cast<VxSegmentBoundsHandle*>(handle);
        switch (i % 3) {
        case 0:
            ASSERT_NE(bounds, nullptr);
            EXPECT_TRUE(bounds->IsStart());
            break;
        case 1:
            ASSERT_NE(bounds, nullptr);
            EXPECT_FALSE(bounds->IsStart());
            break;
        default:
            EXPECT_NE(dynamic_cast<VxSegmentMoveHandle*>(handle), nullptr);
        }
    }
    // Taking a segment out of the selection also takes its three handles, which leaves those of b.
    t.selection->RemoveGraphicalObject(t.a);
    EXPECT_EQ(t.selection->GetHandles().size(), 3u);
}

TEST_F(TimelineEditTest, HandlePositions)
{
    Timeline t;
    t.Select({t.a});
    // The first size acts as a margin: the handles are drawn 0.1 inside the segment's edges, and
    // the bar keeps 0.2 from the top and bottom of a row 1 high.
    t.selection->SetHandlesViewData(VxSize<double>(0.1, 0.2), VxSize<double>(0.3, 0.3),
                                    t.layer->GetSegmentCollection());
    const auto& h = t.selection->GetHandles();
    auto* start = dynamic_cast<VxSegmentBoundsHandle*>(h[0].get());
    auto* end = dynamic_cast<VxSegmentBoundsHandle*>(h[1].get());
    auto* move = dynamic_cast<VxSegmentMoveHandle*>(h[2].get());
    EXPECT_EQ(start->GetDataPos(), 2.0);
    EXPECT_NEAR(start->GetDrawX(), 2.1, 1e-12);
    // The end view is inclusive, so the right edge of [2, 4] is at 4 + 1 = 5 and its handle is
    // drawn at 5 - 0.1 = 4.9.
    EXPECT_EQ(end->GetDataPos(), 5.0);
    EXPECT_NEAR(end->GetDrawX(), 4.9, 1e-12);
    EXPECT_EQ(move->GetDataPos(), 2.0);
    const VxRect<double> bar = move->GetDrawRect();
    EXPECT_NEAR(bar.left, 2.1, 1e-12);
    EXPECT_NEAR(bar.top, 0.2, 1e-12);
    EXPECT_NEAR(bar.right, 4.9, 1e-12);
    EXPECT_NEAR(bar.bottom, 0.8, 1e-12);

    // A drag short of a whole view shifts the drawn handles by what is left.
    t.selection->SetTracking(true);
    // Going from 5 to 5.3 is a drag of 0.3, which rounds to no move. The leftover is added to the
    // drawn end, 4.9 + 0.3 = 5.2, while the start has none and stays at 2.1.
    end->MoveDataPos(5.3);
    EXPECT_EQ(t.Range(t.a), Range(2, 4));
    EXPECT_NEAR(end->GetDrawX(), 5.2, 1e-12);
    EXPECT_NEAR(start->GetDrawX(), 2.1, 1e-12);
    // The body handle's position is the segment's start, so going from 2 to 1 moves both ends by
    // -1.
    move->MoveDataPos(1.0);
    EXPECT_EQ(t.Range(t.a), Range(1, 3));
}

TEST_F(TimelineEditTest, MoveSegmentActionWorksOnItsOwnCopy)
{
    Timeline t;
    t.Select({t.a});
    t.selection->MoveSegments(-2.0, -2.0); // the drag: [0, 2]
    ActionStack stack;
    // The drag has already moved the segment, so the action is recorded without Do(), and the
    // first Undo() takes the -2 back.
    stack.AddAction(new MoveSegmentAction(t.selection, -2, -2));
    // From here the selection holds b instead of a. Undo and Redo must still move a, so the action
    // cannot look at the live selection.
    t.selection->ClearGraphicalObjects();
    t.Select({t.b});
    stack.Undo();
    EXPECT_EQ(t.Range(t.a), Range(2, 4));
    EXPECT_EQ(t.Range(t.b), Range(6, 7));
    stack.Redo();
    EXPECT_EQ(t.Range(t.a), Range(0, 2));
    EXPECT_EQ(stack.GetTopAction()->GetUndoName(), L"Undo Move Segments");

    // Undoing this action before it was done takes 3 off the end of b, 7 - 3 = 4, which lies
    // before its start. The action applies its amounts without the limits MoveSegments keeps, so
    // Do() adds exactly the same 3 back.
    MoveSegmentAction endsOnly(t.selection, 0, 3);
    endsOnly.Undo();
    EXPECT_EQ(t.Range(t.b), Range(6, 4));
    endsOnly.Do();
    EXPECT_EQ(t.Range(t.b), Range(6, 7));
}

TEST_F(TimelineEditTest, MoveKeyPointActionKeepsOrderAndTheKeyPoint)
{
    Timeline t;
    auto* effect = new VxTranslationEffect();
    effect->SetDocument(&t.root);
    t.layer->SetFirstEffect(effect);
    VxKeyPoint* k0 = AddKeyPoint(effect, 0);
    VxKeyPoint* moved = AddKeyPoint(effect, 2);
    VxKeyPoint* k5 = AddKeyPoint(effect, 5);
    VxKeyPoint* k9 = AddKeyPoint(effect, 9);
    // The drag took the key point past its neighbour; the timeline sorted them.
    moved->SetFrame(7);
    // Sorting with the frame at 7 puts the key point behind k5. Setting the frame back to 2 does
    // not sort again, so the list is out of order when the action is made.
    effect->SortKeyPointsByFrames();
    moved->SetFrame(2);
    ActionStack stack;
    stack.AddAction(new MoveKeyPointAction(moved, 2, 7));
    stack.Do();
    EXPECT_EQ(moved->GetFrame(), 7);
    // Undo has to sort after it sets the frame, or the key point would still stand behind k5.
    stack.Undo();
    EXPECT_EQ(moved->GetFrame(), 2);
    const std::vector<VxKeyPoint*> order{k0, moved, k5, k9};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(effect->GetKeyPoint(i), order[size_t(i)]) << i;
    // One notice for Do() and one for Undo().
    ASSERT_EQ(t.recorder.notices.size(), 2u);
    EXPECT_EQ(t.recorder.notices[1].subType, 16);
    EXPECT_EQ(t.recorder.notices[1].type, 4);
    EXPECT_EQ(t.recorder.notices[1].sender, nullptr);
    EXPECT_EQ(stack.GetNextAction()->GetRedoName(), L"Redo Move KeyPoint");

    // The action outlives the effect that held the key point.
    t.layer->RemoveEffect(effect);
    // Works only if the action has its own reference to the key point, since the layer has let go
    // of the effect.
    stack.Redo();
    EXPECT_EQ(moved->GetFrame(), 7);
}

TEST_F(TimelineEditTest, RemovedEffectComesBackAtItsRank)
{
    Timeline t;
    // Despite its name, SetFirstEffect leaves the effects already there in front, so the chain
    // becomes M, R, Z with the rotation at index 1.
    for (char k : std::string("MRZ")) {
        VxEffect* e = MakeEffect(k);
        e->SetDocument(&t.root);
        t.layer->SetFirstEffect(e);
    }
    VxEffect* rotation = t.layer->GetEffects()[1];
    VxEffect* movement = t.layer->GetEffects()[0];
    ActionStack stack;
    // The second argument is an object through which the action finds the layer, here a
    // neighbouring effect that stays in the chain. The last one is false to remove and true to
    // add.
    stack.AddAction(new AddRemoveEffectAction(rotation, movement, false));
    stack.Do();
    EXPECT_EQ(ChainKinds(t.layer), "MZ");
    EXPECT_EQ(stack.GetTopAction()->GetUndoName(), L"Undo Remove Effect");
    // The rotation has to return between the two others and not at the end of the chain.
    stack.Undo();
    EXPECT_EQ(ChainKinds(t.layer), "MRZ");
    EXPECT_EQ(t.layer->GetEffects()[1], rotation);
    ExpectChainLinked(t.layer, rotation); // the action holds it too
    ASSERT_EQ(t.recorder.notices.size(), 2u);
    // Type 3 announces the removal and type 5 the return. The data of the first notice is the
    // layer, although the action was given just the movement effect.
    EXPECT_EQ(t.recorder.Types(), (std::vector<int32_t>{3, 5}));
    EXPECT_EQ(t.recorder.notices[0].object, static_cast<GraphicalObject*>(rotation));
    EXPECT_EQ(t.recorder.notices[0].data, static_cast<GraphicalObject*>(t.layer));
    EXPECT_EQ(t.recorder.notices[0].subType, 13);

    // Added through an object inside the layer.
    auto* zoom = new VxZoomEffect();
    stack.AddAction(new AddRemoveEffectAction(zoom, t.a, true));
    // The new zoom joins the one already there, giving two in a row, and undoing brings the chain
    // back to three effects.
    stack.Do();
    EXPECT_EQ(ChainKinds(t.layer), "MRZZ");
    stack.Undo();
    EXPECT_EQ(ChainKinds(t.layer), "MRZ");
}

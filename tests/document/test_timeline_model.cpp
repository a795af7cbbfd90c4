/*
 * Checks how a layer, its effects and its segments answer questions about one view. Effects form a
 * chain from the layer's top down to its segment collection, SetFirstEffect places them by kind,
 * and key points give an effect the values between which it interpolates a matrix or an opacity.
 * The scenarios build a fresh layer in a fixture, add segments, effects and key points through
 * shared helpers, and then compare matrices, lookups and links. Fixtures hold a reference for
 * their own scope, so objects that must outlive a removal need an extra one.
 */
#include "TimelineTestSupport.h"

#include <numbers>

using namespace doctest;

using TimelineModelTest = DocumentTest;

// Owns a layer for one scenario.
struct LayerFixture
{
    // The member initializer below runs before this body, so the pointer is already set when the
    // reference is taken. The destructor gives the reference back, also when an ASSERT leaves the
    // test early.
    LayerFixture() { layer->AddRef(); }
    ~LayerFixture() { layer->Release(); }
    VxLayer* layer = new VxLayer();
};

// Without effects the top of the chain is the collection itself, and the layer's matrix for a view
// is exactly the stored one, hence the exact comparison instead of a tolerance.
TEST_F(TimelineModelTest, NewLayerShowsItsCollectionUnchanged)
{
    LayerFixture f;
    VxMatrix4x4 stored = Shifted(2, 3);
    f.layer->SetLocationMatrix(stored);
    EXPECT_EQ(f.layer->GetFirstEffect(), nullptr);
    EXPECT_EQ(f.layer->GetTop(), f.layer->GetSegmentCollection());
    EXPECT_EQ(f.layer->GetLocationMatrix(4), stored);
    EXPECT_EQ(f.layer->GetOpacity(), 1.0);
    ExpectPoint(f.layer->GetLastRotationValuesRad(), 0, 0, 0);
    ExpectChainLinked(f.layer);
}

// Position follows from the kind and not from the order of the calls. Adding Z, M, R gives M, R, Z
// from the top down, and adding R and then Z still leaves R on top, although Z came last.
TEST_F(TimelineModelTest, ChainKeepsKindOrder)
{
    struct Case
    {
        const char* added;
        const char* chain;
    };
    for (const Case& c : {Case{"ZMR", "MRZ"}, Case{"RZ", "RZ"}, Case{"ZRO", "ORZ"},
                          Case{"MZ", "MZ"}, Case{"ZZR", "RZZ"}}) {
        SCOPED_TRACE(c.added);
        LayerFixture f;
        // Adds one effect per letter until the terminating zero, so the string reads in the order
        // of insertion while the expected chain reads from the top down.
        for (const char* k = c.added; *k; ++k)
            f.layer->SetFirstEffect(MakeEffect(*k));
        EXPECT_EQ(ChainKinds(f.layer), c.chain);
        ExpectChainLinked(f.layer);
    }
}

// Kind alone cannot order two movements, so the newer one goes above the older. GetEffects lists
// the chain from the top, which puts the second effect first.
TEST_F(TimelineModelTest, LaterEffectOfSameRankSitsHigher)
{
    LayerFixture f;
    VxEffect* first = MakeEffect('M');
    VxEffect* second = MakeEffect('M');
    f.layer->SetFirstEffect(first);
    f.layer->SetFirstEffect(second);
    EXPECT_EQ(f.layer->GetEffects(), (std::vector<VxEffect*>{second, first}));
}

TEST_F(TimelineModelTest, RemovingEffects)
{
    {
        SCOPED_TRACE("only effect");
        LayerFixture f;
        VxEffect* zoom = MakeEffect('Z');
        f.layer->SetFirstEffect(zoom);
        // The layer's reference goes away with the removal. This extra one keeps the effect alive
        // so that its cleared link and its count of 1 can be looked at afterwards.
        zoom->AddRef();
        f.layer->RemoveEffect(zoom);
        EXPECT_EQ(f.layer->GetFirstEffect(), nullptr);
        EXPECT_EQ(f.layer->GetTop(), f.layer->GetSegmentCollection());
        // A removed effect must not keep pointing into the chain it came from, or it would still
        // reach the layer's collection.
        EXPECT_EQ(zoom->GetFirstObject(), nullptr);
        EXPECT_EQ(zoom->GetRefCount(), 1);
        ExpectChainLinked(f.layer);
        zoom->Release();
    }
    {
        SCOPED_TRACE("middle effect");
        LayerFixture f;
        for (char k : std::string("MRZ"))
            f.layer->SetFirstEffect(MakeEffect(k));
        // Index 1 in M, R, Z is the rotation. Its neighbours must be joined to each other, which
        // the link check below confirms.
        f.layer->RemoveEffect(f.layer->GetEffects()[1]); // destroyed: nothing else holds it
        EXPECT_EQ(ChainKinds(f.layer), "MZ");
        ExpectChainLinked(f.layer);
    }
    {
        SCOPED_TRACE("absent effect");
        LayerFixture f;
        f.layer->SetFirstEffect(MakeEffect('R'));
        // Same kind as the effect in the chain, but a different object: removal goes by identity,
        // so the layer's own R has to stay.
        VxEffect* stranger = MakeEffect('R');
        stranger->AddRef();
        f.layer->RemoveEffect(stranger);
        EXPECT_EQ(ChainKinds(f.layer), "R");
        ExpectChainLinked(f.layer);
        stranger->Release();
    }
}

// Views are shared out by whole division and the last segment takes the remainder. Ten views over
// three segments give 10 / 3 = 3 views each, with 6 to 9 for the last. Two views over four
// segments give 2 / 4 = 0, so the first three become empty ranges written as [0, -1] and the last
// one covers 0 to 1. With no segments there is nothing to divide by, and the call must still
// return.
TEST_F(TimelineModelTest, RearrangeSegmentsToRange)
{
    struct Case
    {
        int views;
        int segments;
        std::vector<std::pair<int, int>> ranges;
    };
    for (const Case& c : {Case{10, 3, {{0, 2}, {3, 5}, {6, 9}}},
                          Case{2, 4, {{0, -1}, {0, -1}, {0, -1}, {0, 1}}}, Case{5, 0, {}}}) {
        SCOPED_TRACE(c.views);
        LayerFixture f;
        // The starting range 7 to 8 matches none of the expected ranges, so a segment that was
        // left untouched shows up.
        for (int i = 0; i < c.segments; ++i)
            AddSegment(f.layer, 7, 8);
        f.layer->RearrangeSegmentsToRange(c.views);
        VxSegmentCollection* col = f.layer->GetSegmentCollection();
        // An ASSERT, because the loop below dereferences one segment per expected range and
        // GetSegment gives null past the end.
        ASSERT_EQ(col->GetNumberOfSegments(), static_cast<int>(c.ranges.size()));
        for (size_t i = 0; i < c.ranges.size(); ++i) {
            EXPECT_EQ(col->GetSegment(int(i))->GetStartFrame(), c.ranges[i].first);
            EXPECT_EQ(col->GetSegment(int(i))->GetEndFrame(), c.ranges[i].second);
        }
    }
}

// Rearranging goes down into layers nested in a segment's object. The outer segment gets all six
// views, 0 to 5, and the two inner segments split the same six into 0 to 2 and 3 to 5.
TEST_F(TimelineModelTest, RearrangeReachesLayersInsideSegmentObjects)
{
    LayerFixture f;
    VxSegment* outer = AddSegment(f.layer, 0, 0);
    auto* inner = new VxLayer();
    AddSegment(inner, 3, 3);
    AddSegment(inner, 3, 3);
    outer->GetObject()->InsertGraphicalObject(inner, nullptr);
    // The back link to the container is set by hand here, next to the insertion that makes the
    // downward link.
    inner->SetContainer(outer->GetObject());
    f.layer->RearrangeSegmentsToRange(6);
    EXPECT_EQ(outer->GetEndFrame(), 5);
    EXPECT_EQ(inner->GetSegmentCollection()->GetSegment(1)->GetStartFrame(), 3);
    EXPECT_EQ(inner->GetSegmentCollection()->GetSegment(1)->GetEndFrame(), 5);
}

// View -1 stands for no particular view and selects the first segment, whereas a view past the
// last segment gives index -1 and no object. Indices outside the list give null and not an error.
TEST_F(TimelineModelTest, SegmentLookups)
{
    LayerFixture f;
    VxSegment* a = AddSegment(f.layer, 0, 4, Cube(0, 0, 0, 1, 1, 0));
    VxSegment* b = AddSegment(f.layer, 5, 9, Cube(0, 0, 0, 2, 2, 0));
    AddSegment(f.layer, 8, 12); // overlaps b: b, earlier in the list, wins on 8 and 9
    VxSegmentCollection* col = f.layer->GetSegmentCollection();
    struct Case
    {
        int view;
        int index;
    };
    for (const Case& c :
         {Case{-1, 0}, Case{0, 0}, Case{4, 0}, Case{5, 1}, Case{9, 1}, Case{10, 2}, Case{13, -1}}) {
        SCOPED_TRACE(c.view);
        EXPECT_EQ(col->GetSegmentOfView(c.view), c.index);
    }
    EXPECT_EQ(col->GetSegment(-1), nullptr);
    EXPECT_EQ(col->GetSegment(3), nullptr);

    // A single segment applies the same rule to its own range: view 5 lies outside 0 to 4 and
    // gives null, while -1 gives the object whatever the range is.
    EXPECT_EQ(a->GetActualObject(5), nullptr);
    EXPECT_EQ(a->GetActualObject(-1), a->GetObject());
    EXPECT_EQ(f.layer->GetActualObject(-1), a->GetObject());
    EXPECT_EQ(f.layer->GetActualObject(7), b->GetObject());
    EXPECT_EQ(f.layer->GetActualObject(13), nullptr);
    // Beyond every segment nothing shows, but the extent is segment 0's.
    EXPECT_EQ(col->GetRelativeBoundingCube(13), Cube(0, 0, 0, 1, 1, 0));
    EXPECT_EQ(col->GetRelativeBoundingCube(6), Cube(0, 0, 0, 2, 2, 0));
}

// With no segments the extent is a cube of no size at the origin, still moved by the collection's
// matrix. The shift by (3, 4) therefore puts both corners at (3, 4, 0).
TEST_F(TimelineModelTest, EmptyCollectionHasZeroExtentThroughItsMatrix)
{
    LayerFixture f;
    VxSegmentCollection* col = f.layer->GetSegmentCollection();
    col->SetLocationMatrix(Shifted(3, 4));
    EXPECT_EQ(col->GetActualObject(0), nullptr);
    EXPECT_EQ(col->GetRelativeBoundingCube(0), Cube(3, 4, 0, 3, 4, 0));
}

// A layer's name is kept on the object of its first segment: SetName writes it there and GetName
// reads it back, so the two calls must agree on the segment.
TEST_F(TimelineModelTest, LayerNameIsFirstSegmentsObjectName)
{
    LayerFixture f;
    VxSegment* first = AddSegment(f.layer, 0, 1);
    AddSegment(f.layer, 2, 3);
    f.layer->SetName(L"Sky");
    EXPECT_EQ(first->GetObject()->GetName(), L"Sky");
    EXPECT_EQ(f.layer->GetName(), L"Sky");
}

// A layer of one segment [0, 9] showing a 2 x 2 node, with one effect.
struct EffectFixture
{
    explicit EffectFixture(char kind)
    {
        // The segment comes before the effect so that the effect has an object with a known extent
        // to wrap; its centre is (1, 1).
        AddSegment(layer, 0, 9, Cube(0, 0, 0, 2, 2, 0));
        effect = MakeEffect(kind);
        layer->SetFirstEffect(effect);
    }
    VxKeyPoint* Key(int view) { return AddKeyPoint(effect, view); }
    // Members are initialized in the order of declaration, so owner must stay above layer, which
    // copies its pointer.
    LayerFixture owner;
    VxLayer* layer = owner.layer;
    VxEffect* effect = nullptr;
};

// Views count from 0, so a length of 10 puts the second key point on view 9.
TEST_F(TimelineModelTest, InitializePutsKeyPointsOnFirstAndLastView)
{
    EffectFixture f('M');
    f.effect->Initialize(10);
    ASSERT_EQ(f.effect->GetNumberOfKeyPoints(), 2);
    EXPECT_EQ(f.effect->GetKeyPoint(0)->GetFrame(), 0);
    EXPECT_EQ(f.effect->GetKeyPoint(1)->GetFrame(), 9);
    EXPECT_EQ(f.effect->GetKeyPoint(1)->GetContainer(), f.effect);
}

// Interpolation is linear in the view: at view 3 of 0 to 9 a third of the way is done, giving x =
// 9 / 3 = 3 and y = 18 / 3 = 6. Before the first and after the last key point the movement is the
// identity; it does not hold the nearest value.
TEST_F(TimelineModelTest, MovementInterpolatesInsideItsKeyPointsOnly)
{
    EffectFixture f('M');
    f.Key(0)->SetLocationMatrix(Shifted(0, 0));
    f.Key(9)->SetLocationMatrix(Shifted(9, 18));
    struct Case
    {
        int view;
        double x;
    };
    for (const Case& c : {Case{0, 0}, Case{3, 3}, Case{9, 9}}) {
        SCOPED_TRACE(c.view);
        const VxMatrix4x4 m = f.effect->GetRealLocationMatrix(c.view);
        EXPECT_NEAR(m.Get(0, 3), c.x, 1e-12);
        EXPECT_NEAR(m.Get(1, 3), 2 * c.x, 1e-12);
        // The movement is the layer's; the effect adds nothing while drawing.
        EXPECT_TRUE(IsIdentity(f.effect->GetLocationMatrix(c.view)));
        EXPECT_NEAR(f.layer->GetLocationMatrix(c.view).Get(0, 3), c.x, 1e-12);
    }
    EXPECT_TRUE(IsIdentity(f.effect->GetRealLocationMatrix(10)));
    EXPECT_TRUE(IsIdentity(f.effect->GetRealLocationMatrix(-1)));
}

// Both key points hold the same shift, so interpolation plays no part and only the order of
// multiplication counts. For x = 1 the right order gives 2 * 1 + 5 = 7, the reverse would give 2 *
// (1 + 5) = 12.
TEST_F(TimelineModelTest, MovementAppliesAfterTheLayersOwnMatrix)
{
    EffectFixture f('M');
    f.Key(0)->SetLocationMatrix(Shifted(5, 0));
    f.Key(9)->SetLocationMatrix(Shifted(5, 0));
    VxMatrix4x4 stored;
    stored.Set(0, 0, 2.0); // a content point x maps to 2x + 5, not 2(x + 5)
    f.layer->SetLocationMatrix(stored);
    ExpectPoint(f.layer->GetLocationMatrix(4) * VxPoint3d<double>(1, 0, 0), 7, 0, 0);
}

// When both key points carry the same scale the zoom is skipped altogether: the result is the
// identity, even though that scale is 2 and the shifts differ.
TEST_F(TimelineModelTest, ZoomInterpolatesScalesAndIgnoresEqualOnes)
{
    {
        EffectFixture f('Z');
        f.Key(0)->SetLocationMatrix(Zoomed(2.0, 0, 0));
        f.Key(4)->SetLocationMatrix(Zoomed(2.0, 3, 1));
        EXPECT_TRUE(IsIdentity(f.effect->GetInterpolatedMatrix(2)));
    }
    {
        EffectFixture f('Z');
        f.Key(0)->SetLocationMatrix(Zoomed(1.0, 0, 0));
        f.Key(4)->SetLocationMatrix(Zoomed(2.0, 4, 2));
        // View 2 is halfway from 0 to 4, so scale and shift are both averaged: 1.5 from 1 and 2, 2
        // from 0 and 4, 1 from 0 and 2.
        const VxMatrix4x4 m = f.effect->GetInterpolatedMatrix(2);
        EXPECT_NEAR(m.Get(0, 0), 1.5, 1e-12);
        EXPECT_NEAR(m.Get(1, 1), 1.5, 1e-12);
        EXPECT_NEAR(m.Get(0, 3), 2.0, 1e-12);
        EXPECT_NEAR(m.Get(1, 3), 1.0, 1e-12);
        EXPECT_TRUE(IsIdentity(f.effect->GetInterpolatedMatrix(5)));
    }
}

// View 1 is halfway between no turn and a quarter turn, so the angle is 45 degrees. The point (2,
// 1) lies one unit to the right of the centre and moves to the centre plus (h, h), where h is both
// the sine and the cosine of that angle.
TEST_F(TimelineModelTest, RotationTurnsAboutTheWrappedObjectsCentre)
{
    EffectFixture f('R');
    f.Key(0)->SetRotation(VxPoint3d<double>(0, 0, 0));
    f.Key(2)->SetRotation(VxPoint3d<double>(0, 0, std::numbers::pi / 2));
    const VxMatrix4x4 m = f.effect->GetInterpolatedMatrix(1);
    const double h = std::sqrt(0.5);
    // The 2 x 2 node's centre (1, 1) stays; x turns towards y by a quarter of pi.
    ExpectPoint(m * VxPoint3d<double>(1, 1, 0), 1, 1, 0);
    ExpectPoint(m * VxPoint3d<double>(2, 1, 0), 1 + h, 1 + h, 0);
    // Unlike a movement, which the layer applies, a rotation is part of the effect's own matrix.
    EXPECT_EQ(f.effect->GetLocationMatrix(1), m);
}

// The offset from the centre is (0, 1, 0). Turning about X first makes it (0, 0, 1), and then
// about Y (1, 0, 0), which lands on (2, 1, 0). In the other order the Y turn would leave the
// offset alone and the result would be (1, 1, 1).
TEST_F(TimelineModelTest, RotationAboutXThenYThenZ)
{
    EffectFixture f('R');
    const double q = std::numbers::pi / 2;
    f.Key(0)->SetRotation(VxPoint3d<double>(q, q, 0));
    f.Key(1)->SetRotation(VxPoint3d<double>(q, q, 0));
    // About the centre (1, 1, 0): y first turns to z, then z turns to x.
    ExpectPoint(f.effect->GetInterpolatedMatrix(0) * VxPoint3d<double>(1, 2, 0), 2, 1, 0);
}

// The values rise to 50 and fall again, so picking the wrong pair of neighbours shows. View 7 is
// halfway between 5 and 9 and gives (50 + 10) / 2 = 30.
TEST_F(TimelineModelTest, ViewOnAKeyPointTakesThatKeyPointsValues)
{
    EffectFixture f('M');
    f.Key(0)->SetLocationMatrix(Shifted(0, 0));
    f.Key(5)->SetLocationMatrix(Shifted(50, 0));
    f.Key(9)->SetLocationMatrix(Shifted(10, 0));
    EXPECT_NEAR(f.effect->GetRealLocationMatrix(5).Get(0, 3), 50, 1e-12);
    EXPECT_NEAR(f.effect->GetRealLocationMatrix(7).Get(0, 3), 30, 1e-12);
}

// Two key points on one view span an interval of length zero, and dividing by it would give
// infinity or NaN. On the shared view the later key point counts, here 0.6 and not 0.2.
TEST_F(TimelineModelTest, KeyPointsSharingAViewStayFinite)
{
    // A drag can leave two key points on one view.
    EffectFixture f('O');
    f.Key(0)->SetOpacity(1.0);
    f.Key(3)->SetOpacity(0.2);
    f.Key(3)->SetOpacity(0.6);
    f.Key(6)->SetOpacity(0.0);
    auto* opacity = dynamic_cast<VxOpacityEffect*>(f.effect);
    for (int view : {2, 3, 4}) {
        SCOPED_TRACE(view);
        // Starts outside the valid range, so a call that reports success without writing the value
        // fails the check against 0.
        double alpha = -1;
        ASSERT_TRUE(opacity->GetInterpolatedOpacity(view, alpha));
        EXPECT_TRUE(std::isfinite(alpha));
        EXPECT_GE(alpha, 0.0);
        EXPECT_LE(alpha, 1.0);
    }
    double alpha = -1;
    opacity->GetInterpolatedOpacity(3, alpha);
    EXPECT_NEAR(alpha, 0.6, 1e-12);

    // Here the shared view is the whole range of the effect, with no other key point to
    // interpolate towards. The later one still supplies the value.
    EffectFixture m('M');
    m.Key(4)->SetLocationMatrix(Shifted(1, 0));
    m.Key(4)->SetLocationMatrix(Shifted(3, 0));
    EXPECT_NEAR(m.effect->GetRealLocationMatrix(4).Get(0, 3), 3, 1e-12);
}

// A chain may hold an effect with no key points yet. It must pass matrices and objects through
// unchanged. Opacity has no such neutral matrix to return, so the call answers false instead.
TEST_F(TimelineModelTest, EffectWithoutKeyPointsIsTheIdentity)
{
    for (char kind : std::string("MRZ")) {
        SCOPED_TRACE(kind);
        EffectFixture f(kind);
        EXPECT_TRUE(IsIdentity(f.effect->GetInterpolatedMatrix(0)));
        EXPECT_TRUE(IsIdentity(f.effect->GetRealLocationMatrix(0)));
        EXPECT_TRUE(IsIdentity(f.layer->GetLocationMatrix(0)));
        EXPECT_NE(f.layer->GetActualObject(0), nullptr);
    }
    EffectFixture f('O');
    double alpha = -1;
    EXPECT_FALSE(dynamic_cast<VxOpacityEffect*>(f.effect)->GetInterpolatedOpacity(0, alpha));
}

// Of two key points on one view the lookup returns the later. Left and right mean strictly before
// and strictly after the view, so from view 4 both k4 and k4b are passed over. At the ends the
// search falls back to the first or last key point and does not give null.
TEST_F(TimelineModelTest, KeyPointLookupsAndSelection)
{
    EffectFixture f('R');
    VxKeyPoint* k0 = f.Key(0);
    VxKeyPoint* k4 = f.Key(4);
    VxKeyPoint* k4b = f.Key(4);
    VxKeyPoint* k8 = f.Key(8);
    EXPECT_EQ(f.effect->GetKeyPointInFrame(4), k4b);
    EXPECT_EQ(f.effect->GetKeyPointInFrame(5), nullptr);
    EXPECT_EQ(f.effect->GetLeftKeyPoint(4), k0);
    EXPECT_EQ(f.effect->GetLeftKeyPoint(0), k0);
    EXPECT_EQ(f.effect->GetLeftKeyPoint(20), k8);
    EXPECT_EQ(f.effect->GetRightKeyPoint(4), k8);
    EXPECT_EQ(f.effect->GetRightKeyPoint(9), k8);
    (void)k4;

    ExpectPoint(f.effect->GetLastRotationValuesRad(), 0, 0, 0);
    // The layer-wide rotation setter writes to the selected key point. With none selected the
    // values have nowhere to go and the key points keep theirs.
    f.effect->SetLastRotationValuesRad(VxPoint3d<double>(1, 2, 3)); // nothing selected
    EXPECT_EQ(f.effect->GetSelectedKeyPoint(), nullptr);
    k8->m_selected = true;
    EXPECT_EQ(f.effect->GetIndexOfSelectedKeyPoint(), 3);
    f.effect->SetLastRotationValuesRad(VxPoint3d<double>(1, 2, 3));
    ExpectPoint(k8->GetRotation(), 1, 2, 3);
    ExpectPoint(k0->GetRotation(), 0, 0, 0);
    f.layer->TurnAllKeyPointsOff();
    EXPECT_EQ(f.effect->GetSelectedKeyPoint(), nullptr);
}

// Equal views must keep their order, because the later of two key points on one view is the one
// whose value counts. An unstable sort could swap a and c and change the picture.
TEST_F(TimelineModelTest, SortKeyPointsIsStable)
{
    EffectFixture f('M');
    VxKeyPoint* a = f.Key(5);
    VxKeyPoint* b = f.Key(2);
    VxKeyPoint* c = f.Key(5);
    VxKeyPoint* d = f.Key(0);
    f.effect->SortKeyPointsByFrames();
    const std::vector<VxKeyPoint*> expected{d, b, a, c};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f.effect->GetKeyPoint(i), expected[size_t(i)]);
}

// A tool's change goes to the selected key point, and the return value tells whether there was one
// to take it. An accepted change is announced once through the document.
TEST_F(TimelineModelTest, ToolChangesReachTheSelectedKeyPoint)
{
    Root root;
    Recorder recorder;
    recorder.AddObserverToObservable(&root);
    {
        EffectFixture f('Z');
        f.layer->SetDocument(&root);
        f.effect->SetDocument(&root);
        VxKeyPoint* k = f.Key(3);
        ScalingChangeData scale(VxPoint3d<double>(1, 1, 0), 2, 3, 4);
        EXPECT_FALSE(f.effect->GraphicalObjectChanged(&scale));
        k->m_selected = true;
        EXPECT_TRUE(f.effect->GraphicalObjectChanged(&scale));
        const VxMatrix4x4 m = k->GetLocationMatrix(-1);
        // Scaling works about the given centre (1, 1): x becomes 1 + (2 - 1) * 2 = 3 and y becomes
        // 1 + (2 - 1) * 3 = 4.
        ExpectPoint(m * VxPoint3d<double>(2, 2, 5), 3, 4, 5); // z is never scaled
        ASSERT_EQ(recorder.notices.size(), 1u);
        EXPECT_EQ(recorder.notices[0].subType, 7);
        EXPECT_EQ(recorder.notices[0].type, 4);
        TranslationChangeData move(1, 1, 1);
        // True means the change was taken care of, not that something moved: the matrix is
        // compared below and is the same.
        EXPECT_TRUE(f.effect->GraphicalObjectChanged(&move)); // a zoom ignores moves
        EXPECT_EQ(k->GetLocationMatrix(-1), m);
    }
    {
        EffectFixture f('M');
        VxKeyPoint* k = f.Key(3);
        k->m_selected = true;
        TranslationChangeData move(1, 2, 3);
        EXPECT_TRUE(f.effect->GraphicalObjectChanged(&move));
        ExpectPoint(k->GetLocationMatrix(-1) * VxPoint3d<double>(0, 0, 0), 1, 2, 3);
    }
    recorder.RemoveObserverFromObservable(&root);
}

// A copied layer gets its own collection and effects with the same key points, but not the
// selection, which was set on the source's last key points to make this visible.
TEST_F(TimelineModelTest, CopyingAChain)
{
    LayerFixture source;
    AddSegment(source.layer, 0, 4);
    for (char k : std::string("ZMR")) {
        VxEffect* e = MakeEffect(k);
        e->Initialize(5);
        e->GetKeyPoint(1)->m_selected = true;
        source.layer->SetFirstEffect(e);
    }
    {
        SCOPED_TRACE("layer");
        LayerFixture target;
        source.layer->CopyMembersTo(target.layer);
        EXPECT_EQ(ChainKinds(target.layer), "MRZ");
        ExpectChainLinked(target.layer);
        EXPECT_NE(target.layer->GetSegmentCollection(), source.layer->GetSegmentCollection());
        EXPECT_EQ(target.layer->GetSegmentCollection()->GetNumberOfSegments(), 1);
        for (VxEffect* e : target.layer->GetEffects()) {
            EXPECT_EQ(e->GetNumberOfKeyPoints(), 2);
            EXPECT_EQ(e->GetSelectedKeyPoint(), nullptr);
        }
    }
    {
        // Copying an effect brings along the effects below it and stops before the collection, so
        // the last copied effect has no object. Its new owner has to attach one.
        SCOPED_TRACE("effect");
        VxEffect* top = source.layer->GetFirstEffect();
        VxEffect* copy = dynamic_cast<VxEffect*>(top->Create());
        copy->AddRef();
        top->CopyMembersTo(copy);
        auto* rotation = dynamic_cast<VxRotationEffect*>(copy->GetFirstObject());
        ASSERT_NE(rotation, nullptr);
        auto* zoom = dynamic_cast<VxZoomEffect*>(rotation->GetFirstObject());
        ASSERT_NE(zoom, nullptr);
        EXPECT_EQ(zoom->GetFirstObject(), nullptr);
        EXPECT_EQ(zoom->GetContainer(), rotation);
        EXPECT_EQ(copy->GetSelectedKeyPoint(), nullptr);
        copy->Release();
    }
}

// Both fronts are at 0, so the backs at -3 and -1 decide, and the layer further back sorts first.
// At view 7 the first layer shows nothing, and neither order may then claim to be the greater.
TEST_F(TimelineModelTest, LayerMoreOrdersByBackAndNeedsBothShowing)
{
    LayerFixture a;
    LayerFixture b;
    AddSegment(a.layer, 0, 4, Cube(0, 0, -3, 1, 1, 0));
    AddSegment(b.layer, 0, 9, Cube(0, 0, -1, 1, 1, 0));
    EXPECT_TRUE(VxLayerMore(2)(a.layer, b.layer));
    EXPECT_FALSE(VxLayerMore(2)(b.layer, a.layer));
    EXPECT_FALSE(VxLayerMore(7)(a.layer, b.layer));
    EXPECT_FALSE(VxLayerMore(7)(b.layer, a.layer));
}

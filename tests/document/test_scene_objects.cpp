/*
 * Checks what scene objects share: ids and their registry, matrices composed along the container
 * chain, change records with their notices, containment, default names and copying of members. The
 * scenes are built by hand, and a child inserted with InsertGraphicalObject gets its container
 * through a separate SetContainer call. A Recorder attached to the root gathers the notices, and
 * its count runs on through a test, so the expected numbers add up from step to step.
 */
#include "DocTestSupport.h"

#include <cmath>
#include <memory>

using namespace doctest;

using SceneObjectTest = DocumentTest;

TEST_F(SceneObjectTest, IdsGrowByOneAreNeverReusedAndResolveOnlyForLiveObjects)
{
    auto first = std::make_unique<Node>();
    // Later ids are checked relative to this one, because other objects in the process may have
    // taken numbers before.
    const int32_t id = first->GetGraphicalObjectID();
    auto second = std::make_unique<Node>();
    EXPECT_EQ(second->GetGraphicalObjectID(), id + 1);
    EXPECT_EQ(GraphicalObject::GetGraphicalObjectByID(id), first.get());

    first.reset();
    // The first object's id is free by now, yet the next one is id + 2: a released number is not
    // handed out again.
    auto third = std::make_unique<Node>();
    EXPECT_EQ(third->GetGraphicalObjectID(), id + 2);

    // A copy is never registered: it has no id and leaves the registry alone when it goes.
    const size_t before = GraphicalObject::GetRegistry().GetSize();
    {
        VxSelection live;
        VxSelection copy(live);
        EXPECT_EQ(copy.GetGraphicalObjectID(), -1);
    }
    EXPECT_EQ(GraphicalObject::GetRegistry().GetSize(), before);

    // The first value belonged to an object that is now destroyed, and the last lies beyond the
    // ids given out so far. A lookup must answer null for these as well as for zero and negative
    // ids.
    for (int32_t missing : {id, 0, -1, -7, id + 1000})
        EXPECT_EQ(GraphicalObject::GetGraphicalObjectByID(missing), nullptr) << missing;
}

TEST_F(SceneObjectTest, MatrixBetweenLevels)
{
    // root (scaled by 2) > a (moved by 10, 0, 0) > b (moved by 0, 5, 0)
    Root root;
    root.SetLocationMatrix([] {
        VxMatrix4x4 m;
        m.Scale(2, 2, 2, true);
        return m;
    }());
    auto* a = new Node();
    auto* b = new Node();
    root.Adopt(a);
    a->InsertGraphicalObject(b, nullptr);
    b->SetContainer(a);
    VxMatrix4x4 ma;
    ma.Translate(10, 0, 0, true);
    a->SetLocationMatrix(ma);
    VxMatrix4x4 mb;
    mb.Translate(0, 5, 0, true);
    b->SetLocationMatrix(mb);

    struct Case
    {
        const GraphicalObject* upper;
        const GraphicalObject* object;
        VxPoint3d<double> origin; // where the object's origin lands
    };
    // The matrices apply from the object outwards. For b under the root, the origin goes to (0, 5,
    // 0) by b's matrix, to (10, 5, 0) by a's, and to (20, 10, 0) by the root's doubling.
    const Case cases[] = {
        {b, b, {0, 5, 0}},       // its own matrix
        {a, nullptr, {0, 0, 0}}, // identity
        {a, b, {10, 5, 0}},      // a's matrix included
        {&root, b, {20, 10, 0}}, // the upper's own matrix included
        {nullptr, b, {20, 10, 0}},
        {b, a, {20, 0, 0}}, // an upper not above the object: the whole chain (root * a)
    };
    for (const Case& c : cases) {
        const VxMatrix4x4 m = GraphicalObject::GetMatrixBetweenLevels(c.upper, c.object, -1);
        ExpectPoint(m * VxPoint3d<double>(0, 0, 0), c.origin.x, c.origin.y, c.origin.z);
    }
    (void)mb;
}

TEST_F(SceneObjectTest, ChangeRecordsMoveScaleAndRotateWithOneNoticeEach)
{
    Root root;
    Recorder recorder;
    recorder.AddObserverToObservable(&root);
    auto* node = new Node(Cube(0, 0, 0, 4, 2, 0));
    root.Adopt(node);

    // Scaling (2, 3, 5) about (1, 1, 0): x and y scale about that point, z does not.
    node->GraphicalObjectScaled(VxPoint3d<double>(1, 1, 0), 2, 3, 5);
    ExpectPoint(node->GetLocationMatrix(-1) * VxPoint3d<double>(1, 1, 0), 1, 1, 0);
    // Traced: x is 1 + 2 * (2 - 1) = 3 and y is 1 + 3 * (2 - 1) = 4, while z stays 4 despite the
    // factor 5.
    ExpectPoint(node->GetLocationMatrix(-1) * VxPoint3d<double>(2, 2, 4), 3, 4, 4);
    // The recorder watches the root, so the notice has to travel up from the node to reach it.
    ASSERT_EQ(recorder.notices.size(), 1u);
    EXPECT_EQ(recorder.notices[0].sender, node);
    EXPECT_EQ(recorder.notices[0].object, node);
    EXPECT_EQ(recorder.notices[0].subType, 7);
    EXPECT_EQ(recorder.notices[0].type, UpdateHint::kChanged);

    // A move is in the container's coordinates even under a rotation.
    VxMatrix4x4 rotated;
    rotated.RotateAroundZAxis(M_PI / 2, true);
    node->SetLocationMatrix(rotated);
    node->GraphicalObjectTranslated(3, 0, 0);
    // Had the move been taken in the node's own turned axes, the origin would have landed on the y
    // axis.
    ExpectPoint(node->GetLocationMatrix(-1) * VxPoint3d<double>(0, 0, 0), 3, 0, 0);
    // One more than before, although the matrix was also set directly: SetLocationMatrix sends no
    // notice, the move does.
    EXPECT_EQ(recorder.notices.size(), 2u);

    // Equal old and new rotations leave the placement as it was, and still notify.
    const VxMatrix4x4 before = node->GetLocationMatrix(-1);
    VxMatrix4x4 r;
    r.RotateAroundYAxis(0.3, true);
    node->SetNewRotation(r, r, -1);
    EXPECT_TRUE(node->GetLocationMatrix(-1) == before);
    EXPECT_EQ(recorder.notices.size(), 3u);

    // Rotating by a quarter turn about the centre keeps the centre in place.
    node->SetLocationMatrix(VxMatrix4x4());
    VxMatrix4x4 quarter;
    quarter.RotateAroundZAxis(M_PI / 2, true);
    node->SetNewRotation(VxMatrix4x4(), quarter, -1);
    ExpectPoint(node->GetRelativeCenter(-1), 2, 1, 0);
    const VxCube<double> turned = node->GetRelativeBoundingCube(-1);
    // The quarter turn swaps width and height, 4 x 2 becoming 2 x 4. The tolerance is needed
    // because M_PI / 2 is not exactly a right angle in floating point.
    EXPECT_NEAR(turned.right - turned.left, 2, 1e-9);
    EXPECT_NEAR(turned.bottom - turned.top, 4, 1e-9);

    // Null records and records of other kinds pass with no effect and no notice.
    struct RotationCenterMoved : GraphicalObjectChangeData
    {};
    RotationCenterMoved other;
    const size_t count = recorder.notices.size();
    const VxMatrix4x4 kept = node->GetLocationMatrix(-1);
    // True here does not mean that something changed: a record that is ignored is reported as
    // success too.
    EXPECT_TRUE(node->GraphicalObjectChanged(nullptr));
    EXPECT_TRUE(node->GraphicalObjectChanged(&other));
    EXPECT_TRUE(node->GetLocationMatrix(-1) == kept);
    EXPECT_EQ(recorder.notices.size(), count);
}

TEST_F(SceneObjectTest, ContainmentAndSelectionOwner)
{
    Root root;
    auto* a = new Node();
    auto* b = new Node();
    root.Adopt(a);
    a->InsertGraphicalObject(b, nullptr);
    b->SetContainer(a);
    Node outside;

    EXPECT_TRUE(b->IsContainedIn(a));
    EXPECT_TRUE(b->IsContainedIn(&root));
    // Containment climbs through all levels but starts above the object, so an object is not
    // inside itself. A null container, two lines below, counts as containing it.
    EXPECT_FALSE(b->IsContainedIn(b));
    EXPECT_FALSE(b->IsContainedIn(&outside));
    EXPECT_TRUE(b->IsContainedIn(nullptr));
    EXPECT_EQ(b->GetSelectionOwner(), &root);
    EXPECT_EQ(root.GetSelectionOwner(), nullptr);
}

TEST_F(SceneObjectTest, DefaultNamesTakeTheFirstFreeNumberUnderTheOwner)
{
    Root root;
    for (const wchar_t* name : {L"Node 1", L"Node 3", L"Node 01"}) {
        auto* child = new Node();
        root.Adopt(child);
        child->SetName(name);
    }
    auto* fresh = new Node();
    // The container is set before the node is adopted: SetDefaultName needs the owner above it,
    // while the node is not yet among the children whose names are compared.
    fresh->SetContainer(&root);
    fresh->SetDefaultName();
    // Names 1 and 3 are taken, so the gap at 2 is used. Counting the three children would have
    // given 4.
    EXPECT_EQ(fresh->GetName(), L"Node 2");
    root.Adopt(fresh);

    // Without an owner above it the name stays.
    Node alone;
    alone.SetName(L"kept");
    alone.SetDefaultName();
    EXPECT_EQ(alone.GetName(), L"kept");
}

TEST_F(SceneObjectTest, CopyMembersReplacesChildrenWithCopiesAndKeepsTheTargetsName)
{
    Root root;
    auto* source = new Node(Cube(0, 0, 0, 1, 1, 0));
    auto* target = new Node();
    root.Adopt(source);
    root.Adopt(target);
    source->m_visible = false;
    source->GraphicalObjectTranslated(1, 2, 3);
    auto* child = new Node(Cube(0, 0, 0, 5, 5, 0));
    source->InsertGraphicalObject(child, nullptr);
    child->SetContainer(source);
    auto* old = new Node();
    target->InsertGraphicalObject(old, nullptr);
    target->SetName(L"target");

    // Copying replaces the target's children, so an object copied onto itself must be left alone
    // or it would lose its own child.
    source->CopyMembersTo(source);
    EXPECT_EQ(source->GetNumberOfGraphicalObjects(), 1);

    source->CopyMembersTo(target);
    EXPECT_EQ(target->GetName(), L"target");
    EXPECT_FALSE(target->m_visible);
    EXPECT_TRUE(target->GetLocationMatrix(-1) == source->GetLocationMatrix(-1));
    EXPECT_EQ(target->GetDocument(), &root);
    ASSERT_EQ(target->GetNumberOfGraphicalObjects(), 1);
    auto* copy = dynamic_cast<Node*>(target->GetGraphicalObject(0));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, child);
    EXPECT_EQ(copy->m_cube, child->m_cube);
    // The one reference is the target's. A higher count would keep the copy alive after the target
    // lets go of it.
    EXPECT_EQ(copy->GetRefCount(), 1);
}

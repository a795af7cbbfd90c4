/*
 * Tests selections and the undoable actions built on them, using small scenes under one root. The
 * root's live selection flags its members and holds a reference to each; a copy holds references
 * but leaves the flags alone, so an action can bring back members after the live selection has
 * moved on. Some actions perform the change in Do, while others are built after it was made and
 * are first undone. The working view decides which matrices and cubes a selection uses, so the
 * tests set it before they select.
 */
#include "DocTestSupport.h"
#include "TimelineTestSupport.h"

#include "document/SceneActions.h"
#include "foundation/VxException.h"

#include <memory>

using namespace doctest;

namespace {

VxMatrix4x4 Moved(double dx, double dy, double dz)
{
    VxMatrix4x4 m;
    m.Translate(dx, dy, dz, true);
    return m;
}

// A null upper takes in the whole chain, so this is where the object's own origin lies outside the
// root, at view 0.
VxPoint3d<double> Origin(const GraphicalObject* object)
{
    return GraphicalObject::GetMatrixBetweenLevels(nullptr, object, 0) * VxPoint3d<double>();
}

} // namespace

using SelectionTest = DocumentTest;

TEST_F(SelectionTest, MembershipKeepsFlagsAndReferencesInStep)
{
    Root root;
    auto* a = new Node();
    auto* b = new Node();
    root.Adopt(a);
    root.Adopt(b);
    VxCubeSelection* selection = root.GetSelection();

    selection->ToggleObjectSelected(a);
    EXPECT_TRUE(a->m_selected);
    // One reference is the container's and one the selection's.
    EXPECT_EQ(a->GetRefCount(), 2);
    // Inserting a member again must add neither an entry nor a reference. A second reference would
    // be left over after the single removal below.
    selection->InsertGraphicalObject(a, nullptr);
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(selection->GetNumberOfGraphicalObjects(), 1);
    selection->ToggleObjectSelected(a);
    EXPECT_FALSE(a->m_selected);
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_TRUE(selection->IsEmpty());

    // A null object is ignored on insertion. Removing null, or an object that is not a member,
    // answers false and leaves the selection as it is.
    selection->InsertGraphicalObject(nullptr, nullptr);
    EXPECT_FALSE(selection->RemoveGraphicalObject(nullptr));
    EXPECT_FALSE(selection->RemoveGraphicalObject(b));

    // The second call replaces the first selection, so a must lose its flag as well as its place.
    selection->SetNewSelection(a);
    selection->SetNewSelection(b);
    EXPECT_FALSE(a->m_selected);
    EXPECT_TRUE(b->m_selected);
    EXPECT_EQ(selection->GetUpdateSubType(), 4);
}

TEST_F(SelectionTest, ACopyKeepsItsMembersAliveAndLeavesTheirFlags)
{
    Root root;
    auto* a = new Node();
    root.Adopt(a);
    const int32_t id = a->GetGraphicalObjectID();
    root.AddToSelection(a);
    {
        // The object now has three references: the container's, the live selection's and this
        // copy's. The next two calls give back the first two, and the copy alone keeps it alive.
        VxSelection copy(*root.GetSelection());
        EXPECT_EQ(copy.GetRefCount(), 0);
        root.ClearSelection();
        root.RemoveGraphicalObject(a);
        EXPECT_EQ(GraphicalObject::GetGraphicalObjectByID(id), a);
        a->m_selected = true; // a copy never clears it
        EXPECT_EQ(copy.GetGraphicalObject(0), a);
    }
    // The end of the block destroyed the copy and with it the last reference, so the id no longer
    // resolves.
    EXPECT_EQ(GraphicalObject::GetGraphicalObjectByID(id), nullptr);
}

TEST_F(SelectionTest, TheFrameFollowsTheMembersAtTheWorkingView)
{
    Root root;
    auto* a = new Node(Cube(0, 0, 0, 2, 1, 0));
    auto* b = new Node(Cube(0, 0, 0, 1, 1, 0));
    auto* empty = new Showing(); // shows nothing at view -1, its child at other views
    root.Adopt(a);
    root.Adopt(b);
    root.Adopt(empty);
    a->SetLocationMatrix(Moved(10, 0, 0));
    b->SetLocationMatrix(Moved(0, 20, 0));
    VxCubeSelection* selection = root.GetSelection();

    // Working view -1: identity and a zero cube whatever the selection holds.
    root.AddToSelection(a);
    EXPECT_EQ(selection->GetOriginalCube(), VxCube<double>());
    EXPECT_TRUE(selection->GetLocationMatrix(-1) == VxMatrix4x4());

    // Set before the selection changes, so that the frame is worked out for view 0.
    selection->m_workingView = 0;
    selection->SetNewSelection(a);
    // A single member lends the selection its own cube and matrix, so the frame lies exactly on
    // the object.
    EXPECT_EQ(selection->GetOriginalCube(), a->m_cube);
    EXPECT_TRUE(selection->GetLocationMatrix(0) == a->GetLocationMatrix(0));

    selection->InsertGraphicalObject(b, nullptr);
    EXPECT_TRUE(selection->GetLocationMatrix(0) == VxMatrix4x4());
    // Several members get an identity matrix and the box around them all. Here a covers x 10 to 12
    // and y 0 to 1, and b covers x 0 to 1 and y 20 to 21, which gives 0 to 12 by 0 to 21.
    EXPECT_EQ(selection->GetOriginalCube(), Cube(0, 0, 0, 12, 21, 0));

    // One member that shows nothing at the working view: identity and a zero cube.
    selection->m_workingView = -1;
    selection->SetNewSelection(empty);
    selection->m_workingView = 0;
    // Changing the view is a plain assignment that recomputes nothing, so the frame has to be
    // regenerated for view 0.
    selection->Regenerate(true);
    EXPECT_EQ(selection->GetOriginalCube(), VxCube<double>());
    EXPECT_TRUE(selection->GetLocationMatrix(0) == VxMatrix4x4());
}

TEST_F(SelectionTest, TransformsReachEveryMemberAndIdentitiesAreSilent)
{
    Root root;
    Recorder recorder;
    recorder.AddObserverToObservable(&root);
    auto* a = new Node(Cube(0, 0, 0, 2, 2, 0));
    auto* b = new Node(Cube(0, 0, 0, 2, 2, 0));
    root.Adopt(a);
    root.Adopt(b);
    a->SetLocationMatrix(Moved(10, 0, 0));
    VxCubeSelection* selection = root.GetSelection();
    selection->m_workingView = 0;
    root.AddToSelection(a);
    root.AddToSelection(b);

    // A move by nothing and a scaling by 1 must send no notice, neither from the selection nor
    // from its members.
    selection->GraphicalObjectTranslated(0, 0, 0);
    selection->GraphicalObjectScaled(VxPoint3d<double>(1, 1, 0), 1, 1, 1);
    EXPECT_TRUE(recorder.notices.empty());
    ExpectPoint(Origin(a), 10, 0, 0);

    selection->GraphicalObjectTranslated(1, 2, 0);
    ExpectPoint(Origin(a), 11, 2, 0);
    ExpectPoint(Origin(b), 1, 2, 0);
    EXPECT_EQ(recorder.notices.size(), 3u); // the selection and each member

    // Scaling by 2 about (11, 2): each member is scaled about that same point.
    selection->GraphicalObjectScaled(VxPoint3d<double>(11, 2, 0), 2, 2, 1);
    ExpectPoint(Origin(a), 11, 2, 0);
    // Traced for x: b's origin is at 1, and 11 + 2 * (1 - 11) = -9. The origin of a lies on the
    // fixed point and stays.
    ExpectPoint(Origin(b), -9, 2, 0);
    // This point of a was at (12, 3), one unit from the fixed point both ways, and ends two units
    // away at (13, 4).
    ExpectPoint(a->GetLocationMatrix(0) * VxPoint3d<double>(1, 1, 0), 13, 4, 0);
}

TEST_F(SelectionTest, MultiplyingReachesAMemberThroughTheObjectItShows)
{
    Root root;
    auto* layer = new Showing();
    root.Adopt(layer);
    layer->SetLocationMatrix(Moved(100, 0, 0));
    auto* shown = new Node(Cube(0, 0, 0, 4, 4, 0));
    layer->InsertGraphicalObject(shown, nullptr);
    shown->SetContainer(layer);
    VxMatrix4x4 turned;
    // The quarter turn makes the shown object's axes differ from the layer's, so a change applied
    // in the wrong coordinates gives a different matrix.
    turned.RotateAroundZAxis(M_PI / 2, true);
    shown->SetLocationMatrix(turned);

    VxCubeSelection* selection = root.GetSelection();
    selection->m_workingView = 0;
    root.AddToSelection(layer);
    VxMatrix4x4 before = GraphicalObject::GetMatrixBetweenLevels(nullptr, shown, 0);

    // The shown object takes the change in its own coordinates.
    const VxMatrix4x4 change = Moved(1, 0, 0);
    selection->MultiplyMatrixBy(change, true);
    before.MultBy(change, true);
    EXPECT_TRUE(GraphicalObject::GetMatrixBetweenLevels(nullptr, shown, 0) == before);
    // The shown object keeps its matrix T, so the change C has gone into the layer's matrix L,
    // which must become L * T * C * inverse(T). The unit step along the object's x axis is thus a
    // step along y for the layer.
    EXPECT_TRUE(shown->GetLocationMatrix(0) == turned);
}

TEST_F(SelectionTest, TheWorkingObjectFollowsTheSelection)
{
    Root root;
    auto* first = new Node();
    auto* second = new Node();
    root.Adopt(first);
    root.Adopt(second);
    auto* inner = new Node();
    second->InsertGraphicalObject(inner, nullptr);
    inner->SetContainer(second);

    root.AddToSelection(inner);
    // The selected object lies one level down, and the working object is the root's direct child
    // that holds it.
    EXPECT_EQ(root.GetWorkingGraphicalObject(), second);
    root.AddToSelection(first);
    // The two members now lie under different children of the root, so there is no single working
    // object.
    EXPECT_EQ(root.GetWorkingGraphicalObject(), nullptr);
    root.ClearSelection();
    EXPECT_EQ(root.GetWorkingGraphicalObject(), nullptr);
    EXPECT_EQ(root.GetNumSelectedObjects(), 0);
}

using SceneActionTest = DocumentTest;

TEST_F(SceneActionTest, RemovalUndoneReturnsToItsIndexAndTheActionKeepsTheObject)
{
    Root root;
    Recorder recorder;
    recorder.AddObserverToObservable(&root);
    Node* nodes[3];
    for (Node*& n : nodes) {
        n = new Node();
        root.Adopt(n);
    }
    Node* middle = nodes[1];
    const int32_t id = middle->GetGraphicalObjectID();
    {
        AddRemoveGraphicalObjectAction removal(middle, nullptr, &root, false, 0);
        EXPECT_EQ(removal.GetUndoName(), loadLocalizedString(UNDO_REMOVE_STR) + L" Node");
        EXPECT_EQ(removal.GetRedoName(), loadLocalizedString(REDO_REMOVE_STR) + L" Node");
        removal.Do();
        EXPECT_EQ(root.GetNumberOfGraphicalObjects(), 2);
        // A removed object has no container. The action's reference keeps it alive until Undo puts
        // it back.
        EXPECT_EQ(middle->GetContainer(), nullptr);
        ASSERT_EQ(recorder.notices.size(), 1u);
        const Notice& n = recorder.notices[0];
        // The notice comes from the action, not from the object, and its data names the container
        // that was left.
        EXPECT_EQ(n.sender, &removal);
        EXPECT_EQ(n.object, middle);
        EXPECT_EQ(n.data, &root);
        EXPECT_EQ(n.type, UpdateHint::kRemoved);

        removal.Undo();
        // The action was built with index 0, yet the object returns to 1: a removal remembers the
        // place where it found the object.
        EXPECT_EQ(root.GetGraphicalObject(1), middle);
        EXPECT_EQ(middle->GetContainer(), &root);
        EXPECT_EQ(recorder.notices.back().type, UpdateHint::kAdded);
        // Done once more so that the block ends with the object outside the scene, held by the
        // action.
        removal.Do();
    }
    // The removal was done when the action went: the object went with it.
    EXPECT_EQ(GraphicalObject::GetGraphicalObjectByID(id), nullptr);

    // An addition at an index past the end appends; undone and destroyed, the object goes.
    auto* added = new Node();
    const int32_t addedId = added->GetGraphicalObjectID();
    {
        // Two children are left after the removal above, so index 99 comes down to 2, the end of
        // the list.
        AddRemoveGraphicalObjectAction addition(added, &root, &root, true, 99);
        addition.Do();
        EXPECT_EQ(root.GetGraphicalObject(2), added);
        addition.Undo();
    }
    EXPECT_EQ(GraphicalObject::GetGraphicalObjectByID(addedId), nullptr);

    // Destroyed while its object is in the scene, the action leaves it there.
    {
        // Neither done nor undone. The action gives up its own hold on the object when it goes,
        // and the scene's hold remains.
        AddRemoveGraphicalObjectAction kept(nodes[0], nullptr, &root, false, 0);
    }
    EXPECT_EQ(root.GetGraphicalObject(0), nodes[0]);

    // A removal of an object in no container is refused.
    auto* loose = new Node();
    AddRemoveGraphicalObjectAction refused(loose, nullptr, &root, false, 0);
    // Building the action is accepted; the missing container comes to light in Do.
    EXPECT_THROW(refused.Do(), VxException);
}

TEST_F(SceneActionTest, AMoveRecordedFromTheMatricesIsUndoneOnTheSameObjects)
{
    Root root;
    Recorder recorder;
    recorder.AddObserverToObservable(&root);
    auto* a = new Node(Cube(0, 0, 0, 1, 1, 0));
    auto* b = new Node(Cube(0, 0, 0, 1, 1, 0));
    root.Adopt(a);
    root.Adopt(b);
    VxCubeSelection* selection = root.GetSelection();
    selection->m_workingView = 0;
    root.AddToSelection(a);
    root.AddToSelection(b);

    // The tool moves the selection itself, then records the change without performing it.
    const VxMatrix4x4 before = selection->GetLocationMatrix(0);
    selection->GraphicalObjectTranslated(5, 0, 0);
    const VxMatrix4x4 after = selection->GetLocationMatrix(0);
    // The members have already moved by 5. Had the constructor performed the change as well, Undo
    // would leave them at 5 instead of 0.
    MatrixTransformationAction action(selection, &root, before, after);
    EXPECT_EQ(action.GetUndoName(), loadLocalizedString(UNDO_MOVE_RESIZE));
    // Drops the notices of the tool's own move, so what is checked below comes from clearing the
    // selection and from Undo.
    recorder.notices.clear();

    // With the live selection empty, Undo must find the objects through the action's copy, and it
    // must select them again in their old order.
    root.ClearSelection();
    action.Undo();
    EXPECT_TRUE(action.GetSelectionCopy()->GetLocationMatrix(0) == before);
    ExpectPoint(Origin(a), 0, 0, 0);
    ExpectPoint(Origin(b), 0, 0, 0);
    ASSERT_EQ(root.GetNumSelectedObjects(), 2);
    EXPECT_EQ(selection->GetGraphicalObject(0), a);
    EXPECT_EQ(selection->GetGraphicalObject(1), b);
    ASSERT_FALSE(recorder.notices.empty());
    EXPECT_EQ(recorder.notices.back().object, action.GetSelectionCopy());
    EXPECT_EQ(recorder.notices.back().subType, 4);

    action.Do();
    ExpectPoint(Origin(a), 5, 0, 0);
    EXPECT_TRUE(action.GetSelectionCopy()->GetLocationMatrix(0) == after);
}

// A key point edited with the move tool: the tool changes the selected key point through the
// selection (a movement's by a move, a zoom's by a scaling), then records the selection's
// change. Undo puts the key point back, redo moves it again; the layer's own matrix is scaled
// and shifted, as fitting it to a document leaves it.
TEST_F(SceneActionTest, AKeyPointEditedThroughTheSelectionIsUndoneAndRedone)
{
    struct Case
    {
        char kind;
        bool scaled; // the tool's change: a scaling about the picture's centre, or a move
    };
    // Both kinds are tried with both changes, so two cases apply a change that the key point does
    // not take.
    for (const Case& c : {Case{'M', false}, Case{'Z', true}, Case{'M', true}, Case{'Z', false}}) {
        SCOPED_TRACE(std::string(1, c.kind) + (c.scaled ? " scaled" : " moved"));
        Root root;
        auto* layer = new VxLayer();
        root.Adopt(layer);
        VxMatrix4x4 fitted = Shifted(3, -2);
        fitted.Scale(2, 2, 1, true);
        layer->SetLocationMatrix(fitted);
        AddSegment(layer, 0, 9, Cube(0, 0, 0, 4, 2, 0));
        VxEffect* effect = MakeEffect(c.kind);
        effect->SetDocument(&root);
        layer->SetFirstEffect(effect);
        AddKeyPoint(effect, 0);
        VxKeyPoint* last = AddKeyPoint(effect, 9);
        // The effect is what gets selected; this flag tells which of its two key points takes the
        // change.
        last->m_selected = true;
        VxCubeSelection* selection = root.GetSelection();
        // View 9 is the last key point's own view, so the edit falls on that key point and not
        // between the two.
        selection->m_workingView = 9;
        root.AddToSelection(effect);

        // Where the picture's corners lie in the document at the key point's view.
        const auto corners = [&] {
            const VxMatrix4x4 m = GraphicalObject::GetMatrixBetweenLevels(
                nullptr, effect->GetActualObject(9), 9);
            return std::pair{m * VxPoint3d<double>(0, 0, 0), m * VxPoint3d<double>(4, 2, 0)};
        };
        const auto [topLeft, bottomRight] = corners();
        const VxMatrix4x4 before = selection->GetLocationMatrix(9);
        if (c.scaled)
            selection->GraphicalObjectScaled(VxPoint3d<double>(20, 10, 0), 0.5, 0.5, 1);
        else
            selection->GraphicalObjectTranslated(5, 1, 0);
        const VxMatrix4x4 after = selection->GetLocationMatrix(9);
        // Each kind takes only its own change: the other leaves the picture where it is.
        const bool takes = (c.kind == 'M') != c.scaled;
        const auto [movedTopLeft, movedBottomRight] = corners();
        if (takes) {
            // Without this check, a change that did nothing would let the undo and redo
            // comparisons pass for no reason.
            EXPECT_GT(std::abs(movedTopLeft.x - topLeft.x), 1) << "the tool's change shows";
        }
        MatrixTransformationAction action(selection, &root, before, after);

        action.Undo();
        const auto [undoneTopLeft, undoneBottomRight] = corners();
        ExpectPoint(undoneTopLeft, topLeft.x, topLeft.y, topLeft.z);
        ExpectPoint(undoneBottomRight, bottomRight.x, bottomRight.y, bottomRight.z);
        // The whole edit belongs to the selected key point; a change spread over both could still
        // look right at view 9.
        EXPECT_TRUE(IsIdentity(effect->GetKeyPoint(0)->GetLocationMatrix(-1)))
            << "the other key point stays";
        if (takes) {
            // The corners alone could match if two matrices cancelled each other out, so the key
            // point's own matrix must be back at identity.
            EXPECT_TRUE(IsIdentity(last->GetLocationMatrix(-1)));
        }

        action.Do();
        const auto [redoneTopLeft, redoneBottomRight] = corners();
        // Redo is measured against the corners seen after the tool's change, so Undo and Do
        // together must neither lose nor double it.
        ExpectPoint(redoneTopLeft, movedTopLeft.x, movedTopLeft.y, movedTopLeft.z);
        ExpectPoint(redoneBottomRight, movedBottomRight.x, movedBottomRight.y,
                    movedBottomRight.z);
        root.ClearSelection();
    }
}

TEST_F(SceneActionTest, ASelectionChangeRestoresTheFormerMembersInOrder)
{
    Root root;
    Node* n[3];
    for (Node*& node : n) {
        node = new Node();
        root.Adopt(node);
    }
    VxCubeSelection* live = root.GetSelection();
    // Inserted against the order of the children, so a restore that followed the scene's order
    // instead of the selection's would be noticed.
    live->InsertGraphicalObject(n[2], nullptr);
    live->InsertGraphicalObject(n[0], nullptr);
    VxSelection before(*live);
    live->SetNewSelection(n[1]);
    VxSelection after(*live);
    // Built when the change from before to after has already been made, so the first call is Undo.
    SelectionAction action(live, &before, &after);

    action.Undo();
    ASSERT_EQ(live->GetNumberOfGraphicalObjects(), 2);
    EXPECT_EQ(live->GetGraphicalObject(0), n[2]);
    EXPECT_EQ(live->GetGraphicalObject(1), n[0]);
    // The copies do not touch flags, so these come from putting the former members back into the
    // live selection, which also clears the flag of the one it replaces.
    EXPECT_TRUE(n[2]->m_selected && n[0]->m_selected);
    EXPECT_FALSE(n[1]->m_selected);
    action.Do();
    EXPECT_EQ(live->GetGraphicalObject(0), n[1]);
    EXPECT_FALSE(n[0]->m_selected);
}

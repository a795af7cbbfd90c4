/*
 * Keeps groups of selected objects, marks their members and passes moves, scalings and rotations
 * of a group on to them. Changing the membership of a VxSelection updates the members' flags and
 * then calls SelectionChanged, which VxCubeSelection uses to recompute its frame, made of
 * m_location and m_cube, in the coordinates inside its container. A transformation goes to the
 * frame first and then to the members. VxSelectionOwner owns one such selection and, after adding
 * to it or clearing it, works out which of its direct children is the working one.
 */
#include "document/VxSelection.h"

#include "document/VxDocument.h"
#include "foundation/Observer.h"
#include "serialization/Converters.h"

#include <algorithm>

// --- VxSelection --------------------------------------------------------------------------

VxSelection::VxSelection() = default;

VxSelection::VxSelection(const VxSelection& other)
    : VxSerialization::Serializable(other),
      GraphicalObject(other),
      m_workingView(other.m_workingView),
      m_isCopy(true)
{
    m_workingIndex = -1;
}

VxSelection::~VxSelection()
{
    // A copy leaves the flags alone, since the objects may still be selected in the original. The
    // flags are cleared before the release below, which may destroy the objects.
    if (!m_isCopy)
        for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
            (*it)->m_selected = false;
    ReleaseMembersQuietly();
}

void VxSelection::ReleaseMembersQuietly()
{
    // The call goes straight to the container class, bypassing the override in this class, so
    // SelectionChanged does not run during destruction.
    ContainerOfGraphicalObjects::ClearGraphicalObjects();
}

void VxSelection::InsertGraphicalObject(GraphicalObject* object, GraphicalObject* before)
{
    if (!object)
        return;
    GraphicalObject::InsertGraphicalObject(object, before);
    object->m_selected = true;
    // The hook runs after the list and the flag are up to date, because overrides rebuild their
    // state from the members.
    SelectionChanged();
}

bool VxSelection::RemoveGraphicalObject(GraphicalObject* object)
{
    if (!object || FindIndex(object) < 0)
        return false;
    // Cleared first: the removal may destroy the object.
    object->m_selected = false;
    GraphicalObject::RemoveGraphicalObject(object);
    SelectionChanged();
    return true;
}

void VxSelection::ClearGraphicalObjects()
{
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        (*it)->m_selected = false;
    GraphicalObject::ClearGraphicalObjects();
    SelectionChanged();
}

void VxSelection::Draw(VxOpenGLContext*, int) {}

int VxSelection::GetUpdateSubType() const
{
    return UpdateHint::kSelectionSubType;
}

void VxSelection::Regenerate(bool) {}

void VxSelection::SetNewSelection(GraphicalObject* object)
{
    // SelectionChanged runs once for the emptied list and again for the new member. A null object
    // leaves the selection empty.
    ClearGraphicalObjects();
    InsertGraphicalObject(object, nullptr);
}

void VxSelection::ToggleObjectSelected(GraphicalObject* object)
{
    // The removal doubles as the membership test: it returns false for an object that is not in
    // the list, which is then inserted. Null fails the removal and is ignored by the insertion.
    if (!RemoveGraphicalObject(object))
        InsertGraphicalObject(object, nullptr);
}

void VxSelection::SelectionChanged() {}

// --- VxCubeSelection ----------------------------------------------------------------------

namespace {

VxMatrix4x4 Inverted(VxMatrix4x4 m)
{
    m.Inverse();
    return m;
}

// Maps object's coordinates into the coordinates inside container (the container's own
// placement left out): a selection's frame lives there, beside the objects it frames.
VxMatrix4x4 IntoContainer(const GraphicalObject* container, const GraphicalObject* object, int view)
{
    VxMatrix4x4 result;
    // The walk starts at the object and takes in one parent's placement per step, stopping before
    // the container's own. If the container is null or not among the parents, it runs up to the
    // root.
    for (const GraphicalObject* o = object; o && o != container; o = o->GetContainer())
        result.MultBy(o->GetLocationMatrix(view), false);
    return result;
}

} // namespace

VxCubeSelection::VxCubeSelection() = default;

VxCubeSelection::VxCubeSelection(const VxCubeSelection& other)
    : VxSerialization::Serializable(other), VxSelection(other), m_cube(other.m_cube)
{}

VxCubeSelection::~VxCubeSelection() = default;

void VxCubeSelection::Draw(VxOpenGLContext*, int) {}

VxCube<double> VxCubeSelection::GetRelativeCubeInSelfCoordinates(int) const
{
    return m_cube;
}

VxCube<double> VxCubeSelection::GetOriginalCube()
{
    return m_cube;
}

VxCube<double> VxCubeSelection::CalculateBoundingCube(int view)
{
    VxCube<double> result;
    for (size_t i = 0; i < m_children.size(); ++i) {
        VxCube<double> box;
        if (GraphicalObject* actual = m_children[i]->GetActualObject(view)) {
            const VxCube<double> s = actual->GetRelativeCubeInSelfCoordinates(view);
            const VxMatrix4x4 m = IntoContainer(GetContainer(), actual, view);
            bool first = true;
            // All eight corners are mapped, because a rotation can bring any of them to the
            // outside. For a square from -1 to 1 turned by 45 degrees, the corners (-1,-1) and
            // (1,1) both land on x = 0, and they alone would give a box without width.
            for (double x : {s.left, s.right})
                for (double y : {s.top, s.bottom})
                    for (double z : {s.back, s.front}) {
                        const VxPoint3d<double> p = m * VxPoint3d<double>(x, y, z);
                        // The first corner sets the bounds outright, so the box's initial values
                        // cannot stretch it. Top and back take the smaller values, bottom and
                        // front the larger.
                        box.left = first ? p.x : std::min(box.left, p.x);
                        box.right = first ? p.x : std::max(box.right, p.x);
                        box.top = first ? p.y : std::min(box.top, p.y);
                        box.bottom = first ? p.y : std::max(box.bottom, p.y);
                        box.back = first ? p.z : std::min(box.back, p.z);
                        box.front = first ? p.z : std::max(box.front, p.z);
                        first = false;
                    }
        }
        // The first member's box starts the union for the same reason.
        if (i == 0) {
            result = box;
            continue;
        }
        result.top = std::min(result.top, box.top);
        result.left = std::min(result.left, box.left);
        result.back = std::min(result.back, box.back);
        result.bottom = std::max(result.bottom, box.bottom);
        result.right = std::max(result.right, box.right);
        result.front = std::max(result.front, box.front);
    }
    return result;
}

void VxCubeSelection::Regenerate(bool reset)
{
    if (reset) {
        m_location = VxMatrix4x4();
        m_cube = VxCube<double>();
    }
    const int v = m_workingView;
    // With no members or no working view there is nothing to measure, and the frame stays as it
    // is, or as the reset above left it.
    if (m_children.empty() || v < 0)
        return;
    if (m_children.size() == 1) {
        GraphicalObject* actual = m_children[0]->GetActualObject(v);
        if (!actual) {
            m_location = VxMatrix4x4();
            m_cube = VxCube<double>();
            return;
        }
        // A single member lends the frame its own axes: the location holds its placement and the
        // cube stays in its own coordinates, so a tilted object gets a tilted frame.
        m_location = IntoContainer(GetContainer(), actual, v);
        m_cube = actual->GetRelativeCubeInSelfCoordinates(v);
        return;
    }
    // Several members share no common axes, so the cube is aligned with the container's. After a
    // reset the location is the identity, and the cube's coordinates are then the container's
    // directly.
    m_cube = CalculateBoundingCube(v);
}

void VxCubeSelection::SelectionChanged()
{
    Regenerate(true);
}

bool VxCubeSelection::GraphicalObjectTranslated(double dx, double dy, double dz)
{
    if (dx == 0 && dy == 0 && dz == 0)
        return true;
    GraphicalObject::GraphicalObjectTranslated(dx, dy, dz);
    // The loop runs over a copy of the list, so a member's reaction that changes the selection
    // cannot invalidate the iteration. The other transformations below do the same.
    const std::vector<GraphicalObject*> members = m_children;
    for (GraphicalObject* member : members)
        member->GraphicalObjectTranslated(dx, dy, dz);
    return true;
}

bool VxCubeSelection::GraphicalObjectScaled(const VxPoint3d<double>& center, double sx, double sy,
                                            double sz)
{
    if (sx == 1.0 && sy == 1.0 && sz == 1.0)
        return true;
    const int v = m_workingView;
    {
        // The centre arrives in the container's coordinates, while the change data takes it in the
        // frame's own, hence the inverse.
        const VxMatrix4x4 m = Inverted(IntoContainer(GetContainer(), this, v));
        ScalingChangeData change(m * center, sx, sy, sz);
        GraphicalObject::GraphicalObjectChanged(&change);
    }
    const std::vector<GraphicalObject*> members = m_children;
    for (GraphicalObject* member : members) {
        // Each member needs the centre in its own coordinates. For a member merely shifted by 10
        // along x, a centre at x = 12 becomes x = 2; passing 12 on would scale it about the wrong
        // point.
        const VxMatrix4x4 mi = Inverted(IntoContainer(GetContainer(), member, v));
        member->GraphicalObjectScaled(mi * center, sx, sy, sz);
    }
    return true;
}

void VxCubeSelection::SetNewRotation(const VxMatrix4x4& oldRotation, const VxMatrix4x4& newRotation,
                                     int view)
{
    GraphicalObject::SetNewRotation(oldRotation, newRotation, view);
    const std::vector<GraphicalObject*> members = m_children;
    for (GraphicalObject* member : members)
        member->SetNewRotation(oldRotation, newRotation, m_workingView);
}

void VxCubeSelection::MultiplyMatrixBy(const VxMatrix4x4& matrix, bool post)
{
    GraphicalObject::MultiplyMatrixBy(matrix, post);
    const int v = m_workingView;
    const std::vector<GraphicalObject*> members = m_children;
    for (GraphicalObject* member : members) {
        GraphicalObject* actual = member->GetActualObject(v);
        VxMatrix4x4 a = GetMatrixBetweenLevels(member, actual, v);
        // Multiplying by the inverse of the member's own location takes that placement out of a,
        // leaving the part between the member's inside and the object it shows.
        const VxMatrix4x4 b = Inverted(member->GetLocationMatrix(v));
        a.MultBy(b, false);
        const VxMatrix4x4 c = Inverted(a);
        // x is a * matrix * inverse(a). Post-multiplied onto the member's location L, it gives L *
        // x * a = L * a * matrix, so the shown object moves as if the matrix had been applied to
        // it directly, although the member's location is what changes. When a is the identity, x
        // is just the matrix.
        VxMatrix4x4 x = a;
        x.MultBy(matrix, true);
        x.MultBy(c, true);
        member->MultiplyMatrixBy(x, post);
    }
}

VxPoint3d<double> VxCubeSelection::GetLastRotationValuesRad()
{
    if (m_children.empty())
        return VxPoint3d<double>(0, 0, 0);
    // The first member speaks for the whole selection, and the setter below writes to that same
    // member, so the two agree.
    return m_children[0]->GetLastRotationValuesRad();
}

void VxCubeSelection::SetLastRotationValuesRad(const VxPoint3d<double>& values)
{
    if (!m_children.empty())
        m_children[0]->SetLastRotationValuesRad(values);
}

// --- VxSelectionOwner ---------------------------------------------------------------------

VxSelectionOwner::VxSelectionOwner() : m_selection(new VxCubeSelection())
{
    // The owner becomes the container so that the frame is computed in the coordinates inside the
    // owner.
    m_selection->SetContainer(this);
}

VxSelectionOwner::~VxSelectionOwner()
{
    // This runs before the base class lets go of the children, so the selection can still clear
    // its members' flags.
    delete m_selection;
}

int VxSelectionOwner::Serialize(VxSerialization::SerializationStream& stream, int, void* context)
{
    VxSerialization::BaseConverter<GraphicalObject> base(this);
    stream.Serialize(base, "graphicalObject", context);
    // The selection is not written to the stream; after reading it just needs the document that
    // the owner now has.
    if (stream.IsReading())
        m_selection->SetDocument(GetDocument());
    return 0;
}

void VxSelectionOwner::SetDocument(VxDocument* document)
{
    m_selection->SetDocument(document);
    GraphicalObject::SetDocument(document);
}

void VxSelectionOwner::CreateSelectionObject()
{
    m_selection = new VxCubeSelection();
    m_selection->SetContainer(this);
}

int VxSelectionOwner::GetNumSelectedObjects() const
{
    return m_selection->GetNumberOfGraphicalObjects();
}

void VxSelectionOwner::ClearSelection()
{
    m_selection->ClearGraphicalObjects();
    UpdateIndexOfWorkingObject();
}

void VxSelectionOwner::AddToSelection(GraphicalObject* object)
{
    m_selection->InsertGraphicalObject(object, nullptr);
    // The index depends on the members, so it is worked out after the change. Changing m_selection
    // directly would skip this step.
    UpdateIndexOfWorkingObject();
}

void VxSelectionOwner::UpdateIndexOfWorkingObject()
{
    const int count = m_selection->GetNumberOfGraphicalObjects();
    if (count == 1) {
        // The selected object may lie several levels down, so the walk climbs to the ancestor that
        // is a direct child: an object nested inside child 2 gives index 2. If no such ancestor
        // turns up, the index becomes -1.
        for (GraphicalObject* o = m_selection->GetGraphicalObject(0); o; o = o->GetContainer()) {
            if (o->GetContainer() == this) {
                const int index = FindIndex(o);
                if (index >= 0) {
                    SetIndexOfWorkingGraphicalObject(index);
                    return;
                }
            }
        }
        SetIndexOfWorkingGraphicalObject(-1);
        return;
    }
    if (count == 0) {
        // With nothing selected here, a child that has a selection of its own can be the working
        // one, provided it is the sole such child; two of them give -1.
        int found = -1;
        int counted = 0;
        for (size_t i = 0; i < m_children.size(); ++i) {
            auto* owner = dynamic_cast<VxSelectionOwner*>(m_children[i]);
            if (owner && owner->GetNumSelectedObjects() > 0) {
                ++counted;
                found = static_cast<int>(i);
            }
        }
        SetIndexOfWorkingGraphicalObject(counted == 1 ? found : -1);
        return;
    }
    // With several objects selected, no single child is the working one.
    SetIndexOfWorkingGraphicalObject(-1);
}

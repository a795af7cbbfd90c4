/*
 * Holds the undoable steps for adding or removing an object, transforming a selection and changing
 * what is selected. Each one changes the scene first and then sends an update hint, so observers
 * see the finished state. Adding and removing are mirror images that remember container and index,
 * transforming applies a relative matrix or its inverse, and selecting restores one of two stored
 * member lists.
 */
#include "document/SceneActions.h"

#include "document/GraphicalObject.h"
#include "document/VxDocument.h"
#include "document/VxSelection.h"
#include "foundation/Observer.h"
#include "foundation/VxException.h"

// --- AddRemoveGraphicalObjectAction -------------------------------------------------------

AddRemoveGraphicalObjectAction::AddRemoveGraphicalObjectAction(GraphicalObject* object,
                                                               GraphicalObject* container,
                                                               Observable* observable, bool add,
                                                               int32_t index)
    : Action(tstring(), tstring()),
      m_object(object),
      m_container(container),
      m_index(index),
      m_add(add),
      m_observable(observable)
{
    // Checked before the reference is taken, since the destructor that releases it does not run
    // when a constructor throws.
    if (!object)
        throw ErrorException(L"AddRemoveGraphicalObjectAction", LOGICAL_ERROR);
    // This reference keeps the object alive while it is out of the scene, between a removal and
    // its undo.
    m_object->AddRef();
    const tstring base = m_object->GetBaseName();
    SetUndoName(loadLocalizedString(add ? UNDO_ADD_STR : UNDO_REMOVE_STR) + L" " + base);
    SetRedoName(loadLocalizedString(add ? REDO_ADD_STR : REDO_REMOVE_STR) + L" " + base);
}

AddRemoveGraphicalObjectAction::~AddRemoveGraphicalObjectAction()
{
    m_object->Release();
}

void AddRemoveGraphicalObjectAction::Do()
{
    if (m_add)
        Add();
    else
        Remove();
}

void AddRemoveGraphicalObjectAction::Undo()
{
    if (m_add)
        Remove();
    else
        Add();
}

void AddRemoveGraphicalObjectAction::Remove()
{
    GraphicalObject* container = m_object->GetContainer();
    const int index = container ? container->GetGraphicalObjectIndex(m_object) : -1;
    if (index < 0)
        throw ErrorException(L"AddRemoveGraphicalObjectAction::Remove", LOGICAL_ERROR);
    // The place is looked up afresh at each removal and stored for Add. An object removed from
    // index 2 leaves its next sibling there, and Add inserts it before that sibling again.
    m_container = container;
    m_index = index;
    m_container->RemoveGraphicalObject(m_object);
    m_object->SetContainer(nullptr);
    // The object no longer knows its container at this point, so the hint supplies the remembered
    // one.
    Notify(UpdateHint::kRemoved);
}

void AddRemoveGraphicalObjectAction::Add()
{
    // Thrown before anything changes when no container was given and no earlier Remove recorded
    // one.
    if (!m_container)
        throw ErrorException(L"AddRemoveGraphicalObjectAction::Add", LOGICAL_ERROR);
    GraphicalObject* before = m_container->GetGraphicalObject(m_index);
    m_container->InsertGraphicalObject(m_object, before);
    m_object->SetContainer(m_container);
    Notify(UpdateHint::kAdded);
}

void AddRemoveGraphicalObjectAction::Notify(int32_t type)
{
    if (!m_observable)
        return;
    UpdateHint hint(this, m_object, m_container, m_object->GetUpdateSubType(),
                    static_cast<UpdateHint::UpdateType>(type));
    m_observable->UpdateAllObservers(&hint);
}

// --- MatrixTransformationAction -----------------------------------------------------------

MatrixTransformationAction::MatrixTransformationAction(tstring undoName, tstring redoName,
                                                       VxCubeSelection* selection,
                                                       VxSelectionOwner* owner, VxMatrix4x4 matrix)
    : Action(std::move(undoName), std::move(redoName)),
      m_matrix(matrix),
      m_selection(new VxCubeSelection(*selection)),
      m_owner(owner)
{}

namespace {

VxMatrix4x4 ChangeBetween(const VxMatrix4x4& before, const VxMatrix4x4& after)
{
    // Inverse of before combined with after: applied to objects already at before, it brings them
    // to after. From scale 2 to scale 6 the change is scale 3. A before matrix without an inverse
    // is refused, as no such change can be worked out.
    VxMatrix4x4 m = before;
    if (!m.Inverse())
        throw ErrorException(L"MatrixTransformationAction", LOGICAL_ERROR);
    m.MultBy(after, true);
    return m;
}

} // namespace

MatrixTransformationAction::MatrixTransformationAction(VxCubeSelection* selection,
                                                       VxSelectionOwner* owner,
                                                       const VxMatrix4x4& before,
                                                       const VxMatrix4x4& after)
    : Action(loadLocalizedString(UNDO_MOVE_RESIZE), loadLocalizedString(REDO_MOVE_RESIZE)),
      m_matrix(ChangeBetween(before, after)),
      m_selection(new VxCubeSelection(*selection)),
      m_owner(owner)
{}

MatrixTransformationAction::~MatrixTransformationAction()
{
    // Both constructors made their own copy of the selection, so it is freed here; the owner is
    // left alone.
    delete m_selection;
}

void MatrixTransformationAction::Apply(const VxMatrix4x4& matrix)
{
    // The matrix is relative to where the objects are now, so Do and Undo must alternate; a second
    // Do in a row would move them twice.
    m_selection->MultiplyMatrixBy(matrix, true);
    m_selection->PostTracking();
    if (m_owner) {
        // The owner's selection is replaced by the objects just transformed, whatever was selected
        // in the meantime.
        m_owner->ClearSelection();
        for (int i = 0; i < m_selection->GetNumberOfGraphicalObjects(); ++i)
            m_owner->AddToSelection(m_selection->GetGraphicalObject(i));
    }
    if (VxDocument* document = m_selection->GetDocument()) {
        UpdateHint hint(nullptr, m_selection, nullptr, m_selection->GetUpdateSubType(),
                        UpdateHint::kChanged);
        document->UpdateAllObservers(&hint);
    }
}

void MatrixTransformationAction::Do()
{
    Apply(m_matrix);
}

void MatrixTransformationAction::Undo()
{
    VxMatrix4x4 inverse = m_matrix;
    // A matrix that flattens an axis to 0 has no inverse. The error comes before Apply, so the
    // objects are left untouched.
    if (!inverse.Inverse())
        throw ErrorException(L"MatrixTransformationAction::Undo", LOGICAL_ERROR);
    Apply(inverse);
}

// --- SelectionAction ----------------------------------------------------------------------

SelectionAction::SelectionAction(VxSelection* selection, VxSelection* before, VxSelection* after)
    : Action(tstring(), tstring()),
      m_selection(selection),
      m_before(std::make_shared<VxSelection>(*before)),
      m_after(std::make_shared<VxSelection>(*after))
{}

SelectionAction::~SelectionAction() = default;

// Refills the live selection in place, so pointers to it held elsewhere stay valid. The members
// come from copies made at construction, which later changes to the live selection do not alter,
// and since the whole list is replaced, repeating a call gives the same members.
void SelectionAction::Apply(const VxSelection& members)
{
    m_selection->ClearGraphicalObjects();
    for (int i = 0; i < members.GetNumberOfGraphicalObjects(); ++i)
        m_selection->InsertGraphicalObject(members.GetGraphicalObject(i), nullptr);
    if (VxDocument* document = m_selection->GetDocument()) {
        UpdateHint hint(nullptr, m_selection, nullptr, UpdateHint::kSelectionSubType,
                        UpdateHint::kChanged);
        document->UpdateAllObservers(&hint);
    }
}

void SelectionAction::Do()
{
    Apply(*m_after);
}

void SelectionAction::Undo()
{
    Apply(*m_before);
}

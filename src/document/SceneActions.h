#pragma once

// Undoable changes of a document's scene: adding and removing an object, transforming a
// selection, replacing a selection's members. Each keeps counted references to the objects
// it may have to put back, and tells the observers one notice per change.

#include "document/Action.h"
#include "foundation/VxMatrix4x4.h"

#include <memory>

class GraphicalObject;
class Observable;
class VxCubeSelection;
class VxSelection;
class VxSelectionOwner;

class AddRemoveGraphicalObjectAction : public Action
{
public:
    // For an addition, container and index say where the object goes (an index past the end
    // appends); for a removal both are found when the removal runs.
    AddRemoveGraphicalObjectAction(GraphicalObject* object, GraphicalObject* container,
                                   Observable* observable, bool add, int32_t index);
    ~AddRemoveGraphicalObjectAction() override;

    void Do() override;
    void Undo() override;

private:
    void Add();
    // LOGICAL_ERROR when the object is in no container.
    void Remove();
    void Notify(int32_t type);

    GraphicalObject* m_object;
    GraphicalObject* m_container;
    int32_t m_index;
    bool m_add;
    Observable* m_observable;
};

class MatrixTransformationAction : public Action
{
public:
    MatrixTransformationAction(tstring undoName, tstring redoName, VxCubeSelection* selection,
                               VxSelectionOwner* owner, VxMatrix4x4 matrix);
    // The change that turns a selection placed at before into one placed at after.
    MatrixTransformationAction(VxCubeSelection* selection, VxSelectionOwner* owner,
                               const VxMatrix4x4& before, const VxMatrix4x4& after);
    ~MatrixTransformationAction() override;

    void Do() override;
    void Undo() override;

    const VxMatrix4x4& GetMatrix() const { return m_matrix; }
    VxCubeSelection* GetSelectionCopy() const { return m_selection; }

private:
    void Apply(const VxMatrix4x4& matrix);

    VxMatrix4x4 m_matrix;
    VxCubeSelection* m_selection;
    VxSelectionOwner* m_owner;
};

class SelectionAction : public Action
{
public:
    SelectionAction(VxSelection* selection, VxSelection* before, VxSelection* after);
    ~SelectionAction() override;

    void Do() override;
    void Undo() override;

private:
    void Apply(const VxSelection& members);

    VxSelection* m_selection;
    std::shared_ptr<VxSelection> m_before;
    std::shared_ptr<VxSelection> m_after;
};

#pragma once

// Selections: scene objects whose children are the selected objects. A selection holds a
// reference to each member but is not their container; each member keeps its place in the
// scene and its selected flag follows its membership.

#include "document/GraphicalObject.h"

class VxCubeSelection;

class VxSelection : public GraphicalObject
{
public:
    VxSelection();
    // Same members, in the same order, each with one more reference; the members' flags are
    // not touched. The copy has no id and no working object.
    VxSelection(const VxSelection& other);
    ~VxSelection() override;

    void InsertGraphicalObject(GraphicalObject* object, GraphicalObject* before) override;
    bool RemoveGraphicalObject(GraphicalObject* object) override;
    void ClearGraphicalObjects() override;
    void Draw(VxOpenGLContext* context, int view) override;
    int GetUpdateSubType() const override;

    virtual void Regenerate(bool reset);
    virtual void SetNewSelection(GraphicalObject* object);
    virtual void ToggleObjectSelected(GraphicalObject* object);
    // Called after every change of the membership.
    virtual void SelectionChanged();

    // The view at which the selection frames and transforms its members; set by the tools.
    int32_t m_workingView = -1;

protected:
    // Releases the members without touching their flags (a copy never set them).
    void ReleaseMembersQuietly();
    bool m_isCopy = false;
};

class VxCubeSelection : public VxSelection
{
public:
    VxCubeSelection();
    VxCubeSelection(const VxCubeSelection& other);
    ~VxCubeSelection() override;

    void Draw(VxOpenGLContext* context, int view) override;
    VxCube<double> GetRelativeCubeInSelfCoordinates(int view) const override;
    bool GraphicalObjectTranslated(double dx, double dy, double dz) override;
    bool GraphicalObjectScaled(const VxPoint3d<double>& center, double sx, double sy,
                               double sz) override;
    void SetNewRotation(const VxMatrix4x4& oldRotation, const VxMatrix4x4& newRotation,
                        int view) override;
    void MultiplyMatrixBy(const VxMatrix4x4& matrix, bool post) override;
    VxPoint3d<double> GetLastRotationValuesRad() override;
    void SetLastRotationValuesRad(const VxPoint3d<double>& values) override;
    void Regenerate(bool reset) override;
    void SelectionChanged() override;
    virtual VxCube<double> GetOriginalCube();

    // The box of the members at the view, in the selection's container's coordinates.
    VxCube<double> CalculateBoundingCube(int view);

private:
    VxCube<double> m_cube;
};

class VxSelectionOwner : public GraphicalObject
{
public:
    VxSelectionOwner();
    ~VxSelectionOwner() override;

    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;
    void SetDocument(VxDocument* document) override;
    // A new, empty selection replaces the current one. The old one is not destroyed: the
    // caller has taken it with GetSelection and now owns it.
    virtual void CreateSelectionObject();

    VxCubeSelection* GetSelection() const { return m_selection; }
    int GetNumSelectedObjects() const;
    void ClearSelection();
    void AddToSelection(GraphicalObject* object);
    void UpdateIndexOfWorkingObject();

protected:
    VxCubeSelection* m_selection = nullptr;
};

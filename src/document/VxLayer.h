#pragma once

// A timeline layer: the top-level object of a lenticular document. It shows, view by view,
// the objects of its segments and passes them through a chain of effects that runs from the
// layer down to its segment collection, ordered by kind (movement and opacity first, then
// rotation, then zoom nearest the segments).

#include "document/GraphicalObject.h"

class VxEffect;
class VxSegmentCollection;

class VxLayer : public GraphicalObject
{
public:
    VxLayer();
    ~VxLayer() override;

    // A stored chain that loops, shares a link or does not end in the layer's own segment
    // collection raises LOAD_ELEMENT_ERR.
    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;

    // Places a chain of effects (linked through their first objects, the lowest having
    // none) on top of the current chain, then restores the order by kind.
    void SetFirstEffect(VxEffect* effect);
    // An effect that is not in the chain is left alone.
    void RemoveEffect(VxEffect* effect);
    // lower must be upper's first object.
    void SwapEffects(VxEffect* upper, VxEffect* lower);
    void SortEffects();
    void TurnAllKeyPointsOff();
    // Spreads the segments evenly over the views, and the layers inside their objects too.
    void RearrangeSegmentsToRange(int32_t views);

    VxEffect* GetFirstEffect() const { return m_effect; }
    VxSegmentCollection* GetSegmentCollection() const { return m_segCol; }
    GraphicalObject* GetTop() const { return m_top; }
    // The chain's effects, top first.
    std::vector<VxEffect*> GetEffects() const;
    double GetOpacity() const { return m_opacity; }
    void SetOpacity(double opacity) { m_opacity = opacity; }

    VxMatrix4x4 GetLocationMatrix(int view) const override;
    VxCube<double> GetRelativeCubeInSelfCoordinates(int view) const override;
    VxCube<double> GetRelativeBoundingCube(int view) const override;
    VxPoint3d<double> GetRelativeCenter(int view) const override;
    GraphicalObject* GetActualObject(int view) override;
    void Draw(VxOpenGLContext* context, int view) override;
    const tstring& GetName() const override;
    void SetName(tstring name) override;
    void SetDocument(VxDocument* document) override;
    void GetChildren(std::vector<GraphicalObject*>& out) const override;
    VxPoint3d<double> GetLastRotationValuesRad() override;
    void SetLastRotationValuesRad(const VxPoint3d<double>& values) override;
    GraphicalObject* DuplicateGraphicalObject(GraphicalObject* object) override;
    GraphicalObject* Create() override;
    void CopyMembersTo(GraphicalObject* target) override;
    int GetUpdateSubType() const override;
    tstring GetBaseName() const override;

private:
    // Takes the read chain into the layer, or refuses it.
    void AdoptStoredChain();
    // Frees what a refused read made.
    void DropStoredChain();

    VxEffect* m_effect = nullptr;
    VxSegmentCollection* m_segCol = nullptr;
    GraphicalObject* m_top = nullptr;
    double m_opacity = 1.0;
    VxPoint3d<double> m_rotation;
};

// Orders layers back to front at one view; layers that show nothing there are unordered.
class VxLayerMore
{
public:
    explicit VxLayerMore(int view) : m_view(view) {}
    bool operator()(VxLayer* a, VxLayer* b) const;

private:
    int m_view;
};

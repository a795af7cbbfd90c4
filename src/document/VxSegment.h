#pragma once

// Which object a timeline layer shows at which view: segments that show one object over an
// inclusive range of views, gathered in the layer's segment collection in timeline order.

#include "document/GraphicalObject.h"

class VxSegment : public GraphicalObject
{
public:
    // Takes no reference on object; creators pass null and call SetObject.
    explicit VxSegment(GraphicalObject* object = nullptr);
    ~VxSegment() override;

    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;

    void SetObject(GraphicalObject* object);
    GraphicalObject* GetObject() const { return m_object; }
    int32_t GetStartFrame() const { return m_startFrame; }
    int32_t GetEndFrame() const { return m_endFrame; }
    void SetStartFrame(int32_t view) { m_startFrame = view; }
    void SetEndFrame(int32_t view) { m_endFrame = view; }
    bool HoldsView(int view) const { return view >= m_startFrame && view <= m_endFrame; }

    GraphicalObject* Create() override;
    void CopyMembersTo(GraphicalObject* target) override;
    GraphicalObject* GetActualObject(int view) override;
    const tstring& GetName() const override;
    void SetName(tstring name) override;
    void Draw(VxOpenGLContext* context, int view) override;
    VxCube<double> GetRelativeBoundingCube(int view) const override;
    VxPoint3d<double> GetRelativeCenter(int view) const override;
    void GetChildren(std::vector<GraphicalObject*>& out) const override;
    int GetUpdateSubType() const override;
    tstring GetBaseName() const override;

private:
    GraphicalObject* m_object = nullptr;
    int32_t m_startFrame = 0;
    int32_t m_endFrame = 0;
};

class VxSegmentCollection : public GraphicalObject
{
public:
    VxSegmentCollection();
    ~VxSegmentCollection() override;

    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;

    // The index of the first segment holding the view (negative views count as 0), or -1.
    int GetSegmentOfView(int view) const;
    // Null outside the list.
    VxSegment* GetSegment(int index) const;
    int GetNumberOfSegments() const { return GetNumberOfGraphicalObjects(); }

    // Never copied on its own: a layer copies into its own collection.
    GraphicalObject* Create() override;
    GraphicalObject* GetActualObject(int view) override;
    const tstring& GetName() const override;
    void SetName(tstring name) override;
    void Draw(VxOpenGLContext* context, int view) override;
    VxCube<double> GetRelativeBoundingCube(int view) const override;
    VxPoint3d<double> GetRelativeCenter(int view) const override;
    bool GraphicalObjectChanged(GraphicalObjectChangeData* change) override;
    void VerifySubType(GraphicalObject* object) const override;
    int GetUpdateSubType() const override;
    tstring GetBaseName() const override;

private:
    // The segment holding max(view, 0), else segment 0, else null.
    VxSegment* GetSegmentForExtent(int view) const;
};

// Timeline geometry shared by the timeline classes.
namespace timeline {
// Multiplies the model-view matrix by m.
void MultiplyModelView(VxMatrix4x4 m);
// Texture unit 3 passes the colour through and multiplies the alpha by the given one; the
// layers and the opacity effects fade what they draw with it.
void BeginOpacityUnit(float alpha);
void EndOpacityUnit();
} // namespace timeline

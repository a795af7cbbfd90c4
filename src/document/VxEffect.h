#pragma once

// Animated effects of a timeline layer: a movement, a fade, a rotation or a zoom whose values
// are pinned to views by key points and interpolated linearly between them. Each effect wraps
// the object below it in the layer's chain (its first object) and holds its key points as
// children, in ascending order of view.

#include "document/GraphicalObject.h"
#include "foundation/MouseTracker.h"

class VxKeyPoint : public GraphicalObject, public MouseTrackable
{
public:
    explicit VxKeyPoint(int32_t view = -1);
    ~VxKeyPoint() override;

    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;

    // Drags the key point along the timeline: the view under the mouse, kept inside the
    // document's views. The key points are not reordered here; the timeline sorts them when
    // the drag ends.
    bool TrackedMouseMoved(VxPoint<long> point, MouseTracker::MouseTrackingOperation operation,
                           MouseTracker* tracker, MouseTracker::TrackCallBackInfo* info,
                           MouseTracker::TrackKeysDownInfo keys) override;

    GraphicalObject* Create() override;
    void CopyMembersTo(GraphicalObject* target) override;
    void Draw(VxOpenGLContext* context, int view) override;
    VxCube<double> GetRelativeBoundingCube(int view) const override;
    VxPoint3d<double> GetLastRotationValuesRad() override;
    void SetLastRotationValuesRad(const VxPoint3d<double>& values) override;

    int32_t GetFrame() const { return m_frame; }
    void SetFrame(int32_t view) { m_frame = view; }
    double GetOpacity() const { return m_opacity; }
    void SetOpacity(double opacity) { m_opacity = opacity; }
    const VxPoint3d<double>& GetPivot() const { return m_pivot; }
    const VxPoint3d<double>& GetRotation() const { return m_rotation; }
    void SetRotation(const VxPoint3d<double>& rotation) { m_rotation = rotation; }
    void SetPivot(const VxPoint3d<double>& pivot) { m_pivot = pivot; }

private:
    VxPoint3d<double> m_pivot;
    double m_opacity = 1.0;
    int32_t m_frame = -1;
    VxPoint3d<double> m_rotation;
};

class VxEffect : public GraphicalObject
{
public:
    VxEffect();
    ~VxEffect() override;

    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;

    // Two key points, on the first and the last of the given number of views.
    void Initialize(int32_t views);

    virtual void SetFirstObject(GraphicalObject* object);
    virtual GraphicalObject* GetFirstObject() const;
    // The effect's transform at the view; the identity outside its key points.
    virtual VxMatrix4x4 GetInterpolatedMatrix(int view) const;
    // The part of the effect that moves the layer itself (movement only).
    virtual VxMatrix4x4 GetRealLocationMatrix(int view) const;
    virtual VxKeyPoint* GetSelectedKeyPoint() const;
    // Sets the current GL colour to the effect's timeline colour.
    virtual void SetColor();
    // Effects nearer the segment collection rank higher: zoom over rotation over the rest.
    virtual bool operator>(const VxEffect& other) const;

    int GetNumberOfKeyPoints() const { return GetNumberOfGraphicalObjects(); }
    VxKeyPoint* GetKeyPoint(int index) const;
    VxKeyPoint* GetKeyPointInFrame(int view) const;
    VxKeyPoint* GetLeftKeyPoint(int view) const;
    VxKeyPoint* GetRightKeyPoint(int view) const;
    int GetIndexOfSelectedKeyPoint() const;
    void TurnOffKeyPoints();
    // Stable: key points on the same view keep their order.
    void SortKeyPointsByFrames();

    GraphicalObject* DuplicateGraphicalObject(GraphicalObject* object) override;
    void CopyMembersTo(GraphicalObject* target) override;
    void GetChildren(std::vector<GraphicalObject*>& out) const override;
    GraphicalObject* GetActualObject(int view) override;
    void Draw(VxOpenGLContext* context, int view) override;
    VxCube<double> GetRelativeBoundingCube(int view) const override;
    VxCube<double> GetRelativeCubeInSelfCoordinates(int view) const override;
    VxPoint3d<double> GetRelativeCenter(int view) const override;
    VxMatrix4x4 GetLocationMatrix(int view) const override;
    VxPoint3d<double> GetLastRotationValuesRad() override;
    void SetLastRotationValuesRad(const VxPoint3d<double>& values) override;
    int GetUpdateSubType() const override;
    tstring GetBaseName() const override;

protected:
    // The key points around a view and their weights. acts is false outside the first and
    // last key point, and for an effect without key points.
    struct Neighbours
    {
        bool acts = false;
        VxKeyPoint* left = nullptr;
        VxKeyPoint* right = nullptr;
        double leftWeight = 0.0;
        double rightWeight = 0.0;
    };
    Neighbours GetNeighbours(int view) const;
    virtual int GetRank() const;
    // Pushes the model-view matrix, applies m, draws the first object, pops.
    void DrawFirstObjectWith(VxOpenGLContext* context, int view, const VxMatrix4x4& m);
    // Applies a tool's move or scaling to the selected key point's matrix.
    bool ChangeSelectedKeyPoint(GraphicalObjectChangeData* change);

    GraphicalObject* m_firstObject = nullptr;
};

class VxTranslationEffect : public VxEffect
{
public:
    VxTranslationEffect();
    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;
    GraphicalObject* Create() override;
    void SetDefaultName() override;
    void SetColor() override;
    VxMatrix4x4 GetInterpolatedMatrix(int view) const override;
    // Its movement is part of the layer's own matrix, so it adds nothing while drawing.
    VxMatrix4x4 GetLocationMatrix(int view) const override;
    VxMatrix4x4 GetRealLocationMatrix(int view) const override;
    void Draw(VxOpenGLContext* context, int view) override;
    bool GraphicalObjectChanged(GraphicalObjectChangeData* change) override;
    // A move of the effect (a move tool's change undone or done again) moves the selected key
    // point; any other change leaves it, as the tool's changes do.
    void MultiplyMatrixBy(const VxMatrix4x4& matrix, bool post) override;
};

class VxOpacityEffect : public VxEffect
{
public:
    VxOpacityEffect();
    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;
    GraphicalObject* Create() override;
    void SetDefaultName() override;
    void SetColor() override;
    // The interpolated opacity at the view; false outside the key points.
    bool GetInterpolatedOpacity(int view, double& opacity) const;
    void Draw(VxOpenGLContext* context, int view) override;
    bool GraphicalObjectChanged(GraphicalObjectChangeData* change) override;
};

class VxRotationEffect : public VxEffect
{
public:
    VxRotationEffect();
    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;
    GraphicalObject* Create() override;
    void SetDefaultName() override;
    void SetColor() override;
    void CopyMembersTo(GraphicalObject* target) override;
    // Rotates about x, then y, then z, around the centre of the wrapped object's box.
    VxMatrix4x4 GetInterpolatedMatrix(int view) const override;
    void Draw(VxOpenGLContext* context, int view) override;

    int32_t GetAxis() const { return m_axis; }
    // 0 x, 1 y, 2 z; anything else is ignored, since the stored form must name an axis.
    void SetAxis(int32_t axis);
    const VxPoint3d<double>& GetPivot() const { return m_pivot; }

protected:
    int GetRank() const override;

private:
    VxPoint3d<double> m_pivot;
    int32_t m_axis = 2;
};

class VxZoomEffect : public VxEffect
{
public:
    VxZoomEffect();
    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;
    GraphicalObject* Create() override;
    void SetDefaultName() override;
    void SetColor() override;
    VxMatrix4x4 GetInterpolatedMatrix(int view) const override;
    void Draw(VxOpenGLContext* context, int view) override;
    bool GraphicalObjectChanged(GraphicalObjectChangeData* change) override;
    // A scaling of the effect (a move tool's change undone or done again) goes to the selected
    // key point's matrix; a plain move leaves it, as the tool's moves do.
    void MultiplyMatrixBy(const VxMatrix4x4& matrix, bool post) override;

protected:
    int GetRank() const override;
};

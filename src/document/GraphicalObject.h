#pragma once

// The base of every object in a document's scene tree. A scene object is a container of
// children, has a name, three flags, a location matrix that places it in its container, its
// container and document, an intrusive reference count and a run-time id that views use as
// its picking name.

#include "document/ContainerOfGraphicalObjects.h"
#include "foundation/FileList.h"
#include "foundation/VxGeometry.h"
#include "foundation/VxMatrix4x4.h"
#include "foundation/tstring.h"
#include "image/ImageModel.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class FileLocation;
class VxDocument;
class VxImage;
class VxOpenGLContext;
class VxSelectionOwner;

// Geometric changes described by tools; interpreted by each class's GraphicalObjectChanged.
class GraphicalObjectChangeData
{
public:
    virtual ~GraphicalObjectChangeData();
};

// A move in the container's coordinates.
class TranslationChangeData : public GraphicalObjectChangeData
{
public:
    TranslationChangeData(double dx, double dy, double dz) : m_dx(dx), m_dy(dy), m_dz(dz) {}
    double m_dx;
    double m_dy;
    double m_dz;
};

// A scaling about a centre given in the object's own coordinates.
class ScalingChangeData : public GraphicalObjectChangeData
{
public:
    ScalingChangeData(const VxPoint3d<double>& center, double sx, double sy, double sz)
        : m_center(center), m_sx(sx), m_sy(sy), m_sz(sz)
    {}
    VxPoint3d<double> m_center;
    double m_sx;
    double m_sy;
    double m_sz;
};

class GraphicalObject : public ContainerOfGraphicalObjects
{
public:
    // Live objects and their ids. Ids are never reused within a run.
    class GraphicalObjectRegistry
    {
    public:
        int32_t Register(GraphicalObject* object);
        // An object without an entry leaves the registry unchanged.
        void UnRegister(GraphicalObject* object);
        GraphicalObject* GetGraphicalObjectByID(int32_t id) const;
        // -1 when the object has no entry.
        int32_t GetID(const GraphicalObject* object) const;
        size_t GetSize() const { return m_ids.size(); }

        static int32_t ms_curId;

    private:
        std::map<const GraphicalObject*, int32_t> m_ids;
        std::map<int32_t, GraphicalObject*> m_objects;
    };

    GraphicalObject();
    // Memberwise, children by the container's copy; the copy is not registered (id -1).
    GraphicalObject(const GraphicalObject& other);
    GraphicalObject& operator=(const GraphicalObject&) = delete;
    ~GraphicalObject() override;

    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;

    // A class that can be duplicated returns a new, empty object of its own class.
    virtual GraphicalObject* Create();
    virtual void CopyMembersTo(GraphicalObject* target);
    virtual VxDocument* GetDocument() const;
    virtual void SetDocument(VxDocument* document);
    virtual void SetContainer(GraphicalObject* container);
    virtual GraphicalObject* GetContainer() const;
    virtual void GetChildren(std::vector<GraphicalObject*>& out) const;
    virtual const tstring& GetName() const;
    virtual void SetName(tstring name);
    virtual void SetDefaultName();
    virtual bool GetLock() const;
    virtual GraphicalObject* GetActualObject(int view);
    virtual ImageModel GetImageModel() const;
    virtual void GetImageModels(std::vector<std::pair<ImageModel, GraphicalObject*>>& list) const;
    virtual VxSize<double> GetOrigPixelSize() const;
    virtual VxSize<double> GetCurrentResolution(VxMatrix4x4* matrix) const;
    virtual void GetResolutions(std::vector<std::pair<VxSize<double>, GraphicalObject*>>& list,
                                VxMatrix4x4* matrix) const;
    virtual void Draw(VxOpenGLContext* context, int view);
    virtual void DrawShadow(VxOpenGLContext* context, double floorHeight, int view,
                            bool drawDepthLine);
    virtual FileList GetWorkingFiles();
    virtual void UpdateWorkingFile(const FileLocation& file);
    virtual VxCube<double> GetRelativeBoundingCube(int view) const;
    virtual VxCube<double> GetRelativeCubeInSelfCoordinates(int view) const;
    virtual VxPoint3d<double> GetRelativeCenter(int view) const;
    virtual VxMatrix4x4 GetLocationMatrix(int view) const;
    virtual void SetLocationMatrix(VxMatrix4x4 matrix);
    // Moves and scalings; true in every case. Records of other kinds pass with no effect.
    virtual bool GraphicalObjectChanged(GraphicalObjectChangeData* change);
    virtual bool GraphicalObjectTranslated(double dx, double dy, double dz);
    virtual bool GraphicalObjectScaled(const VxPoint3d<double>& center, double sx, double sy,
                                       double sz);
    virtual void SetNewRotation(const VxMatrix4x4& oldRotation, const VxMatrix4x4& newRotation,
                                int view);
    virtual void MultiplyMatrixBy(const VxMatrix4x4& matrix, bool post);
    virtual VxPoint3d<double> GetLastRotationValuesRad();
    virtual void SetLastRotationValuesRad(const VxPoint3d<double>& values);
    virtual void PostTracking();
    virtual int GetUpdateSubType() const;
    virtual tstring GetBaseName() const;

    // Reference count: a holder takes one on taking the object and gives it back on letting
    // go; the release that reaches 0 deletes the object.
    void AddRef() { ++m_refCount; }
    void Release();
    int32_t GetRefCount() const { return m_refCount; }

    int32_t GetGraphicalObjectID() const;
    static GraphicalObject* GetGraphicalObjectByID(int32_t id);
    static const GraphicalObjectRegistry& GetRegistry() { return m_registry; }

    // Whether other lies on the chain of containers above this object (null: the root is
    // always met).
    bool IsContainedIn(GraphicalObject* other) const;
    VxSelectionOwner* GetSelectionOwner() const;
    // The product of the location matrices from below upper down to object, object's first.
    static VxMatrix4x4 GetMatrixBetweenLevels(const GraphicalObject* upper,
                                              const GraphicalObject* object, int view);

    // Renders the object into image tile by tile through an offscreen context whose pixel
    // buffer is at least tileSize. LOGICAL_ERROR, image untouched, when rect does not lie
    // inside the image, the buffer is smaller than a tile, or the mapped object has no width
    // or height.
    void DrawOffscreen(VxOpenGLContext* context, VxSize<long> tileSize, VxImage& image,
                       VxRect<long>* rect, int view, double cameraMovement, double cameraDistance,
                       GraphicalObject* reference, VxMatrix4x4* matrix);

    // Written directly by the windows and selections, which send their own notices.
    bool m_locked = false;
    bool m_visible = true;
    bool m_selected = false;

protected:
    // The change notice of the base's own placement changes.
    void SendPlacementChanged();

    GraphicalObject* m_container = nullptr;
    tstring m_name;
    VxMatrix4x4 m_location;
    VxDocument* m_document = nullptr;
    int32_t m_refCount = 0;

    static GraphicalObjectRegistry m_registry;
};

// The axis-aligned bounds of the cube's corners mapped through m.
VxCube<double> MapCube(const VxCube<double>& cube, const VxMatrix4x4& m);

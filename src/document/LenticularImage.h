#pragma once

// The lenticular document: the root of the scene tree (its children are timeline layers),
// the package element the element manager saves and opens, and the observable its windows
// follow. It holds the physical canvas in inches, the lenticular settings, the colour
// profile, the thumbnail and the undo stack.

#include "document/Action.h"
#include "document/Element.h"
#include "document/LenticularSettings.h"
#include "document/VxDocument.h"
#include "document/VxSelection.h"
#include "imageio/VxImageFilePtr.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <functional>
#include <vector>

class ImageFileReader;
class VxColorProfile;
class VxImage;
class VxLayer;
class VxSegment;

// Object identities in insertion order, kept in step with the document's children.
class ZOrderManager
{
public:
    void AddElement(long id) { m_ids.push_back(id); }
    // Erases the first equal entry; nothing when there is none.
    void RemoveElement(long id);
    const std::vector<long>& GetElements() const { return m_ids; }

protected:
    void ClearElements() { m_ids.clear(); }

private:
    std::vector<long> m_ids;
};

class LenticularImage : public VxSelectionOwner,
                        public Element,
                        public VxDocument,
                        public ZOrderManager
{
public:
    static constexpr int32_t kCurrentVersion = 5;
    // The preferences text naming the lens of new documents, and its default.
    static const wchar_t* const kDefaultLensSetting;
    static const wchar_t* const kDefaultLensName;

    LenticularImage();
    ~LenticularImage() override;

    // The most views a document can have: as many as the settings dialog takes.
    static constexpr int32_t kMaxNumViews = 1000;

    // Reads versions 1 to 5, writes 5. A document with a non-finite or negative extent, a
    // number of views outside 1 to kMaxNumViews or a viewing distance of 0 or less is refused
    // with LOAD_ELEMENT_ERR, the last two naming their key as the cause ("EXT"). So is one
    // whose objects hold one of the objects above them; every object's container becomes the
    // object that holds it.
    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;

    // --- element identity
    OSType GetPackageOSType() override;
    OSType GetXmlOSType() override;
    tstring GetFileExtension() override;
    int GetFileTypeNameID() override;
    FileLocation GetTemporaryFolderForElement() const override;

    // --- scene
    void InsertGraphicalObject(GraphicalObject* object, GraphicalObject* before) override;
    bool RemoveGraphicalObject(GraphicalObject* object) override;
    ImageModel GetImageModel() const override;
    VxCube<double> GetRelativeBoundingCube(int view) const override;
    VxCube<double> GetRelativeCubeInSelfCoordinates(int view) const override;
    int32_t GetNumberOfViews() const override { return m_settings.m_numViews; }
    void SetNumberOfViews(int32_t views) override { m_settings.m_numViews = views < 1 ? 1 : views; }

    // --- canvas and geometry
    void SetDimensions(double width, double height, double depth);
    // The canvas diagonal, at least 12 inches.
    void SetViewingDistanceByCurSize();
    double TotalParallaxToTotalDepth(double totalParallax) const;
    double DepthToDisparity(double depth) const;
    double GetCameraMovementForView(int view) const;
    // The scale-and-shift that keeps the object's apparent size, seen from the centre camera,
    // when it is placed at that depth in the view.
    VxMatrix4x4 GetAntiProjectionMatrix(GraphicalObject* object, int view, double depth) const;

    // Gives a document without a profile one derived from a picture's model; never gray.
    void SetDefaultModel(const ImageModel& model);

    // Farthest first: the layers that show something at the view are ordered by their back,
    // keeping their relative order on ties; the others keep their places.
    void GetLayersSortedByDepth(std::vector<VxLayer*>& layers, int view);
    void TurnAllKeyPointsOff();

    // --- adding layers
    // The functions through which the depth layer's registration lets the document make and
    // fill its 2D-to-3D objects; the document knows that class only through them.
    struct DepthLayerFactory
    {
        std::function<GraphicalObject*()> create;
        std::function<void(GraphicalObject* object, std::vector<VxImage*> const& images,
                           std::vector<VxRect<long>> const& rects, VxSize<double> const& resolution,
                           tstring const& name)>
            setImages;
    };
    static void InstallDepthLayerFactory(DepthLayerFactory factory);

    // One flat layer per usable picture (a single layered PSD file: one per PSD layer, placed
    // as in the PSD), each inserted at the front, as one undoable group. False, with nothing
    // changed, for an empty list. A reader error undoes what the group added and passes on.
    bool Add2DLayers(FileList const& files);
    // One layer showing the usable pictures one after another over the views (a single
    // layered PSD file: its layers), raising the number of views to the number of pictures.
    // False, with nothing changed, for an empty list or when no picture is usable. A reader
    // error undoes what the group added and passes on.
    bool AddFlipLayer(FileList const& files);
    // A new visible layer added (performed and recorded) before index; -1 appends.
    VxLayer* AddTimeLineLayer(int index);
    // Moves the layer so that centre (its own centre when null) lands on the canvas centre.
    void CenterLayerOnCanvas(VxLayer* layer, VxPoint3d<double>* centre);
    // One undoable group; an error of the object's set-up undoes what the group added and
    // passes on. LOGICAL_ERROR, with nothing changed, without pictures or an installed
    // factory.
    GraphicalObject* Add2DTo3DLayer(std::vector<VxImage*> const& images,
                                    std::vector<VxRect<long>> const& rects,
                                    VxSize<double> const& resolution, tstring const& name);

    // --- undo routing
    void AddAction(Action* action);
    void PreformAction();
    void Undo();
    void Redo();
    bool CanUndo() const;
    bool CanRedo() const;
    Action* GetTopAction() const;
    void AddMarkAction();
    void CreateMultiAction(const tstring& undoName, const tstring& redoName, bool perform);
    void CreateMultiAction(long undoId, long redoId, bool perform);
    tstring GetUndoActionString() const;
    tstring GetRedoActionString() const;
    ActionStack& GetActionStack() { return m_actionStack; }

    // Dirty whenever the undo position differs from the one at the last normal save, or the
    // document came from the backup copy and has not been saved normally since.
    bool GetNeedsSave() override;
    void SetNeedsSave(bool needsSave) override;

    LenticularSettings m_settings;
    boost::shared_ptr<VxColorProfile> m_profile;
    VxSerialization::VxImageFilePtr m_thumbnail;
    VxCube<double> m_dimensions{};

    static long ms_numLenticularImages;

private:
    static DepthLayerFactory& DepthFactory();
    // Reads the reader's current picture and adds its segment and picture component to the
    // layer, recorded; the picture keeps its place within a layered file (scaled by scale).
    VxSegment* AddPictureSegment(VxLayer* layer, ImageFileReader& reader, double scale,
                                 const FileLocation& source, int32_t imageNumber,
                                 VxSize<double> resolution, int32_t kind, const tstring& name);

    static void CheckLoaded(const VxCube<double>& cube, const LenticularSettings& settings);

    ActionStack m_actionStack;
    uint64_t m_savedPosition = 0;
    bool m_forcedDirty = false;
};

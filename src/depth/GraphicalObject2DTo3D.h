#pragma once

// A 2D-to-3D layer: one flat source picture split into sub-layers, each with an alpha, a
// colour texture and a depth surface. The layer keeps what is derived from the picture and the
// sub-layers (16-bit pyramid, label image, draw order, boundary lines) and a pixel selection.
// It is both the scene object a timeline segment shows and the document of the layering
// window.

#include "depth/DepthFunctors.h"
#include "depth/DepthObject.h"
#include "depth/DepthUndoRecords.h"
#include "depth/LayersGraph.h"
#include "document/Action.h"
#include "document/VxDocument.h"
#include "document/VxSelection.h"
#include "foundation/VxMatrix3x3.h"
#include "image/VxBaseImagePyramid.h"
#include "image/VxPixelTypes.h"
#include "imageio/VxImageFilePtr.h"

#include <boost/shared_ptr.hpp>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class LenticularImage;
class VxThread;
struct MattingSolverSize;

class GraphicalObject2DTo3D : public VxSelectionOwner, public VxDocument, public DepthObjectOwner
{
public:
    using ShortRgbImage = VxBaseImage<RgbPix<short>>;
    using Pyramid = VxBaseImagePyramid<ShortRgbImage>;

    static constexpr int32_t kCurrentVersion = 2;
    static constexpr int32_t kMinReadableVersion = 2;
    // Depth maps never exceed this on either side; larger stored ones are refused.
    static constexpr long kMaxDepthMapSide = 512;
    static constexpr int kMaxSubLayers = 255;

    GraphicalObject2DTo3D();
    ~GraphicalObject2DTo3D() override;
    GraphicalObject2DTo3D(const GraphicalObject2DTo3D&) = delete;

    // --- stored form, copies, external editor
    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;
    GraphicalObject* Create() override;
    void CopyMembersTo(GraphicalObject* target) override;
    void VerifySubType(GraphicalObject* object) const override;
    FileList GetWorkingFiles() override;
    // Refuses, with an alert and nothing changed, a picture with transparency or of another
    // size than the current one: the sub-layers are indexed by the picture's pixels.
    void UpdateWorkingFile(const FileLocation& file) override;

    // --- small queries
    ImageModel GetImageModel() const override { return m_imageModel; }
    VxSize<double> GetOrigPixelSize() const override;
    VxSize<double> GetImageResolution() const override;
    VxCube<double> GetRelativeCubeInSelfCoordinates(int view) const override;
    bool GraphicalObjectChanged(GraphicalObjectChangeData* change) override;
    int GetUpdateSubType() const override;
    tstring GetBaseName() const override;
    // The flat picture or the sub-layers in depth order, with boundaries and selection on top
    // as the context's mode flags ask.
    void Draw(VxOpenGLContext* context, int view) override;
    void DrawShadow(VxOpenGLContext* context, double d, int view, bool showSelection) override;
    virtual bool CanAlgoBeActivated() const;
    DepthObject* GetDepthObject(int index) const;
    // name_address_seconds-since-2001[_index]; differs between objects and between calls a
    // millisecond apart.
    tstring GetUniqueTaskId(const tstring& name, int index) const;

    // --- picture set-up and sub-layers
    // images[0] is the picture; further entries are the layers of a layered picture, each
    // placed by its rectangle in rects (entry 0 unused). A picture offered by a PictureHandOver
    // that owns its pixels and has no alpha to split off is taken over, left empty; not copied.
    void SetImages(const std::vector<VxImage*>& images, const std::vector<VxRect<long>>& rects,
                   const VxSize<double>& resolution, const tstring& fileName);
    void SetupImageFile(const VxImage* picture);
    // The picture becomes the image file's own, and the texture and pyramid are made from it.
    void AdoptPicture(std::unique_ptr<VxImage> picture, const FileLocation& location,
                      const VxSize<double>& resolution);
    // Records its actions one by one (layer, segment, and with select the selection); the
    // caller groups them. LOGICAL_ERROR, nothing changed, past kMaxSubLayers.
    DepthObject* CreateDepthObject(bool select, VxImage* image, VxRect<long>* rect);
    void InitializeDepthObject(DepthObject* object, VxImage* image, VxRect<long>* rect);

    // --- labels, order, boundaries, selection
    void UpdateMultiLabelImage(const VxRect<long>* rect) override;
    void UpdateDrawOrder() override;
    void UpdateLayerBoundariesSegments() override;
    // Both the above from one look at the labels rather than one each.
    void LabelsChanged() override;
    // The sub-layers lift these onto their surfaces for their outlines.
    std::vector<VxLine<double>> GetLayerBoundariesSegments() const override;
    void CreateAlphaMap(int index, const VxRect<long>& rect, const VxImage* sketch, double* labels,
                        const VxSize<long>& size);
    DepthObject* GetWorkingDepthObject() const;
    void SetSelectionMask(boost::shared_ptr<VxImage> mask);
    boost::shared_ptr<VxImage> GetSelectionMask(bool create);
    // The selection at the depth maps' size (the depth tools index it by map pixel); cached
    // until the selection changes.
    boost::shared_ptr<VxImage> GetSelectionMaskForDepth();
    void SmoothSelection(int size);

    // --- worker tasks, run from the main thread behind the modal progress display
    // Solves anew the alphas of the unlocked sub-layers where sketch (picture-sized, non-zero =
    // to be decided) is set, inside m_sketchRect. True when every one was solved and written;
    // false, with no alpha changed, when cancelled. Other errors of the worker are thrown here.
    bool DoMatting(const VxImage* sketch);
    // The picture rectangle DoMatting solves and may change for the present m_sketchRect, and
    // the solver's size for it. LOGICAL_ERROR when m_sketchRect covers no picture pixel.
    VxRect<long> GetMattingRect(MattingSolverSize* solverSize = nullptr) const;
    // Mode 0 fills the hidden band along the selected sub-layers' edges, 1 their hidden parts
    // (or the pixel selection), 2 and 3 the hidden parts of every sub-layer. Records one undo
    // step and alerts when a fill was incomplete; a cancel changes nothing, other errors are
    // thrown here.
    void DoInpainting(int mode);
    // Worker bodies; job is the task's private work (see DepthTasks.h).
    int32_t DoMattingTaskFunc(VxThread* thread, void* job);
    int32_t DoInpaintingTaskFunc(VxThread* thread, void* job);
    // The band for edge inpainting around sub-layer index.
    std::shared_ptr<VxImage> GetHoleEdges(int index);

    // The undo records' view of a sub-layer; lives as long as this layer.
    ImageUndoTarget* GetImageUndoTarget(DepthObject* object);
    DepthUndoTarget* GetDepthUndoTarget(DepthObject* object);

    // --- derived data, read by the tools, the drawing and the tasks
    const std::shared_ptr<VxSerialization::VxImageFilePtr>& GetImageFile() const
    {
        return m_imageFile;
    }
    const Pyramid& GetPyramid() const { return m_pyramid; }
    Pyramid* GetScribbleExpanderPyramid() const { return m_scribbleExpanderPyramid; }
    // Whoever takes the labels this way may write anywhere in them: the next look at them
    // compares the whole picture.
    LabelImage& GetMultiLabelImage()
    {
        m_labelsChangedWithin.reset();
        return m_multiLabelImage;
    }
    const LabelImage& GetMultiLabelImage() const { return m_multiLabelImage; }
    // The labels for an edit that then says where it wrote, by LabelsChangedWithin.
    LabelImage& LabelsToEdit() { return m_multiLabelImage; }
    // Says that the labels were written inside rect (picture pixels) alone: while every change
    // since the last look was said so, the next look compares only where they were.
    void LabelsChangedWithin(const VxRect<long>& rect);
    const std::vector<int>& GetDrawOrder() const { return m_drawOrder; }
    const std::vector<VxLine<double>>& GetLayerBoundaries() const { return m_layerBoundaries; }
    // The boundary samples the draw order was last worked out from, in picture pixels.
    const std::vector<LayersGraph::PtAndLayers>& GetOrderSamples() const { return m_orderSamples; }
    // The boundary as drawn: its unit edges joined into straight runs, two points (x, y in the
    // layer's unit square) per run; null when there is no boundary.
    const float* GetLayerBoundaryVertices() const
    {
        return m_layerBoundaryVertices.empty() ? nullptr : m_layerBoundaryVertices.data();
    }
    // How many points GetLayerBoundaryVertices holds (two per run).
    size_t GetLayerBoundaryVertexCount() const { return m_layerBoundaryVertices.size() / 2; }
    const std::vector<VxLine<double>>& GetSelectionContour() const { return m_selectionContour; }
    const VxMatrix3x3& GetImageMatrix() const { return m_imageMatrix; }
    // Every sub-layer's depth map, in order, for TraverseDepthMaps: the live maps, only read
    // (a map whose border no longer repeats its edge comes as a copy with the border made
    // good). LOGICAL_ERROR when a sub-layer or its map is missing.
    DepthMapList CollectDepthMaps();

    VxRect<double> m_sketchRect{0, 0, 0, 0};
    // While set, the separation view outlines the sub-layers.
    bool m_showBoundaries = true;

private:
    class SubLayerTarget;
    LenticularImage* GetLenticularImage() const;
    // Checks what a read document hands over against what the code indexes by.
    void CheckReadSubLayers();
    // Compares the labels with the copy last seen, adds the rows that changed to both
    // catch-up lists and brings the copy up to date.
    void SeeLabelChanges();
    // Set while the labels were just looked at and cannot have changed since.
    bool m_labelsJustSeen = false;
    // Where the labels changed since the last look, as far as is known: none when a change
    // may have been made anywhere, an empty rectangle when none was made.
    std::optional<VxRect<long>> m_labelsChangedWithin;

    // A label change redoes the outlines and the draw order's boundary samples only on the
    // rows it touched: what both were made from, and where each scan row's part starts.
    struct RowCache
    {
        // Label rows [from, to) changed since, within columns [left, right).
        struct Change
        {
            int32_t from, to, left, right;
        };
        bool all = true;             // to be made afresh
        std::vector<Change> pending; // label changes since
        std::vector<size_t> starts;  // per scan row, and the end
        void Add(const Change& change);
        void Reset()
        {
            all = true;
            pending.clear();
            starts.clear();
        }
    };
    LabelImage m_seenLabels;
    RowCache m_boundaryRows;
    RowCache m_orderRows;
    std::vector<LayersGraph::PtAndLayers> m_orderSamples;

    std::shared_ptr<VxSerialization::VxImageFilePtr> m_imageFile;
    Pyramid m_pyramid;
    Pyramid* m_scribbleExpanderPyramid = nullptr;
    std::vector<VxLine<double>> m_layerBoundaries;
    std::vector<float> m_layerBoundaryVertices;
    LabelImage m_multiLabelImage;
    ImageModel m_imageModel;
    VxSize<long> m_origPixelSize;
    VxMatrix3x3 m_imageMatrix;
    std::vector<int> m_drawOrder;
    boost::shared_ptr<VxImage> m_selectionMask;
    boost::shared_ptr<VxImage> m_selectionMaskForDepth;
    std::vector<VxLine<double>> m_selectionContour;
    std::map<DepthObject*, std::unique_ptr<SubLayerTarget>> m_undoTargets;
};

// The label image of a 2D-to-3D layer before and after a change.
class UpdateMultiLabelImageAction : public Action
{
public:
    // The labels are worked out over rect (null: the whole picture) at the first Do.
    UpdateMultiLabelImageAction(Observable* observable, GraphicalObject2DTo3D* layer,
                                const VxRect<long>* rect);
    // A change already made: before and after are either whole label images or the labels
    // over rect alone (images of rect's size), and only rect is written back.
    UpdateMultiLabelImageAction(Observable* observable, GraphicalObject2DTo3D* layer,
                                const VxRect<long>* rect, const LabelImage& before,
                                const LabelImage& after);
    // The same keeping before and after themselves, not copies: images made for the record,
    // whose buffers nothing writes to afterwards.
    UpdateMultiLabelImageAction(Observable* observable, GraphicalObject2DTo3D* layer,
                                const VxRect<long>* rect, LabelImage&& before, LabelImage&& after);
    // A change already made over rect, of which only the labels before are kept (an image of
    // rect's size, kept itself). The labels after are taken from the layer over rect at the
    // first Undo: the change's own work does not wait for a copy that only a redo reads.
    UpdateMultiLabelImageAction(Observable* observable, GraphicalObject2DTo3D* layer,
                                const VxRect<long>& rect, LabelImage&& before);
    ~UpdateMultiLabelImageAction() override;

    // Works the labels out now over rect (null: the whole picture), notifies as Do does, and
    // returns the record of the pixels that changed, kept as the box around them (an empty
    // box when none did).
    static std::unique_ptr<UpdateMultiLabelImageAction>
    UpdateNow(Observable* observable, GraphicalObject2DTo3D* layer, const VxRect<long>* rect);

    // LOGICAL_ERROR, labels untouched, when the layer's label image has another size.
    void Do() override;
    void Undo() override;

private:
    void Apply(VxSerialization::VxBaseImageFilePtr<LabelImage>& state);
    void Notify();

    Observable* m_observable;
    GraphicalObject2DTo3D* m_layer;
    VxRect<long> m_rect;
    VxSerialization::VxBaseImageFilePtr<LabelImage> m_before;
    VxSerialization::VxBaseImageFilePtr<LabelImage> m_after;
    bool m_hasAfter = false;
    // The labels after are the layer's at the first Undo.
    bool m_afterAtUndo = false;
};

// Registers the depth layer's stored classes and lets the document make 2D-to-3D layers.
// Defined in DepthClasses.cpp.
void RegisterDepthClasses(VxSerialization::ObjectFactory& factory =
                              VxSerialization::ObjectFactory::GetGlobalObjectFactory());

#pragma once
// The shared base of the sketch brushes of the layering window. A stroke is painted, while the
// button is down, into one of two process-wide gray sketch images of the layer's picture size
// (0 not painted, 255 painted); masks keep it off protected pixels (outside the selection, on
// opaque pixels of locked sub-layers, and whatever the brush adds). When the button comes up
// the subclass reads the sketch in PostTracking and changes the layer.

#include "foundation/MouseTracker.h"
#include "foundation/VxGeometry.h"
#include "foundation/VxMatrix3x3.h"
#include "foundation/VxMatrix4x4.h"
#include "tools/LayerPlane.h"
#include "foundation/VxRGBColor.h"
#include "platform/events/VxMainLoopTimer.h"
#include "foundation/tstring.h"
#include "tools/Tool.h"
#include "ui/ControlsPanel.h"

#include <array>
#include <chrono>
#include <memory>
#include <vector>

class BrushSizeSelector;
class DepthObject;
class GraphicalObject2DTo3D;
class LenticularImage;
class TargetSectionSelector;
class ToolPane;
class VxImage;

class BrushTool : public Tool, public MouseTrackable
{
public:
    // The layering window's separation view.
    static constexpr int kSeparationMode = 3;

    using MaskList = std::vector<std::shared_ptr<const VxImage>>;

    BrushTool(bool workingLayerOptional, bool shiftClickConnects);
    ~BrushTool() override;

    bool CanBeActivated() override;
    void Activate() override;
    void Deactivate() override;
    VxEvents::OSStatus HandleKeyboardEvents(VxEvents::CallRef callRef,
                                            const VxEvents::EventRef& event) override;
    bool DoClick(const VxWidgets::Point& point, VxPane* pane, bool contextual) override;
    void NotifyChange() override {}
    void SetMouseCursor(const VxWidgets::Point& point) override;
    // The current sketch over the layer, tinted with the brush's colour at 30 %.
    void Draw(VxOpenGLContext* context) override;
    void Regenerate() override;
    std::shared_ptr<ControlsPanel> CreatePropertiesPanel(UIContainer* container,
                                                         const VxRect<long>& bounds,
                                                         int32_t controlId) override;

    bool TrackedMouseMoved(VxPoint<long> point, MouseTracker::MouseTrackingOperation operation,
                           MouseTracker* tracker, MouseTracker::TrackCallBackInfo* info,
                           MouseTracker::TrackKeysDownInfo keys) override;

    virtual VxRGBColor GetSketchColor() = 0;

    // Clears the current sketch, border included, and its texture.
    static void ClearUsedSketchImage();
    static std::shared_ptr<VxImage> GetUsedSketchImage();
    // Releases both sketch images and their textures (the last brush's end and the tests).
    static void ReleaseSketchImages();
    // The shared texture names of the two sketches.
    static const std::array<tstring, 2> ms_sketchImageIDs;
    // The context flag the brushes set while active: the layer then outlines its selection.
    static constexpr long kBrushActiveFlag = 64;
    // The flag of a separation pane's context; the overlay is drawn only there.
    static constexpr long kSeparationFlag = 16;

    const VxRect<long>& GetChangedRect() const { return m_changedRect; }
    // The brush width in screen pixels; the panel's size selector decides it once it exists.
    int GetBrushSize() const;
    BrushSizeSelector* GetSizeSelector() const;

protected:
    // Called once when a stroke ends; reads the current sketch and m_changedRect.
    virtual void PostTracking() = 0;
    virtual void AddMasks(MaskList&) {}

    GraphicalObject2DTo3D* GetLayerObject() const;
    ToolPane* GetPaneTools() const;
    // The document that holds the layer; LOGICAL_ERROR when it has none.
    LenticularImage* GetLenticularImage() const;

    std::shared_ptr<ControlsPanel> m_panel;
    VxRect<long> m_changedRect{0, 0, 0, 0};
    std::unique_ptr<VxPoint<double>> m_lastPoint;
    bool m_workingLayerOptional;
    bool m_shiftClickConnects;

    static std::array<std::shared_ptr<VxImage>, 2> ms_sketchImage;
    static int ms_usedSketchImage;

private:
    struct Stroke
    {
        ToolPane* pane = nullptr;
        PlaneFromContainer dataToLayer{VxMatrix4x4()};
        VxMatrix3x3 dataToSketch;
        double width = 0.0;
        VxSize<long> paneSize;
        // The last position painted, as the tracker reported it.
        VxPoint<long> lastPosition;
        MaskList masks;
        // The alphas of locked sub-layers: no pixel is painted where they are not clear.
        MaskList locked;
        // When the pane may next be drawn during the stroke, and whether it has been painted
        // since its last frame: positions that come faster than frames are drawn together in
        // the next frame.
        std::chrono::steady_clock::time_point nextFrame;
        bool framePending = false;
        // Draws the positions left waiting once their frame is due, should the pointer rest
        // before another position comes.
        std::unique_ptr<VxEvents::MainLoopTimer> pendingFrame;
        // The part of the sketch painted since its texture was last sent: sent once per frame,
        // not once per position.
        VxRect<long> unsent{0, 0, 0, 0};
        // Where sketch pixels land in the pane: from sketch pixels to the layer, and the
        // layer's plane in its container. Frames draw only where the sketch changed.
        VxMatrix3x3 sketchToLayer;
        VxMatrix4x4 layerPlane;
        // The last stroke's sketch, which the first frame takes away, and whether that frame
        // has been drawn.
        VxRect<long> erased{0, 0, 0, 0};
        bool framed = false;
        // The part of the pane where sketch pixels in rect are shown, with what the coarser
        // levels of the sketch's texture spread around them; empty when that is not known.
        VxRect<long> PaneRectOf(const VxRect<long>& rect) const;
        // A pane's data point in the layer's coordinates.
        VxPoint<double> ToLayer(const VxPoint3d<double>& data) const;
    };
    void PaintPosition(const VxPoint<long>& point, bool press, bool shift);
    // Sends the sketch painted since the last frame and draws the pane; the next frame may
    // come a refresh later, or as long after this one as it took, whichever is later.
    void DrawStrokeFrame();
    // Sends the sketch painted since the last frame and draws the pane where it changed.
    void ShowSketchChanges(Stroke& s);
    // Both sketches of the picture's size with their textures, made when missing or sized for
    // another picture.
    void PrepareSketches(GraphicalObject2DTo3D* object);
    // Copies rect of the current sketch into its texture.
    static void UploadSketch(const VxRect<long>& rect);

    Stroke* m_stroke = nullptr;
    static int ms_liveBrushes;
};

// The brush size alone.
class BrushPropertiesControlsPanel : public ControlsPanel
{
public:
    BrushPropertiesControlsPanel(UIContainer* container, const VxRect<long>& rect, int32_t number);
    ~BrushPropertiesControlsPanel() override;

    void Create() override;
    void OnEditTextChanged(VxWidgets::ControlRef control) override;
    BrushSizeSelector* GetSizeSelector() const { return m_sizeSelector.get(); }

protected:
    std::unique_ptr<BrushSizeSelector> m_sizeSelector;
};

// The brush size and a sub-layer popup: the target of the remove-pixels brush, the source of
// the add-pixels brush (which also offers all sub-layers).
class ChangeAlphaPropertiesControlsPanel : public BrushPropertiesControlsPanel
{
public:
    ChangeAlphaPropertiesControlsPanel(UIContainer* container, const VxRect<long>& rect,
                                       int32_t number, bool offerAll = false);
    ~ChangeAlphaPropertiesControlsPanel() override;

    void Create() override;
    void Show() override;
    TargetSectionSelector* GetTargetSelector() const { return m_targetSelector.get(); }
    bool OffersAll() const { return m_offerAll; }

protected:
    std::unique_ptr<TargetSectionSelector> m_targetSelector;
    bool m_offerAll;
};

// The add-pixels brush's panel: the popup names a source and offers all sub-layers.
class AddToAlphaPropertiesControlsPanel : public ChangeAlphaPropertiesControlsPanel
{
public:
    AddToAlphaPropertiesControlsPanel(UIContainer* container, const VxRect<long>& rect,
                                      int32_t number)
        : ChangeAlphaPropertiesControlsPanel(container, rect, number, true)
    {}
};

#pragma once
// The base of the tools that shape one sub-layer's depth in the layering window's depth view.
// A drag takes a private copy of the depth map at the press and lays its whole effect afresh
// from that copy at every step, so nothing accumulates within one drag; the changed pixels
// become one "Change Depth" undo group together with the rebuilt label image.

#include "foundation/MouseTracker.h"
#include "foundation/VxGeometry.h"
#include "foundation/VxMatrix4x4.h"
#include "image/VxBaseImage.h"
#include "image/VxPixelTypes.h"
#include "tools/Tool.h"

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

class DepthObject;
class GraphicalObject2DTo3D;
class SurfaceObject;
class ToolPane;
class VxImage;

// How a depth tool sees the pane's camera, in the coordinates that m maps into the pane's
// content (the sub-layer's, when m is the matrix from the layer down to it). A pane whose
// ToolPane also is one of these answers itself; otherwise the pane's drawing context does.
class DepthToolView
{
public:
    virtual ~DepthToolView() = default;
    // The view ray through a pane point (pane pixels, y down); false when there is none.
    virtual bool DepthRay(const VxPoint<double>& panePoint, const VxMatrix4x4* m,
                          VxPoint3d<double>& nearPoint, VxPoint3d<double>& farPoint) = 0;
    // The candidate that lies most along the viewing direction.
    virtual VxPoint3d<double> DepthBestNorm(const std::vector<VxPoint3d<double>>& candidates,
                                            const VxMatrix4x4* m) = 0;
    // A point in pane pixels (y down) as the last frame showed it.
    virtual bool DepthProject(const VxPoint3d<double>& point, const VxMatrix4x4* m,
                              VxPoint<double>& panePoint) = 0;
};

class DepthTool : public Tool, public MouseTrackable
{
public:
    using DepthMap = VxBaseImage<IntensityPix<float>>;
    static constexpr long kPaletteGroup = 5;
    static constexpr int kDepthPaneMode = 4;
    // Makes the layer outline its pixel selection.
    static constexpr long kSelectionOutlineBit = 64;
    static constexpr uint32_t kTrackFlags = 0x401;

    DepthTool();
    ~DepthTool() override;

    bool CanBeActivated() override;
    void Activate() override;
    void Deactivate() override;
    void NotifyChange() override {}
    void Regenerate() override;

    // The sub-layer the tool may change: the shown layer's one selected sub-layer, unless it
    // is locked (ignoreLock false) or hidden (includeHidden false).
    DepthObject* GetDepthObjectToChange(bool includeHidden, bool ignoreLock) const;
    GraphicalObject2DTo3D* GetLayer() const;

    void SetModifiedArea(const VxRect<long>& area) { m_modifiedArea = area; }
    VxRect<long>* GetModifiedArea() { return &m_modifiedArea; }

    // The view ray through a pane point onto the sub-layer's surface (grown by margin map
    // pixels on each side); the hit in depth-map pixels.
    bool GetPointOnImage(const VxPoint<double>& panePoint, int margin, VxPoint<double>& imagePoint,
                         const VxMatrix4x4* matrix, bool useSavedMap);
    bool GetDataForDepthUpdate(GraphicalObject2DTo3D*& layer, DepthObject*& object,
                               SurfaceObject*& surface, boost::shared_ptr<VxImage>& mask);
    // The bitwise XOR of the saved and live maps over the modified area; null when empty.
    boost::shared_ptr<DepthMap> GetDepthDiff();
    // Records the finished drag; nothing when it wrote nothing.
    void AddDepthChangeAction();
    // Lays the drag's effect afresh from the saved map; (-1, -1, -1, -1) when nothing can be
    // changed, else the rectangle written.
    virtual VxRect<long> UpdateDepthMap() = 0;

    const boost::shared_ptr<DepthMap>& GetSavedDepthMap() const { return m_savedDepthMap; }
    const boost::shared_ptr<DepthMap>& GetLiveDepthMap() const { return m_liveDepthMap; }

    // A written depth: clamped to [-1, 1]; what is not a number keeps the old value.
    static float ClampDepth(double value, float old)
    {
        if (!std::isfinite(value))
            return old;
        return float(std::clamp(value, -1.0, 1.0));
    }
    // The nearest whole pixel, halves away from zero.
    static long Nearest(double v);
    static unsigned char MaskAt(const VxImage* mask, long x, long y);

protected:
    ToolPane* Pane3D() const;
    DepthToolView* View();
    // From the shown layer down to the sub-layer at the pane's frame.
    VxMatrix4x4 MatrixToSubLayer(DepthObject* object) const;
    int Frame() const;
    VxPoint<double> PaneLocal(const VxWidgets::Point& click) const;
    // The pointer's point on the plane through planePoint with that normal.
    bool PointOnPlane(const VxPoint<double>& panePoint, const VxPoint3d<double>& planePoint,
                      const VxPoint3d<double>& normal, const VxMatrix4x4* m,
                      VxPoint3d<double>& result);
    // Takes the live map and the saved copy of the sub-layer's surface.
    bool TakeDepthMaps(DepthObject* object);
    void ResetModifiedArea();
    void TakeIn(const VxRect<long>& rect);
    // Tells the surface that the map changed inside rect. At the press and the moves of a
    // drag (see SetTrackingStep) the patches come back simplified, as Optimize leaves them:
    // full grids of a whole map take llvmpipe several times the frame a step may last. The
    // release, and a drag that ends without writing, rebuild the full grids and redraw.
    void SurfaceUpdated(SurfaceObject* surface, const VxRect<long>& rect);
    // For the tools that rewrite the whole map at every step: the report being handled, so
    // that SurfaceUpdated knows a step from the release.
    void SetTrackingStep(MouseTracker::MouseTrackingOperation operation);
    bool ModifiedAreaEmpty() const;
    // The drag from the click to the release; false when the user cancelled it with Escape.
    // The maps are put back when it throws or is cancelled, so nothing is left to record.
    bool RunDrag(const VxWidgets::Point& click);
    // RunDrag with the tool's record of this drag in slot while it runs, and only then. A
    // cancelled drag is drawn once more when its record is gone and putBack has put back what
    // the drag moved besides the depths: the last frame drew the drag still under way.
    template <typename Record>
    bool RunDragWith(const VxWidgets::Point& click, Record& record, Record*& slot,
                     const std::function<void()>& putBack = {})
    {
        slot = &record;
        bool finished = false;
        try {
            finished = RunDrag(click);
        } catch (...) {
            slot = nullptr;
            throw;
        }
        slot = nullptr;
        if (!finished) {
            if (putBack)
                putBack();
            RedrawPane();
        }
        return finished;
    }
    void RedrawPane();

    boost::shared_ptr<DepthMap> m_savedDepthMap;
    boost::shared_ptr<DepthMap> m_liveDepthMap;
    VxRect<long> m_modifiedArea{0, 0, 0, 0};

private:
    void RestoreFromSaved();
    // Full grids again wherever the steps of the drag left simplified patches, and the pane
    // redrawn with them.
    void RestoreFullGrids();
    // Whether the coming updates are steps of a drag, and what such steps left simplified.
    bool m_simplifiedSteps = false;
    VxRect<long> m_simplifiedArea{0, 0, 0, 0};
    std::unique_ptr<DepthToolView> m_contextView;
    ToolPane* m_contextViewPane = nullptr;
};

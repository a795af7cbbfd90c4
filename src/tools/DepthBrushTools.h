#pragma once
// The two tools that stamp a round fall-off shape into the working sub-layer's depth map: the
// depth brush paints strokes that pull the surface nearer or push it away, never more than one
// stamp above (or below) where a pixel stood when the stroke began; the push/pull brush raises
// or sinks one bump at the press whose width grows with its height.

#include "tools/DepthTool.h"

#include <memory>

class DepthBrushControlsPanelBase;

class DepthBrushToolBase : public DepthTool
{
public:
    using ShapeImage = VxBaseImage<IntensityPix<float>>;

    DepthBrushToolBase() = default;
    ~DepthBrushToolBase() override;

    void SetMouseCursor(const VxWidgets::Point& point) override;
    bool DoClick(const VxWidgets::Point& point, VxPane* pane, bool contextual) override;
    void Draw(VxOpenGLContext* context) override;

    // Writes source + strength x shape (x mask / 255) into target over the stamp centred on
    // centre, taking the larger (direction > 0), the smaller (< 0) or the new value (0).
    // Returns the rectangle written.
    static VxRect<long> DrawDepthByShape(const ShapeImage* source, ShapeImage* target,
                                         const ShapeImage* shape, double strength,
                                         VxPoint<long> centre, double direction,
                                         const VxImage* mask);
    // During a push/pull drag: the diameter in map pixels of a circle whose radius is the
    // pulled distance in the layer's units; 0 otherwise.
    virtual int GetBrushSize();
    DepthBrushControlsPanelBase* GetPanel() const { return m_panel.get(); }
    // The stamp centre of the drag in progress (map pixels).
    VxPoint<long> GetStrokeCentre() const;
    double GetStrokeAmount() const;

protected:
    struct StrokeRecord
    {
        VxMatrix4x4 matrix;
        VxPoint<long> centre;
        double amount = 0;
    };
    // The margin the press is cast with.
    virtual int PressMargin() = 0;
    // The lengths of the matrix's three unit axes; false when one is zero or not finite.
    static bool AxisLengths(const VxMatrix4x4& m, double& lx, double& ly, double& lz);
    SurfaceObject* WorkingSurface() const;

    std::shared_ptr<DepthBrushControlsPanelBase> m_panel;
    StrokeRecord* m_record = nullptr;
    // Where the outline follows the pointer between drags (pane pixels).
    VxPoint<double> m_lastCursor{0, 0};
};

class DepthBrushTool : public DepthBrushToolBase
{
public:
    static constexpr uint32_t kToolID = VxEvents::FourCharCode("DpBr");
    static constexpr uint32_t kIconID = 10037;

    DepthBrushTool();

    std::shared_ptr<ControlsPanel> CreatePropertiesPanel(UIContainer* container,
                                                         const VxRect<long>& bounds,
                                                         int32_t controlId) override;
    VxRect<long> UpdateDepthMap() override;
    int GetBrushSize() override;
    // The stamp height of a brush of that radius (map pixels) in depth units.
    double CalcStrength(double radius);
    // '[' and ']' step the brush size once per press and on repeat.
    VxEvents::OSStatus HandleKeyboardEvents(VxEvents::CallRef callRef,
                                            const VxEvents::EventRef& event) override;
    bool TrackedMouseMoved(VxPoint<long> point, MouseTracker::MouseTrackingOperation operation,
                           MouseTracker* tracker, MouseTracker::TrackCallBackInfo* info,
                           MouseTracker::TrackKeysDownInfo keys) override;

protected:
    int PressMargin() override { return GetBrushSize(); }

private:
    VxPoint<double> m_previousHit{0, 0};
};

class DepthPushPullTool : public DepthBrushToolBase
{
public:
    static constexpr uint32_t kToolID = VxEvents::FourCharCode("DpPP");
    static constexpr uint32_t kIconID = 10034;
    // The stamp never grows past this many times the map's larger side.
    static constexpr int kMaxStampFactor = 4;

    DepthPushPullTool();

    std::shared_ptr<ControlsPanel> CreatePropertiesPanel(UIContainer* container,
                                                         const VxRect<long>& bounds,
                                                         int32_t controlId) override;
    VxRect<long> UpdateDepthMap() override;
    int GetBrushSize() override;
    bool TrackedMouseMoved(VxPoint<long> point, MouseTracker::MouseTrackingOperation operation,
                           MouseTracker* tracker, MouseTracker::TrackCallBackInfo* info,
                           MouseTracker::TrackKeysDownInfo keys) override;
    int GetPreviousSize() const { return m_previousSize; }

protected:
    int PressMargin() override { return GetBrushSize(); }

private:
    int m_previousSize = 0;
    VxPoint3d<double> m_anchor{0, 0, 0};
    VxPoint3d<double> m_normal{0, 0, 0};
};

#pragma once
// The base of the tools that outline a region of a 2D-to-3D layer with a polygon lasso: it
// collects the vertices while the mouse is tracked, draws the outline over the scene, and fills
// the closed polygon into an 8-bit mask on request. What the mask is for is each derived tool's.
//
// A lasso is drawn free-hand while the button is held and as a rubber band while it is up; each
// click fixes a corner. It ends when the button is released within two pixels of its start
// (after three vertices), on a double click, or on Escape, which cancels it.

#include "foundation/MouseTracker.h"
#include "foundation/VxGeometry.h"
#include "foundation/VxMatrix3x3.h"
#include "foundation/VxMatrix4x4.h"
#include "foundation/VxTimer.h"
#include "tools/Tool.h"
#include "ui/ControlsPanel.h"

#include <cstdint>
#include <memory>
#include <vector>

class VxImage;
class ToolPane;

// The three mode buttons of the lasso and selection panels (24 by 24, icons 10027 to 10029),
// placed in the panel at (left + step * i, top) from its placard's corner; they carry the
// commands and help tags given and the control ids firstID to firstID + 2.
void CreateLassoModeButtons(ControlsPanel& panel, long left, long top, long step,
                            const uint32_t (&commands)[3], int32_t firstID);
// Button i is on exactly when i is the mode.
void ShowLassoMode(ControlsPanel& panel, int32_t firstID, long mode);

// The plain lasso's panel: the same three modes as the selection panel, under its own commands.
class LassoToolControlsPanel : public ControlsPanel
{
public:
    static constexpr uint32_t kFirstIconID = 10027;

    LassoToolControlsPanel(UIContainer* container, const VxRect<long>& rect, int32_t number);

    void Create() override;
    // 'SetS' mode 0, 'AddS' 1, 'RemS' 2; any other code keeps the mode. The buttons then show it.
    VxEvents::OSStatus ApplyModeCB(VxEvents::HICommand command);
    long GetMode() const { return m_mode; }

private:
    long m_mode = 0;
};

class LassoTool : public Tool, public MouseTrackable
{
public:
    static constexpr uint32_t kToolID = VxEvents::FourCharCode("LaSo");
    // Shown while the pointer is where a release would close the lasso.
    static constexpr int32_t kCloseCursorID = 5020;

    // Bits 0-1: 0 clears the mask and fills the polygon with 255, 1 fills it with 255, 2 (and 3)
    // fills it with 0; bit 2 marks the parameters of a derived tool and is read by nobody.
    using LassoParams = uint32_t;
    static constexpr LassoParams kOperationMask = 3;
    static constexpr LassoParams kMarker = 4;

    // The record of one track or draw. The plane is z = 0 after the matrix; without a matrix
    // the pane's own data plane is the lasso's plane.
    struct TrackData
    {
        ToolPane* pane = nullptr;
        LassoParams params = 0;
        VxPoint3d<double> planePoint{0, 0, 0};
        VxPoint3d<double> planeNormal{0, 0, 1};
        std::shared_ptr<VxMatrix4x4> matrix;
    };

    LassoTool();
    ~LassoTool() override;

    bool CanBeActivated() override;
    void Activate() override;
    void Deactivate() override;
    // Tracks one lasso from the click; true when a closed polygon is in the vertex list, false
    // without a pane or when the user cancelled (or the track could not run).
    bool DoClick(const VxWidgets::Point& point, VxPane* pane, bool contextual) override;
    void NotifyChange() override {}
    void SetMouseCursor(const VxWidgets::Point& point) override;
    void Draw(VxOpenGLContext* context) override;
    void Regenerate() override {}
    std::shared_ptr<ControlsPanel> CreatePropertiesPanel(UIContainer* container,
                                                         const VxRect<long>& bounds,
                                                         int32_t controlId) override;

    virtual LassoParams GetLassoParamsForTrack();
    virtual void FillLassoTrackParams(TrackData& data);
    bool TrackedMouseMoved(VxPoint<long> point, MouseTracker::MouseTrackingOperation operation,
                           MouseTracker* tracker, MouseTracker::TrackCallBackInfo* info,
                           MouseTracker::TrackKeysDownInfo keys) override;

    // Fills the current polygon into the mask through dataToMask (plane coordinates to mask
    // pixels), stroked with lineWidth plane units so that the boundary pixels count; pixels get
    // exactly 0 or 255. The vertex list is left as it is.
    void RenderSelection(VxImage& mask, const VxMatrix3x3& dataToMask, double lineWidth,
                         LassoParams params) const;

    const std::vector<VxPoint<double>>& GetVertices() const { return m_vertices; }
    void ClearVertices() { m_vertices.clear(); }

    // Milliseconds within which a second press on the same point is a double click: the
    // desktop's setting.
    static uint32_t DoubleClickInterval();
    // Tests replace the clock of the double-click stopwatch; null restores the real one.
    static void SetClockForTesting(VxTimer::MicrosecondClock clock);

protected:
    // Puts the lasso on the plane of the 2D-to-3D layer that the tool's pane shows, as the layer
    // lies in the pane's current view; any other content leaves the record as it is. The tools
    // that cut or select a layer's pixels fill their records with it.
    void PlaceOnLayerPlane(TrackData& data) const;
    // A pane pixel as a point of the record's plane: where the pointer's ray meets it, so the
    // vertex stays under the pointer however the view or the layer is turned.
    static VxPoint<double> PaneToPlane(ToolPane* pane, const TrackData& data,
                                       const VxPoint<long>& point);
    // The plane coordinates (x and y) where the line through two scene points meets the
    // record's plane; (0, 0) when the line runs parallel to it.
    static VxPoint<double> RayOnPlane(const VxPoint3d<double>& nearPoint,
                                      const VxPoint3d<double>& farPoint, const TrackData& data);

    std::shared_ptr<ControlsPanel> m_panel;
    std::vector<VxPoint<double>> m_vertices;

private:
    bool NearStart(const VxPoint<long>& point) const;

    bool m_buttonDown = false;
    VxTimer m_clickTimer;
    VxPoint<long> m_start;
    TrackData* m_track = nullptr;
};

#pragma once
// What the tools need of a 3-D pane beyond VxPane: its mode and view, its camera rotation, the
// mapping of pane points to data and back through the matrices of its last frame, and a
// synchronous drag. The application supplies one for each of its panes through the provider;
// a pane without one is not a 3-D pane, and the tools that need one do nothing there.

#include "foundation/MouseTracker.h"
#include "foundation/VxGeometry.h"
#include "foundation/VxMatrix4x4.h"

#include <cstdint>
#include <functional>

class VxOpenGLContext;
class VxPane;

class ToolPane
{
public:
    // Pane modes of the document windows; the layering window's modes follow.
    static constexpr int kViewMode = 1;
    static constexpr int kModelMode = 2;
    // Drawing-context mode flags the panes set.
    static constexpr uint32_t kContextFlag3D = 1;
    static constexpr uint32_t kContextFlagViewMode = 2;

    virtual ~ToolPane() = default;

    virtual VxPane* GetPane() = 0;
    virtual int GetPaneMode() = 0;
    // The view the pane shows.
    virtual int GetView() = 0;
    virtual uint32_t GetContextModeFlags() = 0;
    virtual VxOpenGLContext* GetContext() = 0;

    virtual VxMatrix4x4 GetCurrentRotationMatrix() = 0;
    virtual void SetCurrentRotationMatrix(const VxMatrix4x4& rotation) = 0;
    virtual void SetDefaultRotation() = 0;
    // Each turns the rotation about its axis by that many degrees.
    virtual void SetCurXAngle(double degrees) = 0;
    virtual void SetCurYAngle(double degrees) = 0;

    // The data point under a pane point (pane pixels, y down) on the plane through the data
    // origin that faces the camera.
    virtual VxPoint3d<double> PaneToData(const VxPoint<long>& point) = 0;
    // The pointer's ray under a pane point, as two data points on it (near before far). The
    // base gives the line through PaneToData along the data's z axis: right for a pane that
    // shows its data head-on.
    virtual void PaneToRay(const VxPoint<long>& point, VxPoint3d<double>& nearPoint,
                           VxPoint3d<double>& farPoint);
    // A data point in pane pixels (y down) through the model-view matrix, projection and
    // viewport of the pane's last frame; false when it does not project.
    virtual bool ProjectFromLastFrame(const VxPoint3d<double>& data, VxPoint<double>& pane) = 0;

    // One drag, from a window-local start point to the release; each report reaches the
    // trackable with this pane as the run's user data. Points are relative to the pane's
    // top-left corner.
    virtual long TrackDrag(MouseTrackable* trackable, const VxPoint<long>& start, uint32_t flags,
                           const VxRect<long>* bounds) = 0;
};

using ToolPaneProvider = std::function<ToolPane*(VxPane*)>;
void SetToolPaneProvider(ToolPaneProvider provider);
// Null for a null pane, without a provider, or when the provider has none for it.
ToolPane* GetToolPane(VxPane* pane);

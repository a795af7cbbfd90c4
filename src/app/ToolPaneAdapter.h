#pragma once
// Gives the tools their view of a VxOpenGLPane: its mode, view, context flags and rotation,
// pane-to-data mapping, the projection of its last frame, and drags run by a mouse tracker.
// InstallToolPaneProvider makes the tools find an adapter for every OpenGL pane.

#include "tools/ToolPane.h"

#include <functional>
#include <memory>

class VxOpenGLPane;

class ToolPaneAdapter : public ToolPane
{
public:
    // Makes the tracker of one drag: bounds null, the pane's top-left corner as origin, the
    // trackable and user data given. The desktop's is set by the application; tests script one.
    using TrackerFactory = std::function<std::unique_ptr<MouseTracker>(
        const VxPoint<long>& origin, MouseTrackable* trackable, void* userData)>;
    static void SetTrackerFactory(TrackerFactory factory);
    // The program's tracker: the drag follows the mouse in the window of the adapter's pane
    // (userData); none when the pane has no window.
    static std::unique_ptr<MouseTracker> WindowTracker(const VxPoint<long>& origin,
                                                       MouseTrackable* trackable, void* userData);

    explicit ToolPaneAdapter(VxOpenGLPane* pane) : m_pane(pane) {}

    VxPane* GetPane() override;
    int GetPaneMode() override;
    int GetView() override;
    uint32_t GetContextModeFlags() override;
    VxOpenGLContext* GetContext() override;
    VxMatrix4x4 GetCurrentRotationMatrix() override;
    void SetCurrentRotationMatrix(const VxMatrix4x4& rotation) override;
    void SetDefaultRotation() override;
    void SetCurXAngle(double degrees) override;
    void SetCurYAngle(double degrees) override;
    VxPoint3d<double> PaneToData(const VxPoint<long>& point) override;
    // Through the pane's current camera, as PaneToData.
    void PaneToRay(const VxPoint<long>& point, VxPoint3d<double>& nearPoint,
                   VxPoint3d<double>& farPoint) override;
    bool ProjectFromLastFrame(const VxPoint3d<double>& data, VxPoint<double>& pane) override;
    // Without a tracker factory the drag ends at once, reporting nothing: 0.
    long TrackDrag(MouseTrackable* trackable, const VxPoint<long>& start, uint32_t flags,
                   const VxRect<long>* bounds) override;

private:
    VxOpenGLPane* m_pane;
};

// Every OpenGL pane gets an adapter (kept with the pane's address until ForgetToolPane, which
// also takes the pane from the tools still holding it).
void InstallToolPaneProvider();
void ForgetToolPane(VxPane* pane);

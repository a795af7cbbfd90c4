#pragma once

// What scripted tool panes share, in tests and benchmarks alike: a pane that never draws by
// itself, a tool pane with no camera of its own (view 0, no rotation, no context), and the
// floating window that holds a tool's properties panel. Free of the test framework, so that
// benchmarks can use it too.

#include "tools/ToolPane.h"
#include "ui/UIWindow.h"
#include "ui/VxPane.h"

#include <functional>
#include <vector>

namespace tooltest {

class QuietPane : public VxPane
{
public:
    QuietPane() : VxPane(nullptr, 0, 0, 0) {}
    void RefreshPane() override { ++refreshes; }
    void RedrawPane() override
    {
        ++redraws;
        if (onRedraw)
            onRedraw();
    }
    void SetPaneRect(const VxRect<long>& r) { m_paneRect = r; }
    int refreshes = 0;
    int redraws = 0;
    // What a test looks at whenever the pane would draw.
    std::function<void()> onRedraw;
};

class FixedViewToolPane : public ToolPane
{
public:
    explicit FixedViewToolPane(VxPane* pane) : m_pane(pane) {}
    VxPane* GetPane() override { return m_pane; }
    int GetView() override { return 0; }
    uint32_t GetContextModeFlags() override { return 0; }
    VxOpenGLContext* GetContext() override { return nullptr; }
    VxMatrix4x4 GetCurrentRotationMatrix() override { return VxMatrix4x4(); }
    void SetCurrentRotationMatrix(const VxMatrix4x4&) override {}
    void SetDefaultRotation() override {}
    void SetCurXAngle(double) override {}
    void SetCurYAngle(double) override {}

private:
    VxPane* m_pane;
};

class PanelWindow : public UIWindow
{
public:
    explicit PanelWindow(int16_t right = 700) : UIWindow(L"")
    {
        m_windowClass = VxWidgets::kFloatingWindowClass;
        m_bounds = VxQDRect{100, 100, 136, right};
    }
};

// A scripted drag: the press at start, a move to each point of the path, then whileDragging
// (if any) and the end at the last point.
inline long PlayScriptedDrag(MouseTrackable* trackable, void* userData, const VxPoint<long>& start,
                             const std::vector<VxPoint<long>>& path,
                             const std::function<void()>& whileDragging = {}, bool shift = false)
{
    MouseTracker::TrackCallBackInfo info;
    info.userData = userData;
    MouseTracker::TrackKeysDownInfo keys;
    keys.shiftKeyDown = shift;
    trackable->TrackedMouseMoved(start, MouseTracker::kTrackPress, nullptr, &info, keys);
    VxPoint<long> last = start;
    for (const VxPoint<long>& p : path) {
        trackable->TrackedMouseMoved(p, MouseTracker::kTrackMove, nullptr, &info, keys);
        last = p;
    }
    if (whileDragging)
        whileDragging();
    trackable->TrackedMouseMoved(last, MouseTracker::kTrackEnd, nullptr, &info, keys);
    return MouseTracker::kTrackResultReleased;
}

} // namespace tooltest

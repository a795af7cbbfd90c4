/*
 * Lets editing tools work on an OpenGL pane through the ToolPane interface. One adapter per pane
 * is created on the first request to the provider and kept in a map until ForgetToolPane removes
 * it, so tools get the same object each time. Most calls pass straight to the pane, while
 * projection and dragging do work of their own. A drag needs a tracker factory set beforehand;
 * without one it ends at once with 0.
 */
#include "app/ToolPaneAdapter.h"

#include "app/LenticularImagePane.h"
#include "rendering/VxOpenGLContext.h"
#include "tools/ToolManager.h"
#include "ui/MouseTrackerMac.h"
#include "ui/UIWindow.h"
#include "ui/VxOpenGLPane.h"

#include <map>

namespace {

// A function-local static exists from the first call on, whatever the order in which other static
// objects are initialised.
ToolPaneAdapter::TrackerFactory& Factory()
{
    static ToolPaneAdapter::TrackerFactory factory;
    return factory;
}

// Owns the adapters, keyed by the pane's address. An entry must go when its pane does, or a later
// pane at the same address would be given the old adapter.
std::map<VxPane*, std::unique_ptr<ToolPaneAdapter>>& Adapters()
{
    static std::map<VxPane*, std::unique_ptr<ToolPaneAdapter>> adapters;
    return adapters;
}

} // namespace

void ToolPaneAdapter::SetTrackerFactory(TrackerFactory factory)
{
    Factory() = std::move(factory);
}

// A ready-made factory for SetTrackerFactory. userData must be the ToolPaneAdapter pointer that
// TrackDrag passes, since the cast from void* cannot check it. Returns null when the pane has no
// window, which TrackDrag turns into 0.
std::unique_ptr<MouseTracker> ToolPaneAdapter::WindowTracker(const VxPoint<long>& origin,
                                                             MouseTrackable* trackable,
                                                             void* userData)
{
    auto* adapter = static_cast<ToolPaneAdapter*>(userData);
    UIWindow* window = adapter && adapter->GetPane() ? adapter->GetPane()->GetWindow() : nullptr;
    if (!window)
        return nullptr;
    return std::make_unique<MouseTrackerMac>(window->GetWinRef(), nullptr, nullptr, trackable,
                                             &origin, userData);
}

VxPane* ToolPaneAdapter::GetPane()
{
    return m_pane;
}

int ToolPaneAdapter::GetPaneMode()
{
    return m_pane->GetPaneMode();
}

int ToolPaneAdapter::GetView()
{
    return int(m_pane->GetCurrentFrame());
}

uint32_t ToolPaneAdapter::GetContextModeFlags()
{
    VxOpenGLContext* context = m_pane->GetGLContext();
    return context ? context->GetModeFlags() : 0;
}

VxOpenGLContext* ToolPaneAdapter::GetContext()
{
    return m_pane->GetGLContext();
}

VxMatrix4x4 ToolPaneAdapter::GetCurrentRotationMatrix()
{
    return m_pane->GetCurrentRotationMatrix();
}

void ToolPaneAdapter::SetCurrentRotationMatrix(const VxMatrix4x4& rotation)
{
    m_pane->SetCurrentRotationMatrix(rotation);
}

void ToolPaneAdapter::SetDefaultRotation()
{
    m_pane->SetDefaultRotation();
}

void ToolPaneAdapter::SetCurXAngle(double degrees)
{
    m_pane->SetCurXAngle(degrees);
}

void ToolPaneAdapter::SetCurYAngle(double degrees)
{
    m_pane->SetCurYAngle(degrees);
}

VxPoint3d<double> ToolPaneAdapter::PaneToData(const VxPoint<long>& point)
{
    VxPoint3d<double> data;
    m_pane->Pane2Data(double(point.x), double(point.y), &data.x, &data.y, &data.z,
                      VxPane::kNoRounding);
    return data;
}

void ToolPaneAdapter::PaneToRay(const VxPoint<long>& point, VxPoint3d<double>& nearPoint,
                                VxPoint3d<double>& farPoint)
{
    VxOpenGLContext* context = m_pane->GetGLContext();
    if (!context) {
        ToolPane::PaneToRay(point, nearPoint, farPoint);
        return;
    }
    context->SetCurrent();
    context->Context2DataRay(VxPoint<double>(double(point.x), double(point.y)), nearPoint,
                             farPoint, nullptr);
}

// Works from matrices saved with the last frame, so no context has to be current. On false, pane
// is left unchanged.
bool ToolPaneAdapter::ProjectFromLastFrame(const VxPoint3d<double>& data, VxPoint<double>& pane)
{
    double modelView[16];
    double projection[16];
    long viewport[4];
    auto* last = dynamic_cast<LastFrameMatrices*>(m_pane);
    if (!last || !last->GetLastFrame(modelView, projection, viewport))
        return false;
    // Column-major, as the graphics library keeps them.
    double eye[4];
    // The data point counts as having w = 1, so elements 12 to 15, the translation column, are
    // added unscaled.
    for (int r = 0; r < 4; ++r)
        eye[r] = modelView[r] * data.x + modelView[4 + r] * data.y + modelView[8 + r] * data.z +
                 modelView[12 + r];
    double clip[4];
    for (int r = 0; r < 4; ++r)
        clip[r] = projection[r] * eye[0] + projection[4 + r] * eye[1] + projection[8 + r] * eye[2] +
                  projection[12 + r] * eye[3];
    // Written as a negated test so that a NaN w is refused too, along with points at or behind the
    // eye, before the division below.
    if (!(clip[3] > 0.0) || viewport[2] <= 0 || viewport[3] <= 0)
        return false;
    // Maps -1..1 to the viewport. With a viewport of 0, 0, 200, 100 and clip 0.5, 0.5 at w = 1, x
    // is 150 and y is 75, which becomes 25 from the top.
    const double x = viewport[0] + (clip[0] / clip[3] + 1.0) * 0.5 * double(viewport[2]);
    const double y = viewport[1] + (clip[1] / clip[3] + 1.0) * 0.5 * double(viewport[3]);
    // The library counts rows from the bottom; the pane from the top.
    pane = VxPoint<double>(x, double(viewport[3]) - y);
    return true;
}

long ToolPaneAdapter::TrackDrag(MouseTrackable* trackable, const VxPoint<long>& start,
                                uint32_t flags, const VxRect<long>* bounds)
{
    if (!Factory() || !trackable)
        return 0;
    const VxRect<long>& rect = m_pane->GetPaneRect();
    const VxPoint<long> origin(rect.left, rect.top);
    std::unique_ptr<MouseTracker> tracker = Factory()(origin, trackable, this);
    if (!tracker)
        return 0;
    // Track takes a pointer it may write through, so it gets a copy of the caller's start.
    VxPoint<long> at = start;
    return tracker->Track(&at, flags, bounds, nullptr, trackable, this);
}

void InstallToolPaneProvider()
{
    SetToolPaneProvider([](VxPane* pane) -> ToolPane* {
        // The cast also yields null for a null pane, so neither that nor a pane of another kind
        // gets a map entry.
        auto* gl = dynamic_cast<VxOpenGLPane*>(pane);
        if (!gl)
            return nullptr;
        auto& adapters = Adapters();
        auto it = adapters.find(pane);
        if (it == adapters.end())
            it = adapters.emplace(pane, std::make_unique<ToolPaneAdapter>(gl)).first;
        return it->second.get();
    });
}

void ForgetToolPane(VxPane* pane)
{
    // The tool manager drops the pane while its adapter still exists; erasing destroys the adapter
    // and invalidates every pointer the provider returned for it.
    if (ToolManager* tools = ToolManager::PeekInstance())
        tools->ForgetPane(pane);
    Adapters().erase(pane);
}

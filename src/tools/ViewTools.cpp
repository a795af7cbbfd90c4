/*
 * Turns presses on a pane into camera rotation or panning. DoClick builds a handle on the stack
 * and passes it to ToolPane::TrackDrag, which feeds it mouse events through TrackedMouseMoved
 * until the drag is over. Each handle takes its reference from the press event and measures later
 * moves against it, so the press has to arrive first. The arcball handle writes rotation matrices
 * to the ToolPane, the hand handle scrolls the VxPane, and both redraw after a change.
 */
#include "tools/ViewTools.h"

#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "tools/ToolPane.h"
#include "ui/PlatformUtils.h"
#include "ui/VxPane.h"

namespace {

// The tools' usual flags; with no bounds given, the clamp keeps nothing in, so a drag that
// leaves the pane keeps turning or panning.
constexpr uint32_t kEndOnRelease =
    MouseTracker::kTrackEndOnRelease | MouseTracker::kTrackClampToBounds;

float PaneWidth(VxPane* pane)
{
    return float(pane->GetPaneRect().right - pane->GetPaneRect().left);
}

float PaneHeight(VxPane* pane)
{
    return float(pane->GetPaneRect().bottom - pane->GetPaneRect().top);
}

} // namespace

ArcBallHandle::ArcBallHandle(VxPane* pane)
    : VxUIHandle(pane), m_arcball(std::make_unique<ArcBall_t>(PaneWidth(pane), PaneHeight(pane)))
{
    // The ball starts from the identity. The pane's own rotation is kept apart in m_startRotation
    // and joined to the ball's at each move.
    m_arcball->SetCurrentRotation(VxMatrix4x4());
}

bool ArcBallHandle::TrackedMouseMoved(VxPoint<long> point,
                                      MouseTracker::MouseTrackingOperation operation, MouseTracker*,
                                      MouseTracker::TrackCallBackInfo*,
                                      MouseTracker::TrackKeysDownInfo)
{
    ToolPane* pane = GetToolPane(m_pane);
    if (!pane)
        return true;
    const VxPoint<double> at(double(point.x), double(point.y));
    if (operation == MouseTracker::kTrackPress) {
        // Decided afresh at each press: in a pane 1 pixel wide and 300 high the moves that follow
        // return early and turn nothing.
        m_usable = PaneWidth(m_pane) >= 2 && PaneHeight(m_pane) >= 2;
        m_arcball->SetBounds(PaneWidth(m_pane), PaneHeight(m_pane));
        m_arcball->click(at);
        m_startRotation = pane->GetCurrentRotationMatrix();
        return true;
    }
    if (!m_usable)
        return true;
    Tuple4f_t quaternion;
    m_arcball->drag(at, quaternion);
    VxMatrix4x4 r = m_arcball->GetCurrentRotation();
    // A rotation's transpose is its inverse, so without this step the drag would turn the view the
    // opposite way.
    r.Transpose();
    // Each move starts again from the rotation held at the press, not from the previous result, so
    // turns do not pile up from one move to the next.
    VxMatrix4x4 rotation = m_startRotation;
    rotation.MultBy(r, false);
    pane->SetCurrentRotationMatrix(rotation);
    m_pane->RedrawPane();
    return true;
}

bool HandHandle::TrackedMouseMoved(VxPoint<long> point,
                                   MouseTracker::MouseTrackingOperation operation, MouseTracker*,
                                   MouseTracker::TrackCallBackInfo*,
                                   MouseTracker::TrackKeysDownInfo)
{
    // The press only sets the starting point. Without it the first move would be measured from (0,
    // 0) and the content would jump.
    if (operation == MouseTracker::kTrackPress) {
        m_lastX = double(point.x);
        m_lastY = double(point.y);
        return true;
    }
    if (operation == MouseTracker::kTrackEnd)
        return true;
    // Steps run from the previous event, which is why the point is stored each time: x going 100,
    // 110, 125 scrolls by -10 and then by -15.
    const double dx = double(point.x) - m_lastX;
    const double dy = double(point.y) - m_lastY;
    m_lastX = double(point.x);
    m_lastY = double(point.y);
    // The content follows the mouse.
    m_pane->UpdateScrollParameters(VxPoint<double>(-dx, -dy), true, true);
    m_pane->RedrawPane();
    return true;
}

ArcBallTool::ArcBallTool()
{
    m_toolID = kToolID;
    m_iconID = kIconID;
    m_name = loadLocalizedString(ARCBALL_ROTATE_STR);
    m_paletteGroup = 0;
}

bool ArcBallTool::CanBeActivated()
{
    ToolPane* pane = GetToolPane(m_pane);
    if (!pane)
        return false;
    // Needs a pane whose flags have the 3-D bit set and the view-mode bit clear.
    const uint32_t flags = pane->GetContextModeFlags();
    return (flags & ToolPane::kContextFlag3D) && !(flags & ToolPane::kContextFlagViewMode);
}

bool ArcBallTool::DoClick(const VxWidgets::Point& point, VxPane*, bool contextual)
{
    ToolPane* pane = GetToolPane(m_pane);
    if (!pane)
        return false;
    // A contextual click puts the default view back and returns before a handle is made.
    if (contextual) {
        pane->SetDefaultRotation();
        return true;
    }
    ArcBallHandle handle(m_pane);
    pane->TrackDrag(&handle, VxPoint<long>(point.x, point.y), kEndOnRelease, nullptr);
    return true;
}

void ArcBallTool::SetMouseCursor(const VxWidgets::Point&)
{
    VxSetResourceCursor(kCursor);
}

void ArcBallTool::SetRotation(double x, double y)
{
    ToolPane* pane = GetToolPane(m_pane);
    if (!pane)
        return;
    // The matrix is reset first, so the angles count from the identity and not from the view shown
    // before.
    pane->SetCurrentRotationMatrix(VxMatrix4x4());
    // Both angles must be kDefaultAngle to get the default view.
    if (x == kDefaultAngle && y == kDefaultAngle) {
        pane->SetDefaultRotation();
    } else {
        if (x != kKeepAngle)
            pane->SetCurXAngle(x);
        if (y != kKeepAngle)
            pane->SetCurYAngle(y);
    }
    m_pane->SetVisibleRect(m_pane->GetVisibleRect(), true);
    m_pane->RefreshPane();
}

HandTool::HandTool()
{
    m_toolID = kToolID;
    m_iconID = kIconID;
    m_name = loadLocalizedString(HAND_TOOL_TOOLTIP_STR);
    m_paletteGroup = 0;
}

void HandTool::Activate()
{
    // Without a pane even the base class's activation is skipped.
    if (!m_pane)
        return;
    Tool::Activate();
    m_pane->RefreshPane();
}

bool HandTool::DoClick(const VxWidgets::Point& point, VxPane* pane, bool contextual)
{
    // The pane passed in wins over the tool's own, so a drag can run on a pane the tool is not
    // attached to.
    VxPane* target = pane ? pane : m_pane;
    if (!target)
        return false;
    if (contextual) {
        (m_pane ? m_pane : target)->UpdateScrollParameters(VxPoint<double>(0, 0), false, true);
        return true;
    }
    ToolPane* tracked = GetToolPane(target);
    if (!tracked)
        return false;
    HandHandle handle(target);
    // TrackDrag returns when the drag is over, so the closed hand shows for its whole length and
    // the open hand comes back after it.
    VxSetThemeCursor(kClosedHandCursor);
    tracked->TrackDrag(&handle, VxPoint<long>(point.x, point.y), kEndOnRelease, nullptr);
    VxSetThemeCursor(kOpenHandCursor);
    return true;
}

void HandTool::SetMouseCursor(const VxWidgets::Point&)
{
    VxSetThemeCursor(kOpenHandCursor);
}

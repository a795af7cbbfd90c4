/*
 * Tracks a polygon lasso, draws it over the scene and fills it into a mask. DoClick prepares a
 * track record and runs the tracker, which calls TrackedMouseMoved for each mouse event; that
 * method turns the pane pixel into a point of the lasso's plane and edits the vertex list. Draw
 * and RenderSelection read the same list. Derived tools choose the plane and the mask operation
 * through two virtual methods, and the plane must be the same for tracking and drawing or the
 * outline leaves the pointer. The panel code creates three exclusive mode buttons.
 */
#include "tools/LassoTool.h"

#include "depth/GraphicalObject2DTo3D.h"
#include "foundation/VxMessageIds.h"
#include "image/VxDrawingContextQuartz.h"
#include "image/VxImage.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "tools/LayerPlane.h"
#include "tools/ToolPane.h"
#include "ui/Application.h"
#include "ui/MacIconRegistry.h"
#include "ui/MacWindow.h"
#include "ui/PlatformUtils.h"
#include "ui/VxPane.h"

#include "platform/widgets/VxInput.h"

#include <cmath>
#include <utility>

using namespace VxEvents;
using namespace VxWidgets;

namespace {

constexpr GLbitfield kOutlineAttributes = 0x10C;
constexpr GLushort kOutlineStipple = 0x3F07;
const wchar_t* const kModeHelp[] = {L"New Selection", L"Add To Selection",
                                    L"Remove From Selection"};
// The index of a command is its mode; ApplyModeCB and the button order both rely on that.
constexpr uint32_t kLassoModeCommands[3] = {FourCharCode("SetS"), FourCharCode("AddS"),
                                            FourCharCode("RemS")};
constexpr long kButtonSide = 24;

// Handing out a reference to one static lets SetClockForTesting replace the clock for all lasso
// tools at once.
VxTimer::MicrosecondClock& TimerClock()
{
    static VxTimer::MicrosecondClock s_clock = &VxTimer::Microseconds;
    return s_clock;
}

// The stopwatch asks whichever clock is current, so a tool made earlier follows a test's clock.
uint64_t Now()
{
    return TimerClock()();
}

} // namespace

// With left 4 and step 28 the buttons start 4, 32 and 60 from the placard's left edge, with gaps
// of 4 between them. Nothing is created without a placard and a container.
void CreateLassoModeButtons(ControlsPanel& panel, long left, long top, long step,
                            const uint32_t (&commands)[3], int32_t firstID)
{
    ControlRef placard = panel.GetPlacard();
    UIContainer* container = panel.GetContainer();
    if (!placard || !container)
        return;
    const Rect origin = GetControlBounds(placard);
    Application* app = Application::GetInstance();
    for (int i = 0; i < 3; ++i) {
        ControlSpec spec;
        spec.kind = kControlBevelButton;
        spec.size = ControlSize::Small;
        spec.toggle = true;
        spec.commandID = commands[i];
        spec.helpText = kModeHelp[i];
        const long x = origin.left + left + step * i;
        const long y = origin.top + top;
        spec.bounds =
            Rect{int32_t(x), int32_t(y), int32_t(x + kButtonSide), int32_t(y + kButtonSide)};
        const uint32_t iconID = LassoToolControlsPanel::kFirstIconID + uint32_t(i);
        // A button whose icon is not registered is still created, only without a picture.
        if (const VxIcon* icon = app ? app->GetIconRegistry().GetIconRef(iconID) : nullptr) {
            spec.iconWidth = icon->width;
            spec.iconHeight = icon->height;
            spec.iconPixels = icon->pixels;
        }
        // A button that cannot be created is skipped; the others keep their ids, since each id
        // comes from the index.
        ControlRef button = CreateControl(container->GetWinRef(), spec);
        if (!button)
            continue;
        SetControlID(button, kVxControlSignature, firstID + i);
        panel.EmbedControlInPanel(button);
    }
}

void ShowLassoMode(ControlsPanel& panel, int32_t firstID, long mode)
{
    UIContainer* container = panel.GetContainer();
    if (!container)
        return;
    // Setting all three values keeps the buttons exclusive, although each is a toggle of its own.
    for (int i = 0; i < 3; ++i)
        if (ControlRef button = container->GetWinControlByID(firstID + i))
            SetControlValue(button, i == mode ? 1 : 0);
}

// ---------------------------------------------------------------------------------------

LassoToolControlsPanel::LassoToolControlsPanel(UIContainer* container, const VxRect<long>& rect,
                                               int32_t number)
    : ControlsPanel(container, rect, number)
{}

void LassoToolControlsPanel::Create()
{
    ControlsPanel::Create();
    // The selection panel registers the icons; this panel only looks them up.
    CreateLassoModeButtons(*this, 4, 3, 28, kLassoModeCommands, GetPanelNumber() + 1);
    // One method serves the three commands and tells them apart by the command code.
    for (uint32_t code : kLassoModeCommands)
        RegisterCommand(code,
                        new ProcessCommandMethodFunctor<LassoToolControlsPanel>(
                            this, &LassoToolControlsPanel::ApplyModeCB),
                        nullptr);
}

OSStatus LassoToolControlsPanel::ApplyModeCB(HICommand command)
{
    for (long mode = 0; mode < 3; ++mode)
        if (command.commandID == kLassoModeCommands[mode])
            m_mode = mode;
    ShowLassoMode(*this, GetPanelNumber() + 1, m_mode);
    return kNoErr;
}

// ---------------------------------------------------------------------------------------

LassoTool::LassoTool() : m_clickTimer(&Now)
{
    m_iconID = 10026;
    m_toolID = kToolID;
    m_name = loadLocalizedString(LASSO_STR);
    m_paletteGroup = 4;
}

LassoTool::~LassoTool() = default;

uint32_t LassoTool::DoubleClickInterval()
{
    return VxWidgets::GetDoubleClickInterval();
}

void LassoTool::SetClockForTesting(VxTimer::MicrosecondClock clock)
{
    TimerClock() = clock ? clock : &VxTimer::Microseconds;
}

// There must be content to outline; derived tools add their own conditions.
bool LassoTool::CanBeActivated()
{
    return m_pane && m_pane->GetContent();
}

void LassoTool::Activate()
{
    if (!m_pane)
        return;
    Tool::Activate();
    m_pane->RefreshPane();
}

void LassoTool::Deactivate()
{
    Tool::Deactivate();
    // Drops the outline, so that it is not drawn again when the tool is next activated.
    if (m_pane)
        m_vertices.clear();
}

void LassoTool::SetMouseCursor(const Point&)
{
    VxSetThemeCursor(0);
}

std::shared_ptr<ControlsPanel> LassoTool::CreatePropertiesPanel(UIContainer* container,
                                                                const VxRect<long>& bounds,
                                                                int32_t controlId)
{
    m_panel = std::make_shared<LassoToolControlsPanel>(container, bounds, controlId);
    m_panel->Create();
    return m_panel;
}

LassoTool::LassoParams LassoTool::GetLassoParamsForTrack()
{
    // The plain lasso always starts a new selection, whatever its panel shows.
    return 0;
}

// Leaves the matrix empty: RayOnPlane then works with a default matrix and Draw pushes none.
void LassoTool::FillLassoTrackParams(TrackData&) {}

void LassoTool::PlaceOnLayerPlane(TrackData& data) const
{
    // DoClick names the pane in the record, while Draw passes a fresh record without one and so
    // falls back to the tool's own pane.
    ToolPane* pane = data.pane ? data.pane : GetToolPane(m_pane);
    VxPane* shown = pane ? pane->GetPane() : nullptr;
    auto* object = shown ? dynamic_cast<GraphicalObject2DTo3D*>(shown->GetContent()) : nullptr;
    if (!object)
        return;
    // Only the matrix is set; the plane keeps its default point and normal, which is z = 0 in
    // layer coordinates. DoClick asks for it once per track, Draw at each drawing.
    data.matrix = std::make_shared<VxMatrix4x4>(GetLayerPlaneMatrix(object, pane->GetView()));
}

VxPoint<double> LassoTool::PaneToPlane(ToolPane* pane, const TrackData& data,
                                       const VxPoint<long>& point)
{
    VxPoint3d<double> nearPoint, farPoint;
    pane->PaneToRay(point, nearPoint, farPoint);
    return RayOnPlane(nearPoint, farPoint, data);
}

// Solves a 4 by 4 linear system for the meeting point. With the default plane, an identity matrix
// and a ray from (3, 4, 10) to (3, 4, -10), s is 3, t is 4, and the two ray weights are 0.5 each,
// so the result is (3, 4).
VxPoint<double> LassoTool::RayOnPlane(const VxPoint3d<double>& nearPoint,
                                      const VxPoint3d<double>& farPoint, const TrackData& data)
{
    // The plane in its own coordinates: its point p and two unit vectors u and v across it.
    const VxPoint3d<double>& p = data.planePoint;
    VxPoint3d<double> n = data.planeNormal;
    const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A zero normal defines no plane, and dividing by its length would give no usable numbers.
    if (length == 0.0)
        return VxPoint<double>(0, 0);
    n = VxPoint3d<double>(n.x / length, n.y / length, n.z / length);
    const auto cross = [](const VxPoint3d<double>& a, const VxPoint3d<double>& b) {
        return VxPoint3d<double>(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z,
                                 a.x * b.y - a.y * b.x);
    };
    // For the usual normal (0, 0, 1) these are the x and y axes.
    const VxPoint3d<double> side = std::abs(n.x) < 0.9 ? VxPoint3d<double>(1, 0, 0)
                                                        : VxPoint3d<double>(0, 1, 0);
    // The helper axis was chosen away from the normal, so this cross product has a length of at
    // least about 0.43 and can be divided by it.
    VxPoint3d<double> v = cross(n, side);
    const double vLength = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    v = VxPoint3d<double>(v.x / vLength, v.y / vLength, v.z / vLength);
    const VxPoint3d<double> u = cross(v, n);

    // In homogeneous scene coordinates the plane's point (s, t) is s U + t V + P and the ray's
    // points are a N + b F; the meeting point solves s U + t V - a N - b F = -P, which holds
    // also for a matrix that flattens depth or projects.
    const VxMatrix4x4 m = data.matrix ? *data.matrix : VxMatrix4x4();
    // The weight w is 0 for a direction, which leaves out the matrix's translation column, and 1
    // for a point, which includes it.
    const auto through = [&m](const VxPoint3d<double>& q, double w, double* out) {
        for (int r = 0; r < 4; ++r)
            out[r] = m.Get(r, 0) * q.x + m.Get(r, 1) * q.y + m.Get(r, 2) * q.z + m.Get(r, 3) * w;
    };
    double columns[5][4];
    through(u, 0, columns[0]);
    through(v, 0, columns[1]);
    const double nearH[4] = {nearPoint.x, nearPoint.y, nearPoint.z, 1};
    const double farH[4] = {farPoint.x, farPoint.y, farPoint.z, 1};
    through(p, 1, columns[4]);
    // Four equations, one per homogeneous coordinate. Columns 0 to 3 belong to the unknowns s, t,
    // a and b; column 4 is the right side.
    double a[4][5];
    for (int r = 0; r < 4; ++r) {
        a[r][0] = columns[0][r];
        a[r][1] = columns[1][r];
        a[r][2] = -nearH[r];
        a[r][3] = -farH[r];
        a[r][4] = -columns[4][r];
    }
    // Gaussian elimination with partial pivoting.
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c]))
                pivot = r;
        // No usable pivot means the system has no single solution, for instance when the two ray
        // points coincide or the matrix collapses the plane.
        if (std::abs(a[pivot][c]) < 1e-12)
            return VxPoint<double>(0, 0);
        if (pivot != c)
            for (int k = 0; k < 5; ++k)
                std::swap(a[c][k], a[pivot][k]);
        // Rows above the pivot are cleared as well as those below, so the matrix ends up diagonal
        // and each unknown needs just one division.
        for (int r = 0; r < 4; ++r) {
            if (r == c)
                continue;
            // The factor is taken before the inner loop, which overwrites a[r][c] in its first
            // pass.
            const double f = a[r][c] / a[c][c];
            for (int k = c; k < 5; ++k)
                a[r][k] -= f * a[c][k];
        }
    }
    const double s = a[0][4] / a[0][0], t = a[1][4] / a[1][1];
    // Both ray points have weight 1, so a + b is the homogeneous weight of the meeting point.
    const double weight = a[2][4] / a[2][2] + a[3][4] / a[3][3];
    // A ray parallel to the plane meets it only at infinity.
    if (std::abs(weight) < 1e-12)
        return VxPoint<double>(0, 0);
    // The result is in the plane's coordinates before the matrix, the same ones that Draw sends
    // through it.
    return VxPoint<double>(p.x + s * u.x + t * v.x, p.y + s * u.y + t * v.y);
}

// On success the vertices stay in the list for the caller to use; on failure the list is empty.
bool LassoTool::DoClick(const Point& point, VxPane* pane, bool)
{
    if (!pane)
        return false;
    ToolPane* tools = GetToolPane(pane);
    m_vertices.clear();
    if (!tools)
        return false;
    TrackData data;
    data.pane = tools;
    data.params = GetLassoParamsForTrack();
    FillLassoTrackParams(data);
    // The record lives on this stack frame, so the pointer is valid only during the track and is
    // cleared on both the normal path and the exception path.
    m_track = &data;
    // An earlier track may have ended with the button still down.
    m_buttonDown = false;
    // The pointer is clamped to the pane, so no vertex comes from a pixel outside it.
    const VxRect<long>& limit = pane->GetPaneRect();
    long result = MouseTracker::kTrackResultFailed;
    try {
        result = tools->TrackDrag(this, VxPoint<long>(point.x, point.y),
                                  MouseTracker::kTrackClampToBounds, &limit);
    } catch (...) {
        m_track = nullptr;
        m_vertices.clear();
        throw;
    }
    m_track = nullptr;
    // Only a track that the lasso's own rules ended (or a tracker that reports the release)
    // leaves a closed polygon; a cancel, or a window that went away, leaves none.
    if (result == MouseTracker::kTrackResultCancelled ||
        result == MouseTracker::kTrackResultFailed || m_vertices.empty()) {
        m_vertices.clear();
        // Redraws without the dropped outline.
        pane->RedrawPane();
        return false;
    }
    return true;
}

// The range is half-open and measured in pane pixels, so the view's zoom does not change it: a
// start at (100, 50) accepts x from 98 to 101 and y from 48 to 51. Three vertices are required so
// that a plain first click, which has only one at its release, does not close the lasso.
bool LassoTool::NearStart(const VxPoint<long>& point) const
{
    return m_vertices.size() >= 3 && point.x >= m_start.x - 2 && point.x < m_start.x + 2 &&
           point.y >= m_start.y - 2 && point.y < m_start.y + 2;
}

// Returning false ends the track. The last vertex is provisional while the button is up: a release
// adds it, and each move replaces it.
bool LassoTool::TrackedMouseMoved(VxPoint<long> point,
                                  MouseTracker::MouseTrackingOperation operation, MouseTracker*,
                                  MouseTracker::TrackCallBackInfo*, MouseTracker::TrackKeysDownInfo)
{
    // Events count only while DoClick has a record in place.
    if (!m_track || !m_track->pane)
        return false;
    ToolPane* pane = m_track->pane;
    const VxPoint<double> vertex = PaneToPlane(pane, *m_track, point);

    switch (operation) {
    case MouseTracker::kTrackPress:
        m_start = point;
        m_clickTimer.Start(true);
        m_buttonDown = true;
        m_vertices.push_back(vertex);
        break;
    // A click adds a corner unless it completes a double click. The entry before the last is the
    // previous press, as the last one is the provisional end: after a click at M the list ends M,
    // M, and a quick second press at M matches. Exact comparison works because one track maps a
    // given pixel to the same plane point each time.
    case MouseTracker::kTrackNextClick: {
        m_buttonDown = true;
        const uint32_t elapsed = m_clickTimer.End();
        if (elapsed < DoubleClickInterval() && m_vertices.size() >= 2 &&
            m_vertices[m_vertices.size() - 2].x == vertex.x &&
            m_vertices[m_vertices.size() - 2].y == vertex.y)
            return false;
        // The time is measured from press to press, so the stopwatch restarts at each corner.
        m_clickTimer.Start(true);
        m_vertices.push_back(vertex);
        break;
    }
    case MouseTracker::kTrackRelease:
        m_buttonDown = false;
        if (NearStart(point))
            return false;
        // Adds the provisional end. Without it the next move would remove the corner just set.
        m_vertices.push_back(vertex);
        break;
    default:
        // While the button is up the last vertex follows the pointer.
        if (!m_buttonDown && !m_vertices.empty())
            m_vertices.pop_back();
        // With the button down nothing was removed before, so the points pile up as a free-hand
        // line.
        m_vertices.push_back(vertex);
        break;
    }

    VxPane* shown = pane->GetPane();
    // Checked after the list has changed, so the cursor counts the vertex just added.
    if (NearStart(point) && operation != MouseTracker::kTrackEnd) {
        VxSetResourceCursor(kCloseCursorID);
    } else {
        VxSetThemeCursor(0);
        if (operation == MouseTracker::kTrackEnd) {
            const VxPoint<double> first = m_vertices.front();
            // The end of the track repeats the first vertex, which closes the outline.
            m_vertices.push_back(first);
            m_clickTimer.Reset();
        }
    }
    // Each accepted event redraws the pane, so the outline keeps up with the pointer.
    if (shown)
        shown->RedrawPane();
    return true;
}

void LassoTool::RenderSelection(VxImage& mask, const VxMatrix3x3& dataToMask, double lineWidth,
                                LassoParams params) const
{
    // Derived tools may set higher bits; the mask hides them, so the marker value 4 counts as
    // operation 0.
    const LassoParams operation = params & kOperationMask;
    if (operation == 0)
        mask.Clear(0);
    VxDrawingContextQuartz context(&mask);
    context.SetData2DeviceContextMatrix(dataToMask);
    // Operations 0 and 1 paint white, 2 and 3 paint black. Full opacity replaces what the mask
    // held under the polygon.
    context.SetGrayColor(operation < 2 ? 1.0 : 0.0, 1.0);
    context.DrawLines(m_vertices, lineWidth, true);
}

void LassoTool::Draw(VxOpenGLContext* context)
{
    if (!context)
        return;
    // A new record is filled for each drawing, so the outline follows a view that has changed
    // since the lasso was traced.
    TrackData data;
    FillLassoTrackParams(data);
    if (data.matrix) {
        VxMatrix4x4 m = *data.matrix;
        // OpenGL reads the sixteen values column by column, so it gets a transposed copy and the
        // record's matrix stays as it was.
        m.Transpose();
        glPushMatrix();
        glMultMatrixd(m.Data());
    }
    // Paired with glPopAttrib below, so that later drawing gets the saved state back. The texture
    // loop ends on unit 0, which stays active for the calls that follow.
    glPushAttrib(kOutlineAttributes | GL_ENABLE_BIT | GL_TEXTURE_BIT);
    // The outline is flat colour: no texture that earlier drawing left on may tint it.
    for (const GLenum unit : {GL_TEXTURE1, GL_TEXTURE0}) {
        glActiveTexture(unit);
        glDisable(GL_TEXTURE_2D);
    }
    VxOpenGL::PrepareForRenderFullTexture(VxCube<double>(), 0);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(1, kOutlineStipple);
    glColor4d(1, 0, 0, 1);
    glLineWidth(1);
    // The outline has to stay visible even where the scene lies in front of its plane.
    glDisable(GL_DEPTH_TEST);
    // A strip does not join its ends, so the outline looks open until the closing vertex is in the
    // list.
    glBegin(GL_LINE_STRIP);
    for (const VxPoint<double>& v : m_vertices)
        glVertex3d(v.x, v.y, 0);
    glEnd();
    // Marks the first vertex, the place where a release closes the lasso; an empty list has no
    // first vertex to read.
    if (!m_vertices.empty()) {
        glColor4d(1, 1, 1, 1);
        context->DrawPixelRectAroundDataCenter(
            VxPoint3d<double>(m_vertices.front().x, m_vertices.front().y, 0), 2);
    }
    glPopAttrib();
    // Uses the same condition as the push, so the matrix stack stays balanced.
    if (data.matrix)
        glPopMatrix();
}

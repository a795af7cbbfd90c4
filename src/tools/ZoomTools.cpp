/*
 * Zooms a pane at a clicked point or into a dragged rectangle. ZoomInTool is its own trackable:
 * DoClick runs the drag, TrackedMouseMoved stores the current corner and asks for a redraw, and
 * Draw paints the outline while m_tracking is set. Once the drag is over, DoClick picks between
 * rectangle and point by the length of the diagonal.
 */
#include "tools/ZoomTools.h"

#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGLContext.h"
#include "tools/ToolPane.h"
#include "ui/PlatformUtils.h"
#include "ui/VxPane.h"

#include <cmath>

namespace {

constexpr GLbitfield kRectAttributes = 0x10C;

} // namespace

ZoomInTool::ZoomInTool()
{
    m_toolID = kToolID;
    m_iconID = kIconID;
    m_name = loadLocalizedString(ZOOM_IN_STR);
    m_paletteGroup = 0;
}

bool ZoomInTool::DoClick(const VxWidgets::Point& point, VxPane*, bool)
{
    if (!m_pane)
        return true;
    const VxRect<long>& r = m_pane->GetPaneRect();
    // Copied so that the same offset is taken off before the drag and put back after it: with the
    // pane at left 200, a press at 250 is stored as 50 and becomes 250 again.
    const long left = r.left;
    const long top = r.top;
    m_startX = m_curX = point.x - left;
    m_startY = m_curY = point.y - top;
    m_tracking = true;
    // Without a ToolPane no drag runs, and this value together with equal start and current
    // corners makes the press a plain click.
    long result = MouseTracker::kTrackResultReleased;
    if (ToolPane* pane = GetToolPane(m_pane))
        result = pane->TrackDrag(this, VxPoint<long>(point.x, point.y), 0x401, &r);
    // Cleared before any further redraw, because Draw paints the outline as long as it is set.
    m_tracking = false;
    if (result == MouseTracker::kTrackResultCancelled) {
        // Escape drops the rectangle and zooms nowhere.
        m_pane->RedrawPane();
        return true;
    }
    m_startX += left;
    m_startY += top;
    m_curX += left;
    m_curY += top;
    const double dx = double(m_curX - m_startX);
    const double dy = double(m_curY - m_startY);
    const double d = std::sqrt(dx * dx + dy * dy + 0.0);
    // A drag of 12 by 16 has a diagonal of exactly 20 and is still a click; 15 by 20 gives 25 and
    // zooms to the rectangle. A click zooms at the press point, not where the mouse was let go.
    if (d > kClickDiagonal)
        // Corners in drag order: a drag up or left gives left > right or top > bottom.
        m_pane->ZoomToPaneRect(VxRect<long>(m_startX, m_startY, m_curX, m_curY), true);
    else
        m_pane->ZoomInToPoint(point);
    return true;
}

bool ZoomInTool::TrackedMouseMoved(VxPoint<long> point, MouseTracker::MouseTrackingOperation,
                                   MouseTracker*, MouseTracker::TrackCallBackInfo*,
                                   MouseTracker::TrackKeysDownInfo)
{
    m_curX = point.x;
    m_curY = point.y;
    if (m_pane)
        m_pane->RedrawPane();
    return true;
}

void ZoomInTool::Draw(VxOpenGLContext* context)
{
    if (!m_tracking || !context)
        return;
    VxPoint3d<double> n = context->GetCurrentCameraNorm(nullptr);
    VxPoint3d<double> origin(0, 0, 0);
    // The corners go round the rectangle in order. Swapping two neighbours would make the outline
    // cross itself.
    VxPoint<double> corners[4] = {{double(m_startX), double(m_startY)},
                                  {double(m_startX), double(m_curY)},
                                  {double(m_curX), double(m_curY)},
                                  {double(m_curX), double(m_startY)}};
    VxPoint3d<double> data[4];
    for (int i = 0; i < 4; ++i)
        data[i] = context->Context2Data(corners[i], origin, n, nullptr);
    // Paired with glPopAttrib below; a return in between would leave an entry on the attribute
    // stack.
    glPushAttrib(kRectAttributes);
    // With the depth test on, the model could hide parts of the outline.
    glDisable(GL_DEPTH_TEST);
    glColor3d(1, 1, 1);
    glLineWidth(1);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glBegin(GL_QUADS);
    for (const VxPoint3d<double>& p : data)
        glVertex3d(p.x, p.y, p.z);
    glEnd();
    glPopAttrib();
}

ZoomOutTool::ZoomOutTool()
{
    m_toolID = kToolID;
    m_iconID = kIconID;
    m_name = loadLocalizedString(ZOOM_OUT_STR);
    m_paletteGroup = 0;
}

bool ZoomOutTool::DoClick(const VxWidgets::Point& point, VxPane*, bool)
{
    if (m_pane)
        m_pane->ZoomOutToPoint(point);
    return true;
}

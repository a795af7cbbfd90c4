/*
 * Turns mouse drags on a timeline bar into movements of the selected segments, and draws the
 * handles so that OpenGL selection can pick them. TrackedMouseMoved converts the mouse point into
 * timeline x and passes the wanted position to MoveDataPos, where the concrete handles derive
 * start and end deltas for the selection. The segment comes from the data object but the selection
 * from the container, so a handle must sit in a selection before a drag has any effect. Drawing
 * adds the selection's pending movement to the segment's stored frames.
 */
#include "document/VxHandles.h"

#include "document/VxDocument.h"
#include "document/VxSegment.h"
#include "document/VxSegmentSelection.h"
#include "foundation/Observer.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxSharedOpenGLContext.h"

uint32_t PickablePolygonMode()
{
    GLint mode = GL_RENDER;
    glGetIntegerv(GL_RENDER_MODE, &mode);
    return mode == GL_SELECT ? GL_FILL : GL_LINE;
}

VxHandle::~VxHandle() = default;

// --- VxDataHandle ------------------------------------------------------------------------

VxDataHandle::VxDataHandle(GraphicalObject* dataObject) : m_dataObject(dataObject)
{
    SetContainer(dataObject);
}

VxDataHandle::~VxDataHandle() = default;

VxDocument* VxDataHandle::GetDocument() const
{
    return m_dataObject ? m_dataObject->GetDocument() : nullptr;
}

VxPoint3d<double> VxDataHandle::GetRelativeCenter(int view) const
{
    return m_location *
           (m_dataObject ? m_dataObject->GetRelativeCenter(view) : VxPoint3d<double>());
}

VxCube<double> VxDataHandle::GetRelativeCubeInSelfCoordinates(int) const
{
    return VxCube<double>();
}

void VxDataHandle::SetHandleActive(bool active, HandleFlags)
{
    m_active = active;
}

// --- VxSegmentHandle ---------------------------------------------------------------------

VxSegmentHandle::VxSegmentHandle(VxSegment* segment) : VxDataHandle(segment) {}

VxSegment* VxSegmentHandle::GetSegment() const
{
    return dynamic_cast<VxSegment*>(m_dataObject);
}

// The constructor made the segment the container, so this gives null until a selection takes its
// place; callers treat null as no drag and no movement.
VxSegmentSelection* VxSegmentHandle::GetSelection() const
{
    return dynamic_cast<VxSegmentSelection*>(GetContainer());
}

void VxSegmentHandle::GetTrackMovement(double& start, double& end) const
{
    start = 0.0;
    end = 0.0;
    if (const VxSegmentSelection* selection = GetSelection())
        selection->GetTrackMovement(start, end);
}

void VxSegmentHandle::SetViewData(const VxSize<double>& inset, const VxSize<double>& cornerSize)
{
    m_inset = inset;
    m_cornerSize = cornerSize;
}

void VxSegmentHandle::ResetHandle(int) {}

bool VxSegmentHandle::TrackedMouseMoved(VxPoint<long> point,
                                        MouseTracker::MouseTrackingOperation operation,
                                        MouseTracker*, MouseTracker::TrackCallBackInfo* info,
                                        MouseTracker::TrackKeysDownInfo)
{
    auto* context = static_cast<VxOpenGLContext*>(info ? info->userData : nullptr);
    VxSegmentSelection* selection = GetSelection();
    if (!context || !selection)
        return false;
    VxSharedOpenGLContext* shared = VxSharedOpenGLContext::GetInstance();
    // Context2Data runs with the pane's context current, so the shared context is pushed before
    // the switch and popped on the normal and the throwing path alike.
    shared->PushContext();
    try {
        context->SetCurrent();
        VxPoint<double> p(static_cast<double>(point.x), static_cast<double>(point.y));
        const double x = context->Context2Data(p, nullptr).x;
        if (operation == MouseTracker::kTrackPress) {
            selection->SetTracking(true);
            // Grabbing a handle at 10 with the mouse at 10.3 stores -0.3; a mouse at 12.3 then
            // asks for 12.0, so the handle does not jump to the pointer.
            m_trackOffset.x = GetDataPos() - x;
        } else if (operation == MouseTracker::kTrackEnd) {
            selection->SetTracking(false);
        } else {
            MoveDataPos(x + m_trackOffset.x);
        }
    } catch (...) {
        shared->PopContext();
        throw;
    }
    shared->PopContext();

    // Observers are notified on press and release as well as on moves, after the context has been
    // popped.
    if (VxSegment* segment = GetSegment(); segment && segment->GetDocument()) {
        UpdateHint hint(static_cast<GraphicalObject*>(this), static_cast<GraphicalObject*>(segment),
                        nullptr, UpdateHint::kInteractiveValuesSubType, UpdateHint::kChanged);
        segment->GetDocument()->UpdateAllObservers(&hint);
    }
    return true;
}

// --- VxSegmentBoundsHandle ---------------------------------------------------------------

VxSegmentBoundsHandle::VxSegmentBoundsHandle(VxSegment* segment, bool isStart)
    : VxSegmentHandle(segment), m_isStart(isStart)
{}

// The end handle sits on the far edge of the last shown view: a shown end of 9 gives 10.0.
double VxSegmentBoundsHandle::GetDataPos()
{
    const VxSegment* segment = GetSegment();
    if (!segment)
        return 0.0;
    return m_isStart ? segment->GetStartFrame()
                     : VxSegmentSelection::GetShownEndFrame(segment) + 1.0;
}

// The delta is measured from the segment's present frame on each call, not from the press. A start
// at 10 and x at 12.4 pass 2.4 for the start and 0 for the end.
void VxSegmentBoundsHandle::MoveDataPos(double x)
{
    VxSegmentSelection* selection = GetSelection();
    if (!selection)
        return;
    if (m_isStart)
        selection->MoveSegments(x - GetDataPos(), 0.0);
    else
        selection->MoveSegments(0.0, x - GetDataPos());
}

// Each edge is inset towards the middle of the bar: frames 4 to 9 with an inset of 0.1 and no
// pending movement give 4.1 and 9.9.
double VxSegmentBoundsHandle::GetDrawX() const
{
    const VxSegment* segment = GetSegment();
    if (!segment)
        return 0.0;
    double start = 0.0;
    double end = 0.0;
    GetTrackMovement(start, end);
    return m_isStart ? segment->GetStartFrame() + m_inset.width + start
                     : VxSegmentSelection::GetShownEndFrame(segment) + 1.0 - m_inset.width + end;
}

void VxSegmentBoundsHandle::Draw(VxOpenGLContext* context, int)
{
    if (!m_active || !context)
        return;
    // A selection hit reports this id; outside selection mode OpenGL ignores the name stack, so
    // one code path serves drawing and picking.
    glPushName(static_cast<GLuint>(GetGraphicalObjectID()));
    glPushAttrib(GL_LINE_BIT | GL_POLYGON_BIT);
    glLineWidth(1.0f);
    glPolygonMode(GL_FRONT_AND_BACK, PickablePolygonMode());
    glColor3d(0.0, 0.0, 0.0);
    context->DrawPixelRectAroundDataCenter(VxPoint3d<double>(GetDrawX(), 0.5, 0.0), 3);
    glPopAttrib();
    glPopName();
}

// --- VxSegmentMoveHandle -----------------------------------------------------------------

VxSegmentMoveHandle::VxSegmentMoveHandle(VxSegment* segment) : VxSegmentHandle(segment) {}

double VxSegmentMoveHandle::GetDataPos()
{
    const VxSegment* segment = GetSegment();
    return segment ? segment->GetStartFrame() : 0.0;
}

void VxSegmentMoveHandle::MoveDataPos(double x)
{
    if (VxSegmentSelection* selection = GetSelection()) {
        // One delta for both ends keeps the bar's length: start 10 and x 13 shift each end by 3.
        const double delta = x - GetDataPos();
        selection->MoveSegments(delta, delta);
    }
}

// Horizontally this matches GetDrawX of the two end handles; vertically the row runs from 0 to 1,
// so an inset height of 0.2 gives 0.2 to 0.8.
VxRect<double> VxSegmentMoveHandle::GetDrawRect() const
{
    VxRect<double> r;
    const VxSegment* segment = GetSegment();
    if (!segment)
        return r;
    double start = 0.0;
    double end = 0.0;
    GetTrackMovement(start, end);
    r.left = segment->GetStartFrame() + m_inset.width + start;
    r.top = m_inset.height;
    r.right = VxSegmentSelection::GetShownEndFrame(segment) + 1.0 - m_inset.width + end;
    r.bottom = 1.0 - m_inset.height;
    return r;
}

void VxSegmentMoveHandle::Draw(VxOpenGLContext* context, int)
{
    if (!m_active || !context)
        return;
    GLint mode = GL_RENDER;
    glGetIntegerv(GL_RENDER_MODE, &mode);
    if (mode != GL_SELECT)
        return;
    glPushAttrib(GL_LINE_BIT | GL_POLYGON_BIT);
    glLineWidth(1.0f);
    glPushName(static_cast<GLuint>(GetGraphicalObjectID()));
    glColor3d(0.0, 0.0, 0.0);
    // Selection mode is certain here, so this yields GL_FILL and the whole inside of the bar can
    // be hit.
    glPolygonMode(GL_FRONT_AND_BACK, PickablePolygonMode());
    context->DrawRoundedRect(GetDrawRect(), m_cornerSize, 5);
    glPopName();
    glPopAttrib();
}

/*
 * Follows a mouse drag from press to end and reports it to a trackable object, with flags deciding
 * what ends the drag and what happens outside two rectangles. The steps come from a queued script
 * if there is one, otherwise from a live mouse session. The queue is shared by all trackers, and
 * each track takes one script from its front. Track reports the press, loops over the steps and
 * then makes a closing call.
 */
#include "ui/MouseTrackerMac.h"

#include "foundation/MacCommandManager.h"
#include "platform/widgets/VxInput.h"

#include <deque>
#include <memory>
#include <optional>
#include <utility>

using VxWidgets::MouseTrackingStep;

namespace {

// Built at first use, so it is ready whatever the order in which other statics are set up.
std::deque<std::vector<MouseTrackingStep>>& Scripts()
{
    static std::deque<std::vector<MouseTrackingStep>> s_scripts;
    return s_scripts;
}

// Auto-save and the other work that waits for modal loops also waits for the end of a stroke.
class DragModalState : public MacCommandManager
{
public:
    DragModalState() { AddHandlerToModalList(); }
    // Tied to scope, so an early return or an exception in Track also takes the handler off the
    // list.
    ~DragModalState() override { RemoveHandlerFromModalList(); }
};

// The steps of one track: from its script, or from the mouse.
class StepSource
{
public:
    explicit StepSource(VxWidgets::WindowRef port)
    {
        // A script leaves the queue as it is taken, so it serves one track. An empty script still
        // counts as one and keeps the mouse session from being opened.
        if (!Scripts().empty()) {
            m_script = std::move(Scripts().front());
            Scripts().pop_front();
        } else {
            m_session.emplace(port);
        }
    }
    MouseTrackingStep Next()
    {
        if (m_session)
            return m_session->Next();
        // Past its last step a script gives default-made steps for as long as it is asked; it does
        // not fall back on the mouse.
        if (m_next >= m_script.size())
            return MouseTrackingStep();
        return m_script[m_next++];
    }

private:
    std::vector<MouseTrackingStep> m_script;
    size_t m_next = 0;
    // Set only for a live track; Next tells the two sources apart by its presence.
    std::optional<VxWidgets::MouseTrackingSession> m_session;
};

// The left and top edges belong to the rectangle, the right and bottom ones do not: from 0 to 10,
// x = 9 is inside and x = 10 is outside.
bool Inside(const VxPoint<long>& p, const VxRect<long>& r)
{
    return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom;
}

} // namespace

MouseTrackerMac::MouseTrackerMac(VxWidgets::WindowRef port, const VxRect<long>* bounds,
                                 const VxRect<long>* limit, MouseTrackable* trackable,
                                 const VxPoint<long>* origin, void* userData)
    : MouseTracker(bounds, limit, trackable, origin, userData), m_port(port)
{}

void MouseTrackerMac::ScriptNextTrack(std::vector<MouseTrackingStep> steps)
{
    Scripts().push_back(std::move(steps));
}

void MouseTrackerMac::ClearScripts()
{
    Scripts().clear();
}

bool MouseTrackerMac::HasScripts()
{
    return !Scripts().empty();
}

// Null reads the keys as they are now; a pointer gives the state recorded with a step, which may
// have changed since.
MouseTracker::TrackKeysDownInfo MouseTrackerMac::BuildTrackKeysDownInfo(const uint32_t* modifiers)
{
    const uint32_t bits = modifiers ? *modifiers : VxWidgets::GetCurrentModifiers();
    TrackKeysDownInfo keys;
    keys.shiftKeyDown = (bits & VxWidgets::kShiftKey) != 0;
    keys.secondKeyDown = (bits & (1u << 3)) != 0;
    keys.controlKeyDown = (bits & VxWidgets::kControlKey) != 0;
    return keys;
}

// Null arguments fall back on the tracker's own members. The start point is changed for the caller
// too: with origin (10, 20), (110, 70) becomes (100, 50).
long MouseTrackerMac::Track(VxPoint<long>* startPoint, uint32_t flags, const VxRect<long>* bounds,
                            const VxRect<long>* limit, MouseTrackable* trackable, void* userData)
{
    startPoint->x -= m_origin.x;
    startPoint->y -= m_origin.y;
    if (!trackable)
        trackable = m_trackable;
    if (!userData)
        userData = m_userData;
    if (!bounds)
        bounds = m_bounds;
    if (!limit)
        limit = m_limit;

    // All three start equal, so the first move reported has the press as its previous point.
    m_startPoint = m_currentPoint = m_previousPoint = *startPoint;
    TrackKeysDownInfo keys = BuildTrackKeysDownInfo(nullptr);
    std::unique_ptr<TrackCallBackInfo> info;
    if (trackable)
        info.reset(BuildTrackCallBackInfoArr(trackable, userData));

    // The steps are the drag's from the press on: a script meant for this track is taken
    // even when the press ends it.
    DragModalState modal;
    StepSource source(m_port);
    // A refused press returns at once, without the kTrackEnd call that follows an end inside the
    // loop.
    if (trackable &&
        !trackable->TrackedMouseMoved(m_startPoint, kTrackPress, this, info.get(), keys))
        return kTrackResultStopped;

    long result = kTrackResultFailed;
    VxPoint<long> location;
    for (;;) {
        const MouseTrackingStep step = source.Next();
        location = VxPoint<long>(step.location.x, step.location.y);
        VxPoint<long> reported;
        bool report = false;
        MouseTrackingOperation operation = kTrackMove;
        bool ended = false;
        switch (step.result) {
        case VxWidgets::kMouseTrackingMouseUp:
            // Ending on release wins over ignoring it. With neither flag the release is reported
            // and the drag goes on; it uses the last reported point, which already has the origin
            // taken off.
            if (flags & kTrackEndOnRelease) {
                result = kTrackResultReleased;
                ended = true;
            } else if (!(flags & kTrackIgnoreRelease)) {
                report = true;
                operation = kTrackRelease;
                reported = m_currentPoint;
            }
            break;
        case VxWidgets::kMouseTrackingMouseDown:
            if (flags & kTrackEndOnNextClick) {
                result = kTrackResultNextClick;
                ended = true;
            } else if (!(flags & kTrackIgnoreNextClick)) {
                report = true;
                operation = kTrackNextClick;
                reported = m_currentPoint;
            }
            break;
        case VxWidgets::kMouseTrackingUserCancelled:
            result = kTrackResultCancelled;
            ended = true;
            break;
        case VxWidgets::kMouseTrackingMouseMoved:
        case VxWidgets::kMouseTrackingMouseDragged: {
            // Rectangles are in window coordinates; the origin comes off what is reported.
            bool clampedToBounds = false;
            report = true;
            if (bounds && !Inside(location, *bounds)) {
                // Clamping moves the real pointer as well as the point, and skips the outside
                // tests below.
                if (flags & kTrackClampToBounds) {
                    MovePointToRect(location, *bounds);
                    MoveMousePointer(location.x, location.y);
                    clampedToBounds = true;
                }
            }
            // The limit matters only for a point outside the bounds. With bounds 0 to 100 and
            // limit 0 to 200, x = 150 is judged by the bounds flags alone, while x = 250 meets the
            // limit flags first and then, if still to be reported, the bounds flags. With no
            // matching flag the point is reported as it is.
            if (bounds && !clampedToBounds && !Inside(location, *bounds)) {
                if (limit && !Inside(location, *limit)) {
                    if (flags & kTrackClampToLimit) {
                        MovePointToRect(location, *limit);
                        MoveMousePointer(location.x, location.y);
                    } else if (flags & kTrackEndOutsideLimit) {
                        result = kTrackResultOutsideLimit;
                        ended = true;
                    } else if (flags & kTrackIgnoreOutsideLimit) {
                        report = false;
                    }
                }
                if (!ended && report) {
                    if (flags & kTrackEndOutsideBounds) {
                        result = kTrackResultOutsideBounds;
                        ended = true;
                    } else if (flags & kTrackIgnoreOutsideBounds) {
                        report = false;
                    }
                }
                if (ended)
                    report = false;
            }
            reported = VxPoint<long>(location.x - m_origin.x, location.y - m_origin.y);
            break;
        }
        case VxWidgets::kMouseTrackingFailed:
            result = kTrackResultFailed;
            ended = true;
            break;
        default:
            // Modifier keys, entering and leaving: the new state comes with the next move.
            break;
        }
        if (ended)
            break;
        // An ignored step leaves the stored points alone, so the next report has the last reported
        // point as its previous one.
        if (!report)
            continue;
        m_previousPoint = m_currentPoint;
        m_currentPoint = reported;
        keys = BuildTrackKeysDownInfo(&step.modifiers);
        if (trackable &&
            !trackable->TrackedMouseMoved(reported, operation, this, info.get(), keys)) {
            // The refused point is already stored as the current one, so the closing call repeats
            // it.
            result = kTrackResultStopped;
            break;
        }
    }

    // A failed step (the window went away) has no location: the drag ends where it was last.
    const VxPoint<long> final =
        result == kTrackResultStopped || result == kTrackResultFailed
            ? m_currentPoint
            : VxPoint<long>(location.x - m_origin.x, location.y - m_origin.y);
    // With origin (10, 20), a release at (60, 90) ends the drag at (50, 70).
    m_previousPoint = m_currentPoint;
    m_currentPoint = final;
    keys = BuildTrackKeysDownInfo(nullptr);
    // This call also comes after a cancel and does not carry the reason, which is only in the
    // result of Track. Its answer is ignored, as the drag is already over.
    if (trackable)
        trackable->TrackedMouseMoved(final, kTrackEnd, this, info.get(), keys);
    return result;
}

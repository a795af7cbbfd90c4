#pragma once

// Synchronous mouse-drag tracking: the interface of whatever follows a drag, and the
// platform-neutral part of the tracker that reports the drag to it. The platform tracker
// lives with the user interface; tests drive trackables through their own tracker.

#include "foundation/VxGeometry.h"

#include <cstdint>

class MouseTrackable;

class MouseTracker
{
public:
    // The phase of one report of a drag.
    enum MouseTrackingOperation : int32_t
    {
        kTrackPress = 0,
        kTrackEnd = 1,
        kTrackTimedOut = 2,
        kTrackMove = 3,
        kTrackNextClick = 4,
        kTrackRelease = 5
    };

    enum MouseTrackingFlags : uint32_t
    {
        kTrackClampToBounds = 0x001,
        kTrackClampToLimit = 0x002,
        kTrackIgnoreOutsideBounds = 0x004,
        kTrackEndOutsideBounds = 0x008,
        kTrackIgnoreOutsideLimit = 0x010,
        kTrackEndOutsideLimit = 0x020,
        kTrackIgnoreNextClick = 0x040,
        kTrackEndOnNextClick = 0x080,
        kTrackIgnoreRelease = 0x200,
        kTrackEndOnRelease = 0x400
    };

    enum TrackResult : long
    {
        kTrackResultFailed = 0,
        kTrackResultReleased = 1,
        kTrackResultNextClick = 2,
        kTrackResultOutsideBounds = 3,
        kTrackResultOutsideLimit = 4,
        kTrackResultStopped = 5,
        kTrackResultCancelled = 6
    };

    struct TrackKeysDownInfo
    {
        bool shiftKeyDown = false;
        bool secondKeyDown = false; // no modifier key sets it
        bool controlKeyDown = false;
    };

    // The user data of the run first; the two words after it are zero.
    struct TrackCallBackInfo
    {
        void* userData = nullptr;
        void* reserved1 = nullptr;
        void* reserved2 = nullptr;
    };

    // The rectangles are copied (null: none); origin null means (0, 0).
    MouseTracker(const VxRect<long>* bounds, const VxRect<long>* limit, MouseTrackable* trackable,
                 const VxPoint<long>* origin, void* userData);
    virtual ~MouseTracker();
    MouseTracker(const MouseTracker&) = delete;
    MouseTracker& operator=(const MouseTracker&) = delete;

    // Runs one drag. startPoint arrives window-local and is turned in place into a point
    // relative to the origin. Null arguments mean the constructor's.
    virtual long Track(VxPoint<long>* startPoint, uint32_t flags, const VxRect<long>* bounds,
                       const VxRect<long>* limit, MouseTrackable* trackable, void* userData) = 0;
    // modifiers may be null; the base reports no key down.
    virtual TrackKeysDownInfo BuildTrackKeysDownInfo(const uint32_t* modifiers);

    static void MovePointToRect(VxPoint<long>& point, const VxRect<long>& rect);
    // Called after each clamp; the on-screen pointer is left where it is.
    static void MoveMousePointer(long x, long y);
    // A new record for one run; the caller deletes it when the run ends.
    static TrackCallBackInfo* BuildTrackCallBackInfoArr(MouseTrackable* trackable, void* userData);

    const VxPoint<long>& GetStartPoint() const { return m_startPoint; }
    const VxPoint<long>& GetCurrentPoint() const { return m_currentPoint; }
    const VxPoint<long>& GetPreviousPoint() const { return m_previousPoint; }
    const VxPoint<long>& GetOrigin() const { return m_origin; }
    MouseTrackable* GetTrackable() const { return m_trackable; }
    void* GetUserData() const { return m_userData; }

protected:
    VxRect<long>* m_bounds = nullptr;
    VxRect<long>* m_limit = nullptr;
    VxPoint<long> m_startPoint;
    VxPoint<long> m_currentPoint;
    VxPoint<long> m_previousPoint;
    MouseTrackable* m_trackable = nullptr;
    void* m_userData = nullptr;
    VxPoint<long> m_origin;
};

// Anything that follows a drag: a tool, a handle, a key point, a window part.
class MouseTrackable
{
public:
    MouseTrackable() = default;
    MouseTrackable(const MouseTrackable&) = default;
    MouseTrackable& operator=(const MouseTrackable&) = default;
    virtual ~MouseTrackable();

    // One report of the drag; false ends tracking. The point is relative to the tracker's
    // origin; info carries the run's user data first.
    virtual bool TrackedMouseMoved(VxPoint<long> point,
                                   MouseTracker::MouseTrackingOperation operation,
                                   MouseTracker* tracker, MouseTracker::TrackCallBackInfo* info,
                                   MouseTracker::TrackKeysDownInfo keys) = 0;
};

/*
 * Holds the platform-neutral state of a drag: copies of the two rectangles, the trackable, the
 * user data and the origin. A derived tracker supplies Track and uses the helpers here.
 */
#include "foundation/MouseTracker.h"

#include <algorithm>

MouseTrackable::~MouseTrackable() = default;

MouseTracker::MouseTracker(const VxRect<long>* bounds, const VxRect<long>* limit,
                           MouseTrackable* trackable, const VxPoint<long>* origin, void* userData)
    : m_bounds(bounds ? new VxRect<long>(*bounds) : nullptr),
      m_limit(limit ? new VxRect<long>(*limit) : nullptr),
      m_trackable(trackable),
      m_userData(userData),
      m_origin(origin ? *origin : VxPoint<long>())
{}

MouseTracker::~MouseTracker()
{
    // Either pointer may be null, which delete accepts.
    delete m_bounds;
    delete m_limit;
}

MouseTracker::TrackKeysDownInfo MouseTracker::BuildTrackKeysDownInfo(const uint32_t*)
{
    return TrackKeysDownInfo();
}

// Both edges count as inside: with left 0 and right 100, x 130 becomes 100 and x 100 stays. If
// right lies below left, left wins.
void MouseTracker::MovePointToRect(VxPoint<long>& point, const VxRect<long>& rect)
{
    point.x = std::max(rect.left, std::min(point.x, rect.right));
    point.y = std::max(rect.top, std::min(point.y, rect.bottom));
}

void MouseTracker::MoveMousePointer(long, long) {}

MouseTracker::TrackCallBackInfo* MouseTracker::BuildTrackCallBackInfoArr(MouseTrackable*,
                                                                         void* userData)
{
    auto* info = new TrackCallBackInfo();
    info->userData = userData;
    return info;
}

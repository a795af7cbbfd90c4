#pragma once
// The tracker every dragging tool uses: it follows one drag inside the click handler, reporting
// each step to a trackable, until the drag ends by the rules of the run's flags. Meanwhile the
// drag counts as a modal loop and other user input waits.
//
// A drag may also be scripted: a track that starts while a script is queued reads its steps from
// the script instead of the mouse, with no nested loop. Tests and scripted runs of the
// application drive drags that way.

#include "foundation/MouseTracker.h"
#include "platform/widgets/VxMouseTracking.h"
#include "platform/widgets/VxWindows.h"

#include <vector>

class MouseTrackerMac : public MouseTracker
{
public:
    // port: the window in whose content the locations are measured.
    MouseTrackerMac(VxWidgets::WindowRef port, const VxRect<long>* bounds,
                    const VxRect<long>* limit, MouseTrackable* trackable,
                    const VxPoint<long>* origin, void* userData);

    long Track(VxPoint<long>* startPoint, uint32_t flags, const VxRect<long>* bounds,
               const VxRect<long>* limit, MouseTrackable* trackable, void* userData) override;
    // Our modifier bits; null: the keys down now.
    TrackKeysDownInfo BuildTrackKeysDownInfo(const uint32_t* modifiers) override;

    // Queues the steps of one later track; tracks take the queued scripts in order. A script
    // that runs out ends its track as a failure.
    static void ScriptNextTrack(std::vector<VxWidgets::MouseTrackingStep> steps);
    static void ClearScripts();
    static bool HasScripts();

private:
    VxWidgets::WindowRef m_port;
};

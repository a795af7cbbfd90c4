#pragma once
// The payload of a timeline row dragged inside the program: the process that started the drag
// and the dragged object's run-time id, under a private MIME type. A drop is taken only when
// it comes from this process's own timeline list and the id names a top-level layer of the
// document shown; anything else (another program, another list, a stale or forged id) is
// refused rather than trusted.

#include <cstdint>
#include <optional>

class LenticularImage;
class QMimeData;
class VxLayer;

namespace TimelineDrag {

inline constexpr const char* kMimeType = "application/x-vx-timeline-row";

// A new payload for the layer (the caller owns it); null when the layer has no run-time id.
QMimeData* MakeMimeData(const VxLayer* layer);

// The dragged layer, when the payload is this process's and names a top-level layer of
// document; fromThisList tells whether the drag started in the list it is dropped on.
VxLayer* ResolveDrop(const QMimeData* data, bool fromThisList, const LenticularImage* document);

} // namespace TimelineDrag

#pragma once
// The payload of a timeline row dragged inside the program: the process that started the drag
// and the dragged object's run-time id, under a private MIME type. A drop is taken only when
// it comes from this process's own timeline list and the id names a top-level layer of the
// document shown; anything else (another program, another list, a stale or forged id) is
// refused rather than trusted.

#include <cstdint>
#include <vector>

class LenticularImage;
class VxLayer;

namespace TimelineDrag {

inline constexpr const char* kMimeType = "application/x-vx-timeline-row";

// The bytes carried under kMimeType: the process id as a big-endian 64-bit integer, then the
// object's id as a big-endian 32-bit integer.
using Payload = std::vector<uint8_t>;

// A new payload for the layer; empty when the layer has no run-time id.
Payload MakePayload(const VxLayer* layer);

// The dragged layer, when the payload is this process's and names a top-level layer of
// document; null payload: the drag carries nothing under kMimeType. fromThisList tells whether
// the drag started in the list it is dropped on.
VxLayer* ResolveDrop(const Payload* payload, bool fromThisList, const LenticularImage* document);

} // namespace TimelineDrag

/*
 * Turns a dragged layer into twelve bytes and the bytes back into a layer. MakePayload writes the
 * process id and then the object id, and ResolveDrop reads them at the same offsets, so the two
 * must change together. The layer is looked up by its id at the drop, and its address is never
 * carried.
 */
#include "app/TimelineDrag.h"

#include "document/LenticularImage.h"
#include "document/VxLayer.h"

#include <unistd.h>

namespace TimelineDrag {

namespace {

constexpr size_t kPidBytes = 8;
constexpr size_t kIdBytes = 4;

void PutBigEndian(Payload& out, uint64_t value, size_t bytes)
{
    // Most significant byte first: 258 in four bytes goes out as 0, 0, 1, 2.
    for (size_t i = bytes; i-- > 0;)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t GetBigEndian(const uint8_t* in, size_t bytes)
{
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i)
        value = (value << 8) | in[i];
    return value;
}

} // namespace

Payload MakePayload(const VxLayer* layer)
{
    const int32_t id = layer ? layer->GetGraphicalObjectID() : -1;
    if (id < 0)
        return {};
    Payload bytes;
    PutBigEndian(bytes, static_cast<uint64_t>(static_cast<int64_t>(getpid())), kPidBytes);
    PutBigEndian(bytes, static_cast<uint32_t>(id), kIdBytes);
    return bytes;
}

VxLayer* ResolveDrop(const Payload* payload, bool fromThisList, const LenticularImage* document)
{
    // A short or padded payload is not one this program made.
    if (!payload || !fromThisList || !document || payload->size() != kPidBytes + kIdBytes)
        return nullptr;
    const auto pid = static_cast<int64_t>(GetBigEndian(payload->data(), kPidBytes));
    const auto id = static_cast<int32_t>(
        static_cast<uint32_t>(GetBigEndian(payload->data() + kPidBytes, kIdBytes)));
    if (pid != static_cast<int64_t>(getpid()))
        return nullptr;
    // The cast drops ids of objects that are not layers, and the container test drops layers
    // nested below the top level.
    auto* layer = dynamic_cast<VxLayer*>(GraphicalObject::GetGraphicalObjectByID(id));
    if (!layer || layer->GetContainer() != static_cast<const GraphicalObject*>(document))
        return nullptr;
    return layer;
}

} // namespace TimelineDrag

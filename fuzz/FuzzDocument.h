#pragma once

// The object the XML target reads: a list of objects of any stored class, so one document
// reaches every registered class's reading code.

#include "serialization/Converters.h"
#include "serialization/SerializationStream.h"

#include <vector>

struct VxFuzzDocument : VxSerialization::Serializable
{
    VxFuzzDocument() = default;
    VxFuzzDocument(const VxFuzzDocument&) = delete;
    VxFuzzDocument& operator=(const VxFuzzDocument&) = delete;
    ~VxFuzzDocument() override
    {
        for (VxSerialization::Serializable* item : items)
            delete item;
    }

    int Serialize(VxSerialization::SerializationStream& stream, int, void* context) override
    {
        using Items = std::vector<VxSerialization::Serializable*>;
        VxSerialization::ContainerConverter<
            Items, VxSerialization::PointerConverter<VxSerialization::Serializable*>>
            converter(&items);
        stream.Serialize(converter, "items", context);
        return 0;
    }

    std::vector<VxSerialization::Serializable*> items;
};

#pragma once

// Stored form of the colour value: three fractions "RedPct", "GreenPct", "BluePct", each
// optional with -1 as default. A fraction outside 0..1, or a missing one, makes its channel 0
// and clears the valid flag; the other channels read normally.
//
// The colour value itself lives below this layer, so two stand-ins carry it: the converter
// for a colour field, and SerializableRGBColor for the registry's "VxRGBColor" (what the
// registry creates and what a colour embedded in an object reads as). Both write the same
// element: class "VxRGBColor" with the registered versions.

#include "foundation/VxRGBColor.h"
#include "serialization/Converters.h"

namespace VxSerialization {

// Reads or writes the three fractions of color.
void SerializeRGBColor(SerializationStream& stream, VxRGBColor& color);

class SerializableRGBColor : public VxRGBColor, public Serializable
{
public:
    SerializableRGBColor() = default;
    explicit SerializableRGBColor(const VxRGBColor& color) : VxRGBColor(color) {}

    int Serialize(SerializationStream& stream, int version, void* context) override;
};

} // namespace VxSerialization

class VxRGBColorConverter : public VxSerialization::StructConverter
{
public:
    explicit VxRGBColorConverter(VxRGBColor* value) : m_value(value) {}

    int SerializeStruct(VxSerialization::SerializationStream& stream, const char* key, int version,
                        void* context, long occurrence) override;
    // The element names the colour's registered class, not the converter.
    std::string GetPortableName() const override;

    VxRGBColor* m_value;
};

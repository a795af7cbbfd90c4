#include "serialization/VxRGBColorSerialization.h"

namespace VxSerialization {

void SerializeRGBColor(SerializationStream& stream, VxRGBColor& color)
{
    static constexpr struct
    {
        VxRGBColor::Channel channel;
        const char* key;
    } s_channels[] = {
        {VxRGBColor::kRed, "RedPct"},
        {VxRGBColor::kGreen, "GreenPct"},
        {VxRGBColor::kBlue, "BluePct"},
    };
    for (const auto& entry : s_channels) {
        double fraction = color.GetFraction(entry.channel);
        stream.Serialize(fraction, entry.key, -1.0, true);
        // Writing must leave the channel alone; reading rounds to the nearest channel value
        // so a colour survives any number of saves.
        if (stream.IsReading())
            color.SetFraction(entry.channel, fraction);
    }
}

int SerializableRGBColor::Serialize(SerializationStream& stream, int, void*)
{
    SerializeRGBColor(stream, *this);
    return 0;
}

} // namespace VxSerialization

int VxRGBColorConverter::SerializeStruct(VxSerialization::SerializationStream& stream, const char*,
                                         int, void*, long)
{
    VxSerialization::SerializeRGBColor(stream, *m_value);
    return 0;
}

std::string VxRGBColorConverter::GetPortableName() const
{
    return "VxRGBColor";
}

/*
 * Reads a print record field by field, choosing the form of the lens by the record's own version
 * and the form of the colour model by the version of the whole document. Objects absent from the
 * record keep their initial values, while other read errors reach the caller.
 */
#include "document/OutputSettings.h"

#include "serialization/GeometryConverters.h"

namespace {

// Old records leave out whole objects; the field then keeps its initial value.
template <typename Read>
void ReadOptional(Read read)
{
    try {
        read();
    } catch (const VxSerialization::SerializeErr& e) {
        // Only absence is forgiven; a damaged or unreadable object must still stop the load.
        if (e.GetStatus() != VxSerialization::SER_MISSING)
            throw;
    }
}

void SerializeOptional(VxSerialization::SerializationStream& stream,
                       VxSerialization::Serializable& object, const char* key, void* context)
{
    ReadOptional([&] { stream.Serialize(object, key, context, 0); });
}

} // namespace

OutputSettings::OutputSettings() = default;

OutputSettings::~OutputSettings() = default;

LensTypeEnum OutputSettings::LensForStoredNumber(int version, int number)
{
    // From version 6 on the numbers are already today's, so they pass through unchanged.
    if (version >= 6)
        return static_cast<LensTypeEnum>(number);
    if (version >= 3) {
        // The third table dropped lens 2 (15 lpi) and lens 4 (20 lpi 3D) of today's table.
        static const int s_fromThirdTable[] = {0, 1, 3, 5, 6, 7, 8, 9, 10, 11};
        // Guards the table index: entry 0 is just padding that lets stored numbers index directly.
        // Stored 3 becomes 5 and stored 9 becomes 11.
        if (number < 1 || number > 9)
            return kUnknownLensType;
        return static_cast<LensTypeEnum>(s_fromThirdTable[number]);
    }
    // The first table lacked today's lens 7 (60 lpi 3D).
    if (number <= 6)
        return static_cast<LensTypeEnum>(number);
    // Skips the lens missing from that table, so stored 7 becomes 8 while 6 stays 6.
    return static_cast<LensTypeEnum>(number + 1);
}

int OutputSettings::Serialize(VxSerialization::SerializationStream& stream, int version,
                              void* context)
{
    VxSizeConverter<double> size(&m_size);
    ReadOptional([&] { stream.Serialize(size, "size", context); });
    stream.Serialize(m_lpi, "lpi", m_lpi, true);
    stream.Serialize(m_dpi, "dpi", m_dpi, true);

    if (version >= 10) {
        SerializeOptional(stream, m_lensType, "lensType", context);
    } else {
        // An absent number stays distinct from the table's entries: versions 3 to 5 turn -1 into
        // the unknown lens.
        int number = -1;
        stream.Serialize(number, "lensType", -1, true);
        m_lensType = LensType(LensForStoredNumber(version, number));
    }

    // Documents of roots before 1.0.0.0 stored the model as a number.
    if (stream.IsReading() && (static_cast<uint32_t>(stream.GetDocVersion()) >> 24) == 0) {
        // The top byte of the document version is its major number, so 0 there marks the older
        // form.
        int old = 1;
        stream.Serialize(old, "model", 1, true);
        m_model = ImageModel(static_cast<OldImageModel>(old));
    } else {
        SerializeOptional(stream, m_model, "model", context);
    }

    stream.Serialize(m_bleed, "bleed", 0.0, true);
    if (version >= 4) {
        stream.Serialize(m_rotation, "rotation", m_rotation, true);
        stream.Serialize(m_rotateClockwise, "rotateClockwise", m_rotateClockwise, true);
    }
    if (version >= 5) {
        int printer = m_printerType;
        stream.Serialize(printer, "printerType", printer, true);
        m_printerType = printer;
    }
    return 0;
}

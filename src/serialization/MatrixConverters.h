#pragma once

// Stored forms of the matrices: the entries row by row under "mdataRC". The bottom row of a
// 4 x 4 matrix is not stored; reading leaves it as it was.

#include "foundation/VxMatrix3x3.h"
#include "foundation/VxMatrix4x4.h"
#include "serialization/Converters.h"

class VxMatrix3x3Converter : public VxSerialization::StructConverter
{
public:
    explicit VxMatrix3x3Converter(VxMatrix3x3* value) : m_value(value) {}

    int SerializeStruct(VxSerialization::SerializationStream& stream, const char* key, int version,
                        void* context, long occurrence) override;

    VxMatrix3x3* m_value;
};

class VxMatrix4x4Converter : public VxSerialization::StructConverter
{
public:
    explicit VxMatrix4x4Converter(VxMatrix4x4* value) : m_value(value) {}

    int SerializeStruct(VxSerialization::SerializationStream& stream, const char* key, int version,
                        void* context, long occurrence) override;

    VxMatrix4x4* m_value;
};

/*
 * Stores matrices entry by entry through one loop shared by both converters. Each entry passes
 * through a local double and is set back only when reading.
 */
#include "serialization/MatrixConverters.h"

namespace {

template <typename Matrix>
void SerializeRows(VxSerialization::SerializationStream& stream, Matrix& matrix, int rows,
                   int columns)
{
    char key[] = "mdata00";
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            // Row 1, column 2 gives "mdata12". Each index has one character, so neither may exceed
            // 9.
            key[5] = static_cast<char>('0' + row);
            key[6] = static_cast<char>('0' + column);
            double value = matrix.Get(row, column);
            stream.Serialize(value, key);
            if (stream.IsReading())
                matrix.Set(row, column, value);
        }
    }
}

} // namespace

int VxMatrix3x3Converter::SerializeStruct(VxSerialization::SerializationStream& stream, const char*,
                                          int, void*, long)
{
    SerializeRows(stream, *m_value, 3, 3);
    // Runs once, after all nine entries have been set.
    if (stream.IsReading())
        m_value->UpdateMatrixData();
    return 0;
}

int VxMatrix4x4Converter::SerializeStruct(VxSerialization::SerializationStream& stream, const char*,
                                          int, void*, long)
{
    SerializeRows(stream, *m_value, 3, 4);
    return 0;
}

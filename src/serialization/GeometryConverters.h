/*
 * Maps rectangles, sizes, 3D points and cubes to named fields, with one converter template for
 * each. A converter borrows a pointer to the caller's value, and SerializeStruct passes the
 * members straight to the stream, so the same lines write the value or fill it in place. The value
 * must not be null and must outlive the converter's use.
 */
#pragma once

// Stored forms of the geometry value types: structures with fixed keys. The right edge of a
// rectangle is "Right", capital R, unlike its sisters; files written with it must keep
// reading.

#include "foundation/VxGeometry.h"
#include "serialization/Converters.h"

template <typename T>
class VxRectConverter : public VxSerialization::StructConverter
{
public:
    explicit VxRectConverter(VxRect<T>* value) : m_value(value) {}

    int SerializeStruct(VxSerialization::SerializationStream& stream, const char*, int, void*,
                        long) override
    {
        // Edges are passed as they are, neither ordered nor checked: left 10 with right 2 is
        // stored in just that way.
        stream.Serialize(m_value->top, "top");
        stream.Serialize(m_value->bottom, "bottom");
        stream.Serialize(m_value->left, "left");
        stream.Serialize(m_value->right, "Right");
        return 0;
    }

    VxRect<T>* m_value;
};

template <typename T>
class VxSizeConverter : public VxSerialization::StructConverter
{
public:
    explicit VxSizeConverter(VxSize<T>* value) : m_value(value) {}

    int SerializeStruct(VxSerialization::SerializationStream& stream, const char*, int, void*,
                        long) override
    {
        stream.Serialize(m_value->width, "width");
        stream.Serialize(m_value->height, "height");
        return 0;
    }

    VxSize<T>* m_value;
};

template <typename T>
class VxPoint3dConverter : public VxSerialization::StructConverter
{
public:
    explicit VxPoint3dConverter(VxPoint3d<T>* value) : m_value(value) {}

    int SerializeStruct(VxSerialization::SerializationStream& stream, const char*, int, void*,
                        long) override
    {
        // If the stream throws between two fields during a read, the earlier ones already hold
        // their new values.
        stream.Serialize(m_value->x, "x");
        stream.Serialize(m_value->y, "y");
        stream.Serialize(m_value->z, "z");
        return 0;
    }

    VxPoint3d<T>* m_value;
};

template <typename T>
class VxCubeConverter : public VxSerialization::StructConverter
{
public:
    explicit VxCubeConverter(VxCube<T>* value) : m_value(value) {}

    int SerializeStruct(VxSerialization::SerializationStream& stream, const char*, int, void*,
                        long) override
    {
        stream.Serialize(m_value->top, "top");
        stream.Serialize(m_value->left, "left");
        stream.Serialize(m_value->back, "back");
        // This key is "right" in lower case, unlike the rectangle's. Both spellings belong to the
        // stored form, so a shared helper must keep them apart.
        stream.Serialize(m_value->right, "right");
        stream.Serialize(m_value->bottom, "bottom");
        stream.Serialize(m_value->front, "front");
        return 0;
    }

    VxCube<T>* m_value;
};

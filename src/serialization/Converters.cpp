/*
 * Sends a field to its read or write half by the stream's mode, and wraps structured values in a
 * versioned element. For a structure, Serialize opens the element, checks the version, lets
 * SerializeStruct handle the sub-fields and closes the element. Versions of structures and
 * base-class parts come from the global object factory, looked up by portable type name.
 */
#include "serialization/Converters.h"

namespace VxSerialization {

Converter::~Converter() = default;

int Converter::Serialize(SerializationStream& stream, const char* key, void* context,
                         long occurrence)
{
    if (stream.IsWriting())
        return Write(stream, key, context);
    return Read(stream, key, context, occurrence);
}

// A converter that overrides one direction only does nothing in the other and still returns 0.
int Converter::Read(SerializationStream&, const char*, void*, long)
{
    return 0;
}

int Converter::Write(SerializationStream&, const char*, void*)
{
    return 0;
}

int StructConverter::Serialize(SerializationStream& stream, const char* key, void* context,
                               long occurrence)
{
    int version = -2;
    int minReadVersion = -2;
    if (stream.IsWriting())
        version = GetCurrentVersions(&minReadVersion);
    const std::string name = GetPortableName();
    // Structures are never referred to; the id only keeps the element form of objects.
    const unsigned long id = stream.IsWriting() ? stream.NextObjectId() : 0;
    stream.BeginObject(key, name.c_str(), id, "object", &version, &minReadVersion, occurrence);
    int result = 0;
    try {
        // An unregistered converter passes, as -2 < -2 is false; a minimum of 3 against a current
        // version of 2 throws. Thrown inside the try, so the element still gets closed.
        if (stream.IsReading() && GetCurrentVersions(nullptr) < minReadVersion)
            throw SerializeErr(SER_CLASS_TOO_OLD);
        result = SerializeStruct(stream, key, version, context, occurrence);
    } catch (...) {
        // A caller that catches a failed read must not go on inside this element.
        if (stream.IsReading())
            stream.EndObject(key);
        throw;
    }
    stream.EndObject(key);
    return result;
}

int StructConverter::SerializeStruct(SerializationStream& stream, const char* key, int,
                                     void* context, long occurrence)
{
    if (stream.IsWriting())
        return Write(stream, key, context);
    return Read(stream, key, context, occurrence);
}

int StructConverter::GetCurrentVersions(int* minReadVersion) const
{
    const ObjectFactory& factory = ObjectFactory::GetGlobalObjectFactory();
    const std::string name = GetPortableName();
    if (minReadVersion)
        *minReadVersion = factory.GetClassMinReadVersion(name.c_str());
    return factory.GetCurrentClassVersion(name.c_str());
}

std::string StructConverter::GetPortableName() const
{
    // The dynamic type, so a subclass gets its own name without an override.
    return PortableTypeName(typeid(*this));
}

DerivationConverter::~DerivationConverter() = default;

int DerivationConverter::GetBaseClassVersions(int* minReadVersion) const
{
    const ObjectFactory& factory = ObjectFactory::GetGlobalObjectFactory();
    const std::string name = GetBaseClassName();
    if (minReadVersion)
        *minReadVersion = factory.GetClassMinReadVersion(name.c_str());
    return factory.GetCurrentClassVersion(name.c_str());
}

} // namespace VxSerialization

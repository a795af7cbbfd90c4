/*
 * Registers the color class under its stored name, then the settings classes, so the factory can
 * create them.
 */
#include "serialization/Features.h"
#include "serialization/ObjectFactory.h"
#include "serialization/VxRGBColorSerialization.h"

namespace VxSerialization {

void RegisterSerializationClasses(ObjectFactory& factory)
{
    factory.RegisterClass<SerializableRGBColor>("VxRGBColor", 1, 1);
    RegisterSettingsClasses(factory);
}

} // namespace VxSerialization

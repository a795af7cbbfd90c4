#pragma once

#include "serialization/ObjectFactory.h"

// Registers the stored classes of the image layer (called from main and from the tests after
// RegisterSerializationClasses).
void RegisterImageClasses(VxSerialization::ObjectFactory& factory =
                              VxSerialization::ObjectFactory::GetGlobalObjectFactory());

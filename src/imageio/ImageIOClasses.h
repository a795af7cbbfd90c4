#pragma once

#include "serialization/ObjectFactory.h"

// Registers the stored classes of the image-file layer (called from main and from the tests
// after the lower layers' registrations).
void RegisterImageIOClasses(VxSerialization::ObjectFactory& factory =
                                VxSerialization::ObjectFactory::GetGlobalObjectFactory());

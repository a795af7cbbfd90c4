#pragma once

#include "serialization/ObjectFactory.h"

// Registers the stored classes of the document layer (see RegisterSerializationClasses).
void RegisterDocumentClasses(VxSerialization::ObjectFactory& factory =
                                 VxSerialization::ObjectFactory::GetGlobalObjectFactory());

/*
 * Gives the document its default lifetime and a Serialize that transfers nothing.
 */
#include "document/VxDocument.h"

VxDocument::VxDocument() = default;

VxDocument::~VxDocument() = default;

int VxDocument::Serialize(VxSerialization::SerializationStream&, int, void*)
{
    return 0;
}

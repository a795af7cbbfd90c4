/*
 * Makes ImageModel known to the object factory under its stored name.
 */
#include "image/ImageClasses.h"

#include "image/ImageModel.h"

void RegisterImageClasses(VxSerialization::ObjectFactory& factory)
{
    factory.RegisterClass<ImageModel>("ImageModel", 1, 1);
}

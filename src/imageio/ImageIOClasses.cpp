/*
 * Registers three file-pointer classes for images with an object factory, giving each the name
 * string it is registered under and a pair of numbers.
 */
#include "imageio/ImageIOClasses.h"

#include "imageio/VxImageFilePtr.h"

void RegisterImageIOClasses(VxSerialization::ObjectFactory& factory)
{
    using namespace VxSerialization;
    factory.RegisterClass<VxImageFilePtr>("VxSerialization::VxImageFilePtr", 5, 4);
    factory.RegisterClass<VxFilePtr<VxImage>>("VxSerialization::VxFilePtr<VxImage>", 1, 1);
    factory.RegisterClass<VxBaseImageFilePtr<VxBaseImage<IntensityPix<float>>>>(
        "VxSerialization::VxBaseImageFilePtr<VxBaseImage<IntensityPix<float> > >", 1, 1);
}

/*
 * Registers the depth classes with the serialization factory and hands the document code two
 * callbacks, one that makes an empty layer and one that fills it with images.
 */
#include "depth/GraphicalObject2DTo3D.h"
#include "document/LenticularImage.h"

void RegisterDepthClasses(VxSerialization::ObjectFactory& factory)
{
    RegisterDepthObjectClasses(factory);
    factory.RegisterClass<GraphicalObject2DTo3D>("GraphicalObject2DTo3D",
                                                 GraphicalObject2DTo3D::kCurrentVersion,
                                                 GraphicalObject2DTo3D::kMinReadableVersion);
    // The document makes its 2D-to-3D layers only through these, so it never names the class.
    LenticularImage::InstallDepthLayerFactory(
        {[] { return static_cast<GraphicalObject*>(new GraphicalObject2DTo3D()); },
         [](GraphicalObject* object, const std::vector<VxImage*>& images,
            const std::vector<VxRect<long>>& rects, const VxSize<double>& resolution,
            const tstring& name) {
             // The callback receives only the base type, so a null object or one of another class
             // throws here before any image is set.
             auto* layer = dynamic_cast<GraphicalObject2DTo3D*>(object);
             if (!layer)
                 throw ErrorException(VX_LOC, LOGICAL_ERROR);
             layer->SetImages(images, rects, resolution, name);
         }});
}

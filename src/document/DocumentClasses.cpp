#include "document/DocumentClasses.h"

#include "document/ContainerOfGraphicalObjects.h"
#include "document/GraphicalObject.h"
#include "document/VxEffect.h"
#include "document/VxLayer.h"
#include "document/VxSegment.h"
#include "document/VxSelection.h"

void RegisterDocumentClasses(VxSerialization::ObjectFactory& factory)
{
    factory.RegisterAbstractClass<ContainerOfGraphicalObjects>("ContainerOfGraphicalObjects", 1, 1);
    factory.RegisterAbstractClass<GraphicalObject>("GraphicalObject", 1, 1);
    factory.RegisterAbstractClass<VxSelectionOwner>("VxSelectionOwner", 1, 1);
    factory.RegisterClass<VxLayer>("VxLayer", 2, 1);
    factory.RegisterClass<VxSegment>("VxSegment", 1, 1);
    factory.RegisterClass<VxSegmentCollection>("VxSegmentCollection", 1, 1);
    factory.RegisterAbstractClass<VxEffect>("VxEffect", 1, 1);
    factory.RegisterClass<VxZoomEffect>("VxZoomEffect", 1, 1);
    factory.RegisterClass<VxOpacityEffect>("VxOpacityEffect", 1, 1);
    factory.RegisterClass<VxTranslationEffect>("VxTranslationEffect", 1, 1);
    factory.RegisterClass<VxRotationEffect>("VxRotationEffect", 2, 1);
    factory.RegisterClass<VxKeyPoint>("VxKeyPoint", 3, 1);
}

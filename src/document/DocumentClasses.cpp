/*
 * Tells an object factory the names and numbers of the document classes, so that the factory can
 * match stored names to C++ types. Abstract bases go through a separate call, as no object of them
 * can be made. The function just fills the factory it is given, by default the global one, and has
 * to run before document data is read through that factory.
 */
#include "document/DocumentClasses.h"

#include "document/ContainerOfGraphicalObjects.h"
#include "document/Element.h"
#include "document/ElementManager.h"
#include "document/GraphicalObject.h"
#include "document/ImageFileComponent.h"
#include "document/LensType.h"
#include "document/LenticularImage.h"
#include "document/LenticularSettings.h"
#include "document/OutputSettings.h"
#include "document/VxEffect.h"
#include "document/VxLayer.h"
#include "document/VxSegment.h"
#include "document/VxSelection.h"

void RegisterDocumentClasses(VxSerialization::ObjectFactory& factory)
{
    // The names are literals, independent of the C++ identifiers, so a renamed class keeps its
    // entry as long as its string is left alone.
    factory.RegisterAbstractClass<ContainerOfGraphicalObjects>("ContainerOfGraphicalObjects", 1, 1);
    factory.RegisterAbstractClass<GraphicalObject>("GraphicalObject", 1, 1);
    factory.RegisterAbstractClass<VxSelectionOwner>("VxSelectionOwner", 1, 1);
    factory.RegisterClass<VxLayer>("VxLayer", 2, 1);
    factory.RegisterClass<VxSegment>("VxSegment", 1, 1);
    factory.RegisterClass<VxSegmentCollection>("VxSegmentCollection", 1, 1);
    factory.RegisterClass<ImageFileComponent>("ImageFileComponent", 1, 1);
    factory.RegisterAbstractClass<VxEffect>("VxEffect", 1, 1);
    factory.RegisterClass<VxZoomEffect>("VxZoomEffect", 1, 1);
    factory.RegisterClass<VxOpacityEffect>("VxOpacityEffect", 1, 1);
    factory.RegisterClass<VxTranslationEffect>("VxTranslationEffect", 1, 1);
    factory.RegisterClass<VxRotationEffect>("VxRotationEffect", 2, 1);
    factory.RegisterClass<VxKeyPoint>("VxKeyPoint", 3, 1);
    factory.RegisterAbstractClass<Element>("Element", 2, 2);
    factory.RegisterClass<Element::ElementFileRefInfo>("Element::ElementFileRefInfo", 1, 1);
    factory.RegisterAbstractClass<ElementLink>("ElementLink", 1, 1);
    factory.RegisterAbstractClass<ElementSerializer>("ElementSerializer", 1, 1);
    factory.RegisterClass<LensType>("LensType", 1, 1);
    factory.RegisterClass<LensTypeTable>("LensTypeTable", 1, 1);
    factory.RegisterClass<LenticularSettings>("LenticularSettings", 1, 1);
    // The number comes from the class itself, so it is changed there and not in this list.
    factory.RegisterClass<LenticularImage>("LenticularImage", LenticularImage::kCurrentVersion, 1);
    factory.RegisterClass<OutputSettings>("OutputSettings", 11, 1, {"vx_project::OutputSettings"});
}

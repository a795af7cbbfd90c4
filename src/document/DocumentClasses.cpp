#include "document/DocumentClasses.h"

#include "document/ContainerOfGraphicalObjects.h"
#include "document/GraphicalObject.h"
#include "document/VxSelection.h"

void RegisterDocumentClasses(VxSerialization::ObjectFactory& factory)
{
    factory.RegisterAbstractClass<ContainerOfGraphicalObjects>("ContainerOfGraphicalObjects", 1, 1);
    factory.RegisterAbstractClass<GraphicalObject>("GraphicalObject", 1, 1);
    factory.RegisterAbstractClass<VxSelectionOwner>("VxSelectionOwner", 1, 1);
}

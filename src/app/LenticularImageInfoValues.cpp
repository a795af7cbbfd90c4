/*
 * Looks up the lenticular document behind the active one and copies the facts the info window
 * shows into a plain struct, so the caller holds values and not references into the document.
 */
#include "app/LenticularImageInfoValues.h"

#include "document/GraphicalObject.h"
#include "document/LenticularImage.h"
#include "ui/WindowManager.h"

LenticularImage* ActiveLenticularDocument()
{
    WindowManager* manager = WindowManager::GetInstance();
    VxDocument* active = manager ? manager->GetActiveDocument() : nullptr;
    if (auto* document = dynamic_cast<LenticularImage*>(active))
        return document;
    if (auto* object = dynamic_cast<GraphicalObject*>(active))
        return dynamic_cast<LenticularImage*>(object->GetDocument());
    return nullptr;
}

LenticularImageInfoValues ReadInfoValues(const LenticularImage* document)
{
    LenticularImageInfoValues values;
    if (!document)
        return values;
    const VxCube<double>& cube = document->m_dimensions;
    values.width = cube.right - cube.left;
    values.height = cube.bottom - cube.top;
    // Half the distance from back to front: front 1 and back -1 give 1.
    values.depth = (cube.front - cube.back) / 2;
    values.views = document->GetNumberOfViews();
    values.lens = document->m_settings.GetLens().GetName();
    values.viewingDistance = document->m_settings.GetViewingDistance();
    return values;
}

// The conversion to the base class needs the full LenticularImage definition included here;
// callers manage with forward declarations.
Observable* DocumentObservable(LenticularImage* document)
{
    return document;
}

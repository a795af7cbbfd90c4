/*
 * Looks up the tool pane, the selection and the document afresh from m_pane at every call and
 * keeps no copy, so callers must expect null, or view 0, when the pane or its content is not the
 * kind asked for.
 */
#include "tools/DocumentPaneTool.h"

#include "document/LenticularImage.h"
#include "document/VxSelection.h"
#include "tools/ToolPane.h"
#include "ui/VxPane.h"

ToolPane* DocumentPaneTool::Pane3D() const
{
    return GetToolPane(m_pane);
}

VxSelectionOwner* DocumentPaneTool::Owner() const
{
    return m_pane ? dynamic_cast<VxSelectionOwner*>(m_pane->GetContent()) : nullptr;
}

VxCubeSelection* DocumentPaneTool::Selection() const
{
    VxSelectionOwner* owner = Owner();
    return owner ? owner->GetSelection() : nullptr;
}

LenticularImage* DocumentPaneTool::Document() const
{
    return m_pane ? dynamic_cast<LenticularImage*>(m_pane->GetContent()) : nullptr;
}

int DocumentPaneTool::View() const
{
    ToolPane* pane = Pane3D();
    return pane ? pane->GetView() : 0;
}

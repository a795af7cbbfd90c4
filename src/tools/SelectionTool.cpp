/*
 * Turns a traced lasso into changes to a layer's selection mask. The panel's commands only store a
 * selection type; DoClick reads it, lets LassoTool collect the vertices, and ApplyLasso renders
 * them into the mask through the inverse of the layer's image matrix. Activate and Deactivate
 * switch an outline bit in the pane's drawing context around the tool's use. The layer is looked
 * up from the pane's content at each click, so no pointer to it is kept.
 */
#include "tools/SelectionTool.h"

#include "depth/GraphicalObject2DTo3D.h"
#include "foundation/VxMessageIds.h"
#include "image/VxImage.h"
#include "rendering/VxOpenGLContext.h"
#include "tools/BrushTool.h"
#include "tools/ToolPane.h"
#include "ui/Application.h"
#include "ui/VxPane.h"

using namespace VxEvents;
using namespace VxWidgets;

namespace {

// The position in this table is the selection type itself: 'SelA' at index 1 gives
// kAddToSelection. Reordering the codes would change what the buttons do.
constexpr uint32_t kSelectionCommands[3] = {FourCharCode("SelS"), FourCharCode("SelA"),
                                            FourCharCode("SelR")};

} // namespace

SelectionControlsPanel::SelectionControlsPanel(UIContainer* container, const VxRect<long>& rect,
                                               int32_t number)
    : ControlsPanel(container, rect, number)
{}

void SelectionControlsPanel::Create()
{
    ControlsPanel::Create();
    // Button IDs follow the panel's own number: panel 200 has its first button at 201.
    m_firstButtonID = GetPanelNumber() + 1;
    if (Application* app = Application::GetInstance())
        for (uint32_t i = 0; i < 3; ++i)
            app->AddAndRegisterIcon(LassoToolControlsPanel::kFirstIconID + i);
    CreateLassoModeButtons(*this, 20, 4, 30, kSelectionCommands, m_firstButtonID);
    // One handler serves all three codes and tells them apart by commandID.
    for (uint32_t code : kSelectionCommands)
        RegisterCommand(code,
                        new ProcessCommandMethodFunctor<SelectionControlsPanel>(
                            this, &SelectionControlsPanel::SelectionTypeCmdCB),
                        nullptr);
    m_type = kNewSelection;
    ShowLassoMode(*this, m_firstButtonID, m_type);
}

OSStatus SelectionControlsPanel::SelectionTypeCmdCB(HICommand command)
{
    for (long type = 0; type < 3; ++type)
        if (command.commandID == kSelectionCommands[type])
            m_type = type;
    ShowLassoMode(*this, m_firstButtonID, m_type);
    return kNoErr;
}

// ---------------------------------------------------------------------------------------

SelectionTool::SelectionTool()
{
    m_iconID = 10016;
    m_toolID = kToolID;
    m_name = loadLocalizedString(SELECT_AREA_STR);
    m_paletteGroup = 4;
}

SelectionTool::~SelectionTool() = default;

GraphicalObject2DTo3D* SelectionTool::GetLayerObject() const
{
    // Null without a pane, and also when the pane shows content of another kind; ClearSelection
    // and ApplyLasso expect the caller to have checked.
    return m_pane ? dynamic_cast<GraphicalObject2DTo3D*>(m_pane->GetContent()) : nullptr;
}

bool SelectionTool::CanBeActivated()
{
    ToolPane* pane = GetToolPane(m_pane);
    return pane && pane->GetPaneMode() == BrushTool::kSeparationMode && LassoTool::CanBeActivated();
}

void SelectionTool::SetOutlineBit(bool on)
{
    ToolPane* pane = GetToolPane(m_pane);
    if (VxOpenGLContext* context = pane ? pane->GetContext() : nullptr)
        context->SetModeBit(kSelectionOutlineBit, on);
}

void SelectionTool::Activate()
{
    if (!m_pane)
        return;
    LassoTool::Activate();
    SetOutlineBit(true);
}

void SelectionTool::Deactivate()
{
    if (m_pane)
        SetOutlineBit(false);
    LassoTool::Deactivate();
}

std::shared_ptr<ControlsPanel> SelectionTool::CreatePropertiesPanel(UIContainer* container,
                                                                    const VxRect<long>& bounds,
                                                                    int32_t controlId)
{
    // The tool shares ownership of the panel, so that a later stroke can still read the type
    // chosen there.
    m_selectionPanel = std::make_shared<SelectionControlsPanel>(container, bounds, controlId);
    m_selectionPanel->Create();
    return m_selectionPanel;
}

LassoTool::LassoParams SelectionTool::GetLassoParamsForTrack()
{
    const long type = m_selectionPanel ? m_selectionPanel->GetSelectionType() : 0;
    return LassoParams(type) | kMarker;
}

void SelectionTool::ClearSelection(GraphicalObject2DTo3D* object)
{
    boost::shared_ptr<VxImage> mask = object->GetSelectionMask(true);
    mask->Clear(0);
    object->SetSelectionMask(mask);
}

void SelectionTool::ApplyLasso(GraphicalObject2DTo3D* object, LassoParams params)
{
    VxMatrix3x3 toMask = object->GetImageMatrix();
    // Inverse works in place, so from here the matrix leads from layer data to mask pixels. The
    // second test guards the division below: an image matrix scaling by 2 inverts to 0.5, and 1.0
    // / 0.5 passes 2 on as the scale.
    if (toMask.Inverse() && toMask.Get(0, 0) != 0) {
        // Asked first without creating a mask, because adding and removing build on what is
        // already selected.
        boost::shared_ptr<VxImage> mask = object->GetSelectionMask(false);
        if (!mask) {
            // A new mask starts with nothing selected, border included.
            mask = object->GetSelectionMask(true);
            mask->Clear(0);
        }
        RenderSelection(*mask, toMask, 1.0 / toMask.Get(0, 0), params);
        object->SetSelectionMask(mask);
    }
    // Emptied even when the matrix has no usable inverse, or the next lasso would start with these
    // vertices.
    ClearVertices();
}

bool SelectionTool::DoClick(const Point& point, VxPane* pane, bool contextual)
{
    if (!m_pane)
        return true;
    GraphicalObject2DTo3D* object = GetLayerObject();
    if (!object)
        return false;
    if (contextual) {
        ClearSelection(object);
        return true;
    }
    // Taken before tracking starts, so the stroke keeps the type that was set when it began.
    const LassoParams params = GetLassoParamsForTrack();
    if (!LassoTool::DoClick(point, pane, contextual))
        return false;
    ApplyLasso(object, params);
    return true;
}

/*
 * Carries opacity between the panel, which works in percent, and the document's objects, which
 * hold fractions where 1.0 is 100 percent. Activate and Regenerate read the first selected object
 * and fill the panel; NotifyChange (slider) and InformSelectionOfChange (typed value) write to
 * that same object. Both writers end in NotifyDocument, which marks the document and tells its
 * observers. When an effect has no selected key point there is nothing to write to, and the
 * panel's key point text is made to blink instead.
 */
#include "tools/OpacityTool.h"

#include "document/LenticularImage.h"
#include "document/VxEffect.h"
#include "document/VxLayer.h"
#include "document/VxSelection.h"
#include "foundation/Observer.h"
#include "foundation/VxMessageIds.h"
#include "tools/ToolPane.h"
#include "ui/VxPane.h"

#include <cmath>

using namespace VxWidgets;

// --- OpacityTool -----------------------------------------------------------------------------

OpacityTool::OpacityTool()
{
    m_toolID = kToolID;
    m_iconID = kIconID;
    m_name = loadLocalizedString(CHANGE_OPACITY_STR);
    m_paletteGroup = 0;
}

OpacityTool::~OpacityTool()
{
    // The properties window may keep the panel after the tool.
    if (m_panel)
        m_panel->ForgetTool();
    m_panel.reset();
}

bool OpacityTool::CanBeActivated()
{
    return Document() != nullptr;
}

// Gives a fraction, not a percentage. The selection must be non-null and hold an object, which
// both callers check first. An effect without a selected key point, or an object of another kind,
// falls through to 1.0, so the panel shows 100.
double OpacityTool::CurrentOpacity(VxCubeSelection* selection) const
{
    GraphicalObject* first = selection->GetGraphicalObject(0);
    if (auto* effect = dynamic_cast<VxEffect*>(first))
        if (VxKeyPoint* point = effect->GetSelectedKeyPoint())
            return point->GetOpacity();
    if (auto* layer = dynamic_cast<VxLayer*>(first))
        return layer->GetOpacity();
    return 1.0;
}

void OpacityTool::StopBlink()
{
    // The call is a toggle, so without the check it would start a blink that was not running.
    if (m_panel && m_panel->IsKPBlinking())
        m_panel->ToggleKPBlink();
}

void OpacityTool::Activate()
{
    if (!m_pane)
        return;
    Tool::Activate();
    VxCubeSelection* selection = Selection();
    if (!selection || selection->GetNumberOfGraphicalObjects() == 0)
        return;
    if (!selection->GetGraphicalObject(0)->GetActualObject(View()))
        return;
    if (m_panel) {
        // The product can fall just short of a whole number, as 0.29 * 100 does; the panel's
        // setters round it back to 29.
        const double percent = CurrentOpacity(selection) * 100;
        m_panel->SetSliderValue(percent);
        m_panel->SetOpacityInTextBox(percent);
    }
    m_pane->RedrawPane();
}

void OpacityTool::Deactivate()
{
    Tool::Deactivate();
    if (m_pane && m_pane->GetContent())
        m_pane->RedrawPane();
}

void OpacityTool::Regenerate()
{
    VxCubeSelection* selection = Selection();
    if (!Document() || !selection || selection->GetNumberOfGraphicalObjects() == 0)
        return;
    StopBlink();
    if (m_panel) {
        auto* effect = dynamic_cast<VxEffect*>(selection->GetGraphicalObject(0));
        // The panel counts key points from 1, so index 0 is shown as 1. The -1 for a non-effect is
        // below 1 and selects the "none" text.
        m_panel->SetEditedKeyPoint(effect ? effect->GetIndexOfSelectedKeyPoint() + 1 : -1);
        const double percent = CurrentOpacity(selection) * 100;
        m_panel->SetSliderValue(percent);
        m_panel->SetOpacityInTextBox(percent);
    }
    selection->m_workingView = View();
}

std::shared_ptr<ControlsPanel> OpacityTool::CreatePropertiesPanel(UIContainer* container,
                                                                  const VxRect<long>& bounds,
                                                                  int32_t controlId)
{
    m_panel = std::make_shared<OpacityPropertiesControlsPanel>(container, bounds, controlId, this);
    m_panel->Create();
    return m_panel;
}

void OpacityTool::NotifyDocument()
{
    LenticularImage* document = Document();
    if (!document)
        return;
    // Nothing is recorded, so nothing else tells a later close that there is work to keep.
    document->SetNeedsSave(true);
    UpdateHint hint(this, this, nullptr, UpdateHint::kInteractiveValuesSubType,
                    UpdateHint::kChanged);
    static_cast<VxDocument*>(document)->UpdateAllObservers(&hint);
}

void OpacityTool::NotifyChange()
{
    VxCubeSelection* selection = Selection();
    if (!Document() || !selection || !m_panel)
        return;
    // The whole selection is checked before anything changes: one zoom, translation or rotation
    // effect anywhere in it, or one effect without a selected key point, stops the edit, although
    // only the first object is written below.
    for (int i = 0; i < selection->GetNumberOfGraphicalObjects(); ++i) {
        GraphicalObject* object = selection->GetGraphicalObject(i);
        if (dynamic_cast<VxZoomEffect*>(object) || dynamic_cast<VxTranslationEffect*>(object) ||
            dynamic_cast<VxRotationEffect*>(object))
            return;
        if (auto* effect = dynamic_cast<VxEffect*>(object);
            effect && !effect->GetSelectedKeyPoint()) {
            // Live tracking calls this for each new slider value; toggling again while the text
            // blinks would switch it off.
            if (!m_panel->IsKPBlinking())
                m_panel->ToggleKPBlink();
            return;
        }
    }
    StopBlink();
    if (selection->GetNumberOfGraphicalObjects() == 0)
        return;
    const int v = int(m_panel->GetSliderValue());
    GraphicalObject* first = selection->GetGraphicalObject(0);
    if (auto* effect = dynamic_cast<VxOpacityEffect*>(first)) {
        // The key point cannot be null here, since the loop above has returned for an effect
        // without one.
        effect->GetSelectedKeyPoint()->SetOpacity(v / 100.0);
        m_panel->SetOpacityInTextBox(v);
        NotifyDocument();
    } else if (auto* layer = dynamic_cast<VxLayer*>(first)) {
        layer->SetOpacity(v / 100.0);
        m_panel->SetOpacityInTextBox(v);
        NotifyDocument();
    }
}

void OpacityTool::InformSelectionOfChange(double percent)
{
    VxCubeSelection* selection = Selection();
    if (!Document() || !selection || selection->GetNumberOfGraphicalObjects() == 0)
        return;
    GraphicalObject* first = selection->GetGraphicalObject(0);
    auto* effect = dynamic_cast<VxEffect*>(first);
    if (effect && !effect->GetSelectedKeyPoint()) {
        if (m_panel)
            m_panel->ToggleKPBlink();
        return;
    }
    if (auto* opacity = dynamic_cast<VxOpacityEffect*>(first)) {
        // The fraction survives in the document: 33.4 is stored as 0.334, while the field is
        // rewritten with the rounded 33. The layer branch leaves the field as typed.
        opacity->GetSelectedKeyPoint()->SetOpacity(percent / 100);
        if (m_panel)
            m_panel->SetOpacityInTextBox(percent);
    } else if (auto* layer = dynamic_cast<VxLayer*>(first)) {
        layer->SetOpacity(percent / 100);
    } else {
        // Leaves before NotifyDocument, so an object that takes no opacity does not mark the
        // document as changed.
        return;
    }
    NotifyDocument();
}

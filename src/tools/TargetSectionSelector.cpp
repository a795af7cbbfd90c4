/*
 * Fills a popup with the sub-layers of an edited layer and turns the picked item into an index a
 * tool can act on. Create has to run first: it builds the label and the popup and installs the
 * handler that stores a pick in m_choices under m_workingIndex. UpdateDepthObjectList then
 * rebuilds the items and restores the choice remembered for the current working sub-layer. Items
 * count from 1 (all, the sub-layers, none), and a target index is that number minus 2.
 */
#include "tools/TargetSectionSelector.h"

#include <algorithm>

#include "depth/GraphicalObject2DTo3D.h"
#include "document/VxLayer.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "platform/widgets/VxPopups.h"
#include "ui/ControlUtils.h"
#include "ui/ControlsPanel.h"
#include "ui/UIContainer.h"
#include "ui/UIWindow.h"
#include "ui/WindowManager.h"

using namespace VxWidgets;

namespace {
constexpr uint32_t kSignature = VxEvents::FourCharCode("VXtd");
} // namespace

TargetSectionSelector::TargetSectionSelector(ControlsPanel* panel, const VxRect<long>& rect,
                                             const tstring& label, int32_t baseId)
    : m_panel(panel), m_rect(rect), m_label(label), m_baseId(baseId)
{}

TargetSectionSelector::~TargetSectionSelector()
{
    if (m_handler)
        VxEvents::RemoveHandler(m_handler);
}

void TargetSectionSelector::Create()
{
    UIContainer* container = m_panel ? m_panel->GetContainer() : nullptr;
    WindowRef window = container ? container->GetWinRef() : nullptr;
    if (!window)
        return;
    const int32_t left = int32_t(m_rect.left);
    const int32_t top = int32_t(m_rect.top);

    ControlSpec label;
    label.kind = kControlStaticText;
    label.title = m_label + L":";
    label.size = ControlSize::Mini;
    label.bounds = Rect{left, top + 8, left + 32, top + 19};
    ControlRef text = CreateControl(window, label);
    // A longer word than the 32 pixels the label is laid out for pushes the popup right rather
    // than being cut.
    const int32_t labelWidth = std::max<int32_t>(32, GetControlTextWidth(text));
    // The text is measured on the control itself, so the label is first created 32 wide and
    // resized here. A measured width of 50 puts the popup at left + 58.
    SetControlBounds(text, Rect{left, top + 8, left + labelWidth, top + 19});
    SetControlID(text, kSignature, m_baseId);
    m_panel->EmbedControlInPanel(text);

    const int32_t popupLeft = left + labelWidth + 8;
    ControlSpec popup;
    popup.kind = kControlPopupButton;
    popup.size = ControlSize::Small;
    popup.bounds = Rect{popupLeft, top + 6, popupLeft + 106, top + 20};
    ControlRef button = CreateControl(window, popup);
    m_popupId = m_baseId + 1;
    SetControlID(button, kSignature, m_popupId);
    m_panel->EmbedControlInPanel(button);
    // A repeated Create drops the earlier handler first, since m_handler can hold only one and the
    // destructor could not remove the other.
    if (m_handler)
        VxEvents::RemoveHandler(m_handler);
    m_handler = VxEvents::InstallHandler(GetControlEventTarget(button), &ControlEvtHndlr,
                             {{kEventClassControl, kEventControlValueFieldChanged}}, this);
    // The popup is 106 wide, so the recorded area ends 6 pixels past it. GetRect then gives the
    // right edge as laid out, not as passed in.
    m_rect.right = popupLeft + 112;
}

ControlRef TargetSectionSelector::GetPopup() const
{
    UIContainer* container = m_panel ? m_panel->GetContainer() : nullptr;
    // m_popupId stays 0 until Create has built the popup, so callers get null before that.
    return container && m_popupId ? container->GetWinControlByID(m_popupId) : nullptr;
}

VxEvents::OSStatus TargetSectionSelector::ControlEvtHndlr(VxEvents::CallRef,
                                                          const VxEvents::EventRef&, void* userData)
{
    auto* self = static_cast<TargetSectionSelector*>(userData);
    // Value changes made during a rebuild are not picks and must not overwrite a remembered
    // choice. The range check also covers the time before the first list, when m_workingIndex is
    // -1.
    if (self && !self->m_updating && self->m_workingIndex >= 0 &&
        self->m_workingIndex < int(self->m_choices.size())) {
        if (ControlRef popup = self->GetPopup())
            self->m_choices[size_t(self->m_workingIndex)] = GetControlValue(popup);
    }
    // Reported as not handled even after storing the pick, because this handler only observes the
    // change.
    return VxEvents::kEventNotHandledErr;
}

int TargetSectionSelector::DefaultChoice(int index, int numLayers, bool offerAll) const
{
    if (offerAll)
        return 1;
    // The first sub-layer that is not the working one; with a single sub-layer that is the
    // none item, n + 2 = 3.
    (void)numLayers;
    return index == 0 ? 3 : 2;
}

void TargetSectionSelector::UpdateDepthObjectList(bool offerAll)
{
    WindowManager* windows = WindowManager::GetInstance();
    DocWindow* window = windows ? windows->GetActiveDocWindow() : nullptr;
    auto* object = window ? dynamic_cast<GraphicalObject2DTo3D*>(window->GetDocument()) : nullptr;
    if (object)
        UpdateDepthObjectList(object, offerAll);
}

void TargetSectionSelector::UpdateDepthObjectList(GraphicalObject2DTo3D* object, bool offerAll)
{
    ControlRef popup = GetPopup();
    if (!object || !popup)
        return;
    // Taken before m_choices is resized, because the number of the none item depends on the count:
    // with 3 remembered choices it was item 5.
    const int oldNone = int(m_choices.size()) + 2;
    m_updating = true;
    ClearMenu(popup);
    m_updating = false;
    DepthObject* working = object->GetWorkingDepthObject();
    // Leaving here keeps the popup empty, which GetTargetDepthObjectIndex reports as -2 and
    // UsableTarget turns into none.
    if (!working)
        return;

    const int n = object->GetNumberOfGraphicalObjects();
    int workingIndex = -1;
    for (int i = 0; i < n; ++i)
        if (object->GetDepthObject(i) == working)
            workingIndex = i;
    if (workingIndex < 0)
        return;

    // The all item and the working sub-layer are hidden, not left out, so a sub-layer's item
    // number stays its index plus 2. With 3 sub-layers, item 1 is all, items 2 to 4 are the
    // sub-layers and item 5 is none.
    InsertPopupItem(popup, loadLocalizedString(ALL_MSG), 0);
    SetPopupItemHidden(popup, 1, !offerAll);
    for (int i = 0; i < n; ++i) {
        GraphicalObject* child = object->GetGraphicalObject(i);
        InsertPopupItem(popup, child ? child->GetName() : tstring(), i + 1);
        SetPopupItemHidden(popup, i + 2, i == workingIndex);
    }
    InsertPopupItem(popup, loadLocalizedString(NONE_MSG), n + 1);

    if (m_choices.empty()) {
        for (int i = 0; i < n; ++i)
            m_choices.push_back(DefaultChoice(i, n, offerAll));
    } else if (int(m_choices.size()) != n) {
        std::vector<int> resized(size_t(n), 0);
        for (int i = 0; i < n; ++i) {
            // Going from 3 to 4 sub-layers moves a remembered none from item 5 to item 6; left at
            // 5 it would name the last sub-layer.
            if (i < int(m_choices.size()))
                resized[size_t(i)] = m_choices[size_t(i)] == oldNone ? n + 2 : m_choices[size_t(i)];
            else
                resized[size_t(i)] = offerAll ? 1 : 2;
        }
        m_choices = std::move(resized);
    }
    // A remembered item that no longer names something this list may offer (the working
    // sub-layer itself, a hidden all item, past the end) gives way to the default.
    int& choice = m_choices[size_t(workingIndex)];
    const bool offered =
        (choice == 1 && offerAll) || (choice >= 2 && choice <= n + 2 && choice != workingIndex + 2);
    if (!offered)
        choice = DefaultChoice(workingIndex, n, offerAll);

    // From here on the handler files picks under this sub-layer; the guard keeps the restored
    // value from being taken for one.
    m_workingIndex = workingIndex;
    m_updating = true;
    SetControlValue(popup, choice);
    m_updating = false;
}

int TargetSectionSelector::GetTargetDepthObjectIndex() const
{
    ControlRef popup = GetPopup();
    if (!popup || CountPopupItems(popup) == 0)
        return -2;
    return GetControlValue(popup) - 2;
}

int TargetSectionSelector::UsableTarget(int raw, int numLayers, int workingIndex, bool allOffered)
{
    // With 3 sub-layers and working index 1, a raw 2 passes, while 1, 5 and -2 all become 3, which
    // is none.
    if (raw >= 0 && raw < numLayers && raw != workingIndex)
        return raw;
    if (raw == kAll && allOffered)
        return kAll;
    return numLayers;
}

int TargetSectionSelector::GetUsableTarget(int numLayers, int workingIndex, bool allOffered) const
{
    return UsableTarget(GetTargetDepthObjectIndex(), numLayers, workingIndex, allOffered);
}

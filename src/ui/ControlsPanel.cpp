/*
 * Builds a panel as a placard control in a window and afterwards looks it up by number through the
 * container, so no control reference is stored. Create has to run before the placard can take
 * events or embedded controls. The container variant is both a panel and a UIContainer: it nests
 * the placards of its registered panels in its own, switches between them, and passes window and
 * control requests to the container outside it.
 */
#include "ui/ControlsPanel.h"

#include "ui/MacWindow.h"

using namespace VxWidgets;

ControlsPanel::ControlsPanel(UIContainer* container, const VxRect<long>& rect, int32_t number)
    : m_number(number), m_container(container), m_rect(rect)
{}

ControlsPanel::~ControlsPanel()
{
    if (m_handler) {
        VxEvents::RemoveHandler(m_handler);
        m_handler.reset();
    }
}

ControlRef ControlsPanel::GetPlacard() const
{
    return m_container ? m_container->GetWinControlByID(m_number) : nullptr;
}

void ControlsPanel::Create()
{
    if (!m_container || !m_container->GetWinRef())
        return;
    Rect bounds = ToPlatformRect(m_rect);
    // A placeholder laid out in the window's description gives the panel its place.
    if (ControlRef placeholder = m_container->GetWinControlByID(m_number)) {
        bounds = GetControlBounds(placeholder);
        // The placeholder has the same number, so it goes before the placard takes that id;
        // otherwise a lookup by number could meet two controls.
        DisposeControl(placeholder);
    }
    ControlSpec spec;
    spec.kind = kControlPlacard;
    spec.bounds = bounds;
    ControlRef placard = CreateControl(m_container->GetWinRef(), spec);
    SetControlID(placard, kVxControlSignature, m_number);
    // GetEventTarget finds the placard through its id, so the events come after SetControlID.
    InstallEvents();
}

VxEvents::EventTarget* ControlsPanel::GetEventTarget()
{
    ControlRef placard = GetPlacard();
    return placard ? GetControlEventTarget(placard) : nullptr;
}

void ControlsPanel::Show()
{
    m_container->ShowWinControl(m_number, true);
}

void ControlsPanel::Hide()
{
    m_container->ShowWinControl(m_number, false);
}

void ControlsPanel::Enable()
{
    m_container->EnableWinControl(m_number, true, false);
}

void ControlsPanel::Disable()
{
    m_container->EnableWinControl(m_number, false, false);
}

void ControlsPanel::EmbedControlInPanel(ControlRef control)
{
    if (ControlRef placard = GetPlacard())
        EmbedControl(control, placard);
}

ChangeablePanelContainer::ChangeablePanelContainer(UIContainer* container, const VxRect<long>& rect,
                                                   int32_t number)
    : ControlsPanel(container, rect, number)
{}

void ChangeablePanelContainer::RegisterPanel(const std::shared_ptr<ControlsPanel>& panel,
                                             int32_t number)
{
    if (!panel)
        return;
    m_panels[number] = panel;
    // Nesting needs both placards, so both panels have to be created first; without them the panel
    // is registered but not embedded here.
    ControlRef own = GetPlacard();
    ControlRef theirs = panel->GetPlacard();
    if (own && theirs)
        EmbedControl(theirs, own);
}

void ChangeablePanelContainer::ActivatePanel(int32_t number)
{
    // Hiding all of them first leaves at most one registered panel shown.
    for (auto& [n, panel] : m_panels)
        panel->Hide();
    auto it = m_panels.find(number);
    if (it != m_panels.end()) {
        it->second->Show();
        m_current = number;
    }
}

void ChangeablePanelContainer::DeactivatePanel(int32_t number)
{
    auto it = m_panels.find(number);
    if (it != m_panels.end()) {
        it->second->Hide();
        m_current = -1;
    }
}

std::shared_ptr<ControlsPanel>
ChangeablePanelContainer::GetPanelByEmbeddedControl(ControlRef control)
{
    // Only the immediate parent counts, and its id is compared with the panel's own number, not
    // with the map key: a control whose parent has id 12 yields the panel whose GetPanelNumber is
    // 12.
    ControlRef super = control ? GetSuperControl(control) : nullptr;
    if (!super)
        return nullptr;
    uint32_t signature = 0;
    int32_t id = 0;
    GetControlID(super, signature, id);
    for (auto& [n, panel] : m_panels)
        if (panel->GetPanelNumber() == id)
            return panel;
    return nullptr;
}

void ChangeablePanelContainer::GetContainerBounds(Rect& bounds)
{
    ControlRef placard = GetPlacard();
    bounds = placard ? GetControlBounds(placard) : Rect{};
}

WindowRef ChangeablePanelContainer::GetWinRef()
{
    return m_container->GetWinRef();
}

ControlRef ChangeablePanelContainer::GetWinControlByID(int32_t number)
{
    return m_container->GetWinControlByID(number);
}

void ChangeablePanelContainer::ShowWinControl(int32_t number, bool show)
{
    m_container->ShowWinControl(number, show);
}

void ChangeablePanelContainer::EnableWinControl(int32_t number, bool enable, bool defaultButton)
{
    m_container->EnableWinControl(number, enable, defaultButton);
}

const SWinControlInfo* ChangeablePanelContainer::GetWindowControlList(int32_t& count)
{
    // The list is a member so that the returned pointer outlasts this call; the next call rebuilds
    // it and ends the old pointer's validity.
    m_layout.clear();
    for (auto& [n, panel] : m_panels)
        m_layout.push_back(SWinControlInfo{panel->GetPanelNumber(), 0, 0, 0, 0, 0, 0, 0, 0});
    count = int32_t(m_layout.size());
    return m_layout.empty() ? nullptr : m_layout.data();
}

void ChangeablePanelContainer::Resize()
{
    ResizeContainer();
    for (auto& [n, panel] : m_panels)
        panel->Resize();
}

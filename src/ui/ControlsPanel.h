#pragma once
// A group of controls inside a container that lives in one placard control with its own
// command table, so a window can show, hide, enable and lay out the group at once; and a
// container that holds several panels by number and shows one at a time.

#include "foundation/MacCommandManager.h"
#include "foundation/VxGeometry.h"
#include "ui/UIContainer.h"

#include <map>
#include <memory>
#include <vector>

class ControlsPanel : public MacCommandManager
{
public:
    ControlsPanel(UIContainer* container, const VxRect<long>& rect, int32_t number);
    ~ControlsPanel() override;

    virtual void Create();
    virtual void Show();
    virtual void Hide();
    virtual void Enable();
    virtual void Disable();
    virtual void Resize() {}
    virtual void Refresh() {}
    virtual void OnEditTextChanged(VxWidgets::ControlRef) {}

    VxEvents::EventTarget* GetEventTarget() override;
    void EmbedControlInPanel(VxWidgets::ControlRef control);

    int32_t GetPanelNumber() const { return m_number; }
    UIContainer* GetContainer() const { return m_container; }
    VxWidgets::ControlRef GetPlacard() const;

protected:
    int32_t m_number;
    UIContainer* m_container;
    VxRect<long> m_rect;
};

class ChangeablePanelContainer : public ControlsPanel, public UIContainer
{
public:
    ChangeablePanelContainer(UIContainer* container, const VxRect<long>& rect, int32_t number);

    void RegisterPanel(const std::shared_ptr<ControlsPanel>& panel, int32_t number);
    void ActivatePanel(int32_t number);
    void DeactivatePanel(int32_t number);
    int32_t GetCurrentPanelNumber() const { return m_current; }
    std::shared_ptr<ControlsPanel> GetPanelByEmbeddedControl(VxWidgets::ControlRef control);

    void GetContainerBounds(VxWidgets::Rect& bounds) override;
    VxWidgets::WindowRef GetWinRef() override;
    VxWidgets::ControlRef GetWinControlByID(int32_t number) override;
    void ShowWinControl(int32_t number, bool show) override;
    void EnableWinControl(int32_t number, bool enable, bool defaultButton) override;
    const SWinControlInfo* GetWindowControlList(int32_t& count) override;
    void Resize() override;

private:
    std::map<int32_t, std::shared_ptr<ControlsPanel>> m_panels;
    int32_t m_current = -1;
    std::vector<SWinControlInfo> m_layout;
};

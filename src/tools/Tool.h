#pragma once
// The base of every editing tool: a four-character id (also its palette command), an icon, a
// localized name and a palette group. The tool receives the clicks, keys and cursor requests
// of the pane it works in and draws an overlay into it.

#include "foundation/VxGeometry.h"
#include "foundation/tstring.h"
#include "platform/events/VxEvents.h"
#include "platform/widgets/VxWindows.h"
#include "ui/VxPaneTools.h"

#include <cstdint>
#include <memory>

class ControlsPanel;
class UIContainer;
class VxOpenGLContext;
class VxPane;

class Tool : public VxPaneTool
{
public:
    Tool() = default;
    ~Tool() override = default;
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    bool CanBeActivated() override { return true; }
    virtual void Activate();
    virtual void Deactivate();
    // A click of the pane goes to DoClick; a consumed click refreshes the pane.
    VxEvents::OSStatus HandleMouseEvents(VxEvents::CallRef callRef, const VxEvents::EventRef& event,
                                         VxPane* pane, const VxWidgets::Point& point) override;
    virtual VxEvents::OSStatus HandleKeyboardEvents(VxEvents::CallRef callRef,
                                                    const VxEvents::EventRef& event);
    // True when the tool consumed the click.
    virtual bool DoClick(const VxWidgets::Point& point, VxPane* pane, bool contextual) = 0;
    virtual void NotifyChange() = 0;
    virtual void SetMouseCursor(const VxWidgets::Point& point);
    virtual void Draw(VxOpenGLContext*) {}
    virtual bool IsActive() const { return m_active; }
    // Rebuild handles and cached data after a view or document change.
    virtual void Regenerate() {}
    virtual void UpdatePanel() {}
    // Empty: the tool has no properties panel.
    virtual std::shared_ptr<ControlsPanel>
    CreatePropertiesPanel(UIContainer* container, const VxRect<long>& bounds, int32_t controlId);

    void SetToolPane(VxPane* pane);
    VxPane* GetPane() const { return m_pane; }
    uint32_t GetIconID() const { return m_iconID; }
    uint32_t GetToolID() const { return m_toolID; }
    const tstring& GetName() const { return m_name; }
    long GetPaletteGroup() const { return m_paletteGroup; }

protected:
    bool m_active = false;
    VxPane* m_pane = nullptr;
    // 0: no palette button.
    uint32_t m_iconID = 0;
    // 0: not on the palette.
    uint32_t m_toolID = 0;
    tstring m_name;
    // Negative: no palette button.
    long m_paletteGroup = -1;
};

#pragma once
// The strip of six small buttons under the timeline's list: add a layer (a pop-up of the
// insert commands), remove, edit, duplicate, add an effect (a pop-up of the effect commands)
// and sort by depth. The buttons only send commands; the document window and the timeline
// carry them out.

#include "platform/events/VxCommand.h"
#include "platform/widgets/VxWindows.h"
#include "ui/ControlsPanel.h"

#include <map>
#include <memory>

namespace VxWidgets {
class Menu;
}

class LayersListControlsPanel : public ControlsPanel
{
public:
    static constexpr int32_t kButtonSize = 20;
    static constexpr int32_t kButtonSpacing = 25;
    static constexpr int32_t kNumButtons = 6;
    static constexpr uint32_t kCmdRemove = VxEvents::FourCharCode("clea");
    static constexpr uint32_t kCmdEditObject = VxEvents::FourCharCode("edOj");
    static constexpr uint32_t kCmdInsert2DTo3D = VxEvents::FourCharCode("i23M");
    static constexpr uint32_t kCmdAddMoveEffect = VxEvents::FourCharCode("tRan");

    LayersListControlsPanel(UIContainer* container, const VxRect<long>& rect, long id);
    ~LayersListControlsPanel() override;

    void Create() override;
    // One button of the strip, placed after the ones made before when bounds is null.
    VxEvents::OSStatus AddButton(uint32_t command, uint32_t iconID, int32_t helpStringID,
                                 VxWidgets::ControlRef* outControl, const VxWidgets::Rect* bounds);
    void EnableButtonByCommandID(uint32_t command, bool enable);

    // The pop-up of the first button (the insert commands) or of the fifth (the effects);
    // null for the others, or when the menu bar holds no such menu.
    VxWidgets::Menu* GetPopUpMenu(int32_t button) const;
    int32_t GetNumButtons() const { return m_numButtons; }

    // A new menu holding a copy of every item of the menu-bar menu that holds command; null
    // when no menu of the bar holds it. Choosing an item sends its command.
    static std::unique_ptr<VxWidgets::Menu> CopyMenuHolding(uint32_t command);

private:
    void AttachPopUp(VxWidgets::ControlRef button, uint32_t command,
                     std::unique_ptr<VxWidgets::Menu>& menu);

    std::map<uint32_t, int32_t> m_commandToControlID;
    // Counted per strip, so that a second timeline (as in tests) places its buttons alike.
    int32_t m_numButtons = 0;
    std::unique_ptr<VxWidgets::Menu> m_insertMenu;
    std::unique_ptr<VxWidgets::Menu> m_effectMenu;
};

/*
 * Builds a strip of buttons from a fixed table and ties each command to its button's control id.
 * Create walks the table, AddButton makes and embeds one control, and AttachPopUp gives two of the
 * buttons a menu copied from the menu bar. The copies are made once, so the bar must hold its
 * menus before Create runs, and later changes to them do not reach the strip.
 * EnableButtonByCommandID relies on the ids that AddButton recorded.
 */
#include "app/LayersListControlsPanel.h"

#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "platform/widgets/VxMenus.h"
#include "ui/Application.h"
#include "ui/MacIconRegistry.h"
#include "ui/MacWindow.h"

#include <algorithm>
#include <vector>

using VxWidgets::ControlRef;

namespace {

// The platform's parameter error: no button could be made.
constexpr VxEvents::OSStatus kButtonNotMadeErr = -50;

// A command of 0 marks a button that sends nothing itself; AddButton leaves it out of the command
// map.
struct ButtonSpec
{
    uint32_t command;
    uint32_t icon;
    int32_t help;
};

// Left to right; the first and fifth open a pop-up instead of sending a command.
constexpr ButtonSpec kButtons[LayersListControlsPanel::kNumButtons] = {
    {0, 10038, ADD_LAYER_STR},
    {LayersListControlsPanel::kCmdRemove, 10039, REMOVE_STR},
    {LayersListControlsPanel::kCmdEditObject, 20022, EDIT_LAYER_STR},
    {VxEvents::FourCharCode("dupO"), 10041, DUPLICATE_STR},
    {0, 20021, ASSIGN_EFFECT_STR},
    {VxEvents::FourCharCode("sObd"), 20033, SORT_BY_DEPTH_STR},
};

// The first menu holding the command, the bar's menus before the submenus they open (the
// insert and effect menus are submenus).
const VxWidgets::Menu* FindMenuHolding(uint32_t command)
{
    const VxWidgets::MenuBar& bar = VxWidgets::MenuBar::Instance();
    // This list grows while it is walked: submenus go to its end, so menus nearer the bar are
    // searched first. Adding only menus not yet listed ends the walk even if one can be reached
    // twice.
    std::vector<const VxWidgets::Menu*> menus(bar.GetMenus().begin(), bar.GetMenus().end());
    for (size_t i = 0; i < menus.size(); ++i) {
        // Copied out of the vector because push_back below may move its storage.
        const VxWidgets::Menu* menu = menus[i];
        if (menu->FindItemWithCommand(command))
            return menu;
        for (uint16_t item = 1; item <= menu->CountItems(); ++item)
            if (const VxWidgets::Menu* sub = menu->GetItemSubmenu(item);
                sub && std::find(menus.begin(), menus.end(), sub) == menus.end())
                menus.push_back(sub);
    }
    return nullptr;
}

} // namespace

LayersListControlsPanel::LayersListControlsPanel(UIContainer* container, const VxRect<long>& rect,
                                                 long id)
    : ControlsPanel(container, rect, static_cast<int32_t>(id))
{}

LayersListControlsPanel::~LayersListControlsPanel()
{
    m_commandToControlID.clear();
}

// The copy is flat: an item that opens a submenu keeps its text and command but not the submenu.
std::unique_ptr<VxWidgets::Menu> LayersListControlsPanel::CopyMenuHolding(uint32_t command)
{
    const VxWidgets::Menu* source = FindMenuHolding(command);
    if (!source)
        return nullptr;
    auto copy = std::make_unique<VxWidgets::Menu>(source->GetID(), source->GetTitle());
    for (uint16_t i = 1; i <= source->CountItems(); ++i) {
        VxWidgets::MenuItemSpec spec;
        spec.text = source->GetItemText(i);
        spec.command = source->GetItemCommand(i);
        spec.separator = source->IsItemSeparator(i);
        spec.hidden = source->IsItemHidden(i);
        // Used only when the item carries the property; otherwise the spec keeps its own default.
        uint32_t value = 0;
        if (source->GetItemProperty(i, kVxControlSignature, VxEvents::FourCharCode("dfUI"), value))
            spec.defaultUI = static_cast<int32_t>(value);
        // No key equivalents: the menu bar's items keep them, and a second item with the
        // same key would make the key ambiguous.
        copy->AppendItem(spec);
    }
    return copy;
}

VxEvents::OSStatus LayersListControlsPanel::AddButton(uint32_t command, uint32_t iconID,
                                                      int32_t helpStringID, ControlRef* outControl,
                                                      const VxWidgets::Rect* bounds)
{
    VxWidgets::ControlSpec spec;
    spec.kind = VxWidgets::kControlBevelButton;
    if (bounds) {
        spec.bounds = *bounds;
    } else {
        ControlRef placard = GetPlacard();
        const VxWidgets::Rect pane =
            placard ? VxWidgets::GetControlBounds(placard)
                    : VxWidgets::Rect{int32_t(m_rect.left), int32_t(m_rect.top),
                                      int32_t(m_rect.right), int32_t(m_rect.bottom)};
        // Steps of 25 with 20-pixel buttons leave gaps of 5: with three buttons made, the fourth
        // runs from pane.left + 75 to pane.left + 95.
        const int32_t left = pane.left + kButtonSpacing * m_numButtons;
        spec.bounds = VxWidgets::Rect{left, pane.top, left + kButtonSize, pane.top + kButtonSize};
    }
    if (Application* application = Application::GetInstance())
        if (const VxIcon* icon = application->AddAndRegisterIcon(iconID)) {
            spec.iconWidth = icon->width;
            spec.iconHeight = icon->height;
            spec.iconPixels = icon->pixels;
        }
    spec.helpText = loadLocalizedString(helpStringID);
    spec.commandID = command;
    ControlRef button = VxWidgets::CreateControl(m_container->GetWinRef(), spec);
    if (!button)
        return kButtonNotMadeErr;
    EmbedControlInPanel(button);
    // Raised only once the control exists, and before the id is formed: the first button gets
    // m_number + 1, and a failed one uses up neither an id nor a place.
    ++m_numButtons;
    VxWidgets::SetControlID(button, kVxControlSignature, m_number + m_numButtons);
    // The pop-up buttons both have command 0 and would overwrite each other under that key.
    if (command != 0)
        m_commandToControlID[command] = m_number + m_numButtons;
    if (outControl)
        *outControl = button;
    return VxEvents::kNoErr;
}

void LayersListControlsPanel::AttachPopUp(ControlRef button, uint32_t command,
                                          std::unique_ptr<VxWidgets::Menu>& menu)
{
    // The panel's member owns the copy and the button gets a plain pointer, so the menu must stay
    // alive as long as the button can open it.
    menu = CopyMenuHolding(command);
    if (menu && button)
        VxWidgets::SetBevelButtonMenu(button, menu.get());
}

void LayersListControlsPanel::Create()
{
    ControlsPanel::Create();
    if (!GetPlacard())
        return;
    for (int32_t i = 0; i < kNumButtons; ++i) {
        ControlRef button = nullptr;
        // A button that fails is skipped and the later ones move up into its place.
        if (AddButton(kButtons[i].command, kButtons[i].icon, kButtons[i].help, &button, nullptr) !=
            VxEvents::kNoErr)
            continue;
        // These are table positions counted from 0; GetPopUpMenu counts the same buttons from 1,
        // as 1 and 5.
        if (i == 0)
            AttachPopUp(button, kCmdInsert2DTo3D, m_insertMenu);
        else if (i == 4)
            AttachPopUp(button, kCmdAddMoveEffect, m_effectMenu);
    }
}

void LayersListControlsPanel::EnableButtonByCommandID(uint32_t command, bool enable)
{
    const auto it = m_commandToControlID.find(command);
    // An unknown command gives 0 and is ignored.
    const int32_t id = it == m_commandToControlID.end() ? 0 : it->second;
    if (id != 0 && m_container)
        m_container->EnableWinControl(id, enable, false);
}

VxWidgets::Menu* LayersListControlsPanel::GetPopUpMenu(int32_t button) const
{
    if (button == 1)
        return m_insertMenu.get();
    if (button == 5)
        return m_effectMenu.get();
    return nullptr;
}

#pragma once
// Menus of the shared menu bar. Items carry a command code, 32-bit properties, a reference value
// and an optional keyboard equivalent. One set of actions serves every window's menu bar.
// Before a menu opens, and before a key is matched against the equivalents, every item with a
// command asks the handler chain whether it is enabled (the command-update event), so a
// disabled command's key does nothing.

#include "platform/events/VxCommand.h"
#include "platform/widgets/VxWindows.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QMenu;

namespace VxWidgets {

// The Window menu's marker item: the tool-window items stand just above it.
constexpr uint32_t kHICommandWindowListSeparator = VxEvents::FourCharCode("wldv");

// Modifier bits of a keyboard equivalent.
constexpr uint32_t kMenuShiftModifier = 1u << 0;
constexpr uint32_t kMenuOptionModifier = 1u << 1;
constexpr uint32_t kMenuControlModifier = 1u << 2;
constexpr uint32_t kMenuNoCommandModifier = 1u << 3;

struct MenuItemSpec
{
    std::wstring text;
    uint32_t command = 0;
    // A character: pressed with the command key (Ctrl) and the modifiers.
    wchar_t key = 0;
    uint32_t modifiers = 0;
    bool separator = false;
    bool hidden = false;
    // -1: no default state; 0 or 1: the 'dfUI' property.
    int32_t defaultUI = -1;
};

class Menu : public VxEvents::MenuItems
{
public:
    Menu(int16_t id, const std::wstring& title);
    ~Menu() override;
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    int16_t GetID() const { return m_id; }
    std::wstring GetTitle() const;
    uint16_t CountItems() const;
    // Items are numbered from 1. Inserts after the item (0: at the top); returns the new index.
    uint16_t InsertItem(uint16_t after, const MenuItemSpec& spec);
    uint16_t AppendItem(const MenuItemSpec& spec);
    void DeleteItem(uint16_t index);
    // The index of the n-th item (from 1) with the command, 0 when none.
    uint16_t FindItemWithCommand(uint32_t command, uint16_t nth = 1) const;

    std::wstring GetItemText(uint16_t index) const;
    void SetItemText(uint16_t index, const std::wstring& text);
    uint32_t GetItemCommand(uint16_t index) const;
    void SetItemRefCon(uint16_t index, void* refCon);
    void* GetItemRefCon(uint16_t index) const;
    // A plain virtual key (see VirtualKeyToQtKey) with no modifier.
    void SetItemVirtualKey(uint16_t index, uint16_t virtualKey);
    std::wstring GetItemShortcutText(uint16_t index) const;
    bool IsItemChecked(uint16_t index) const;
    bool IsItemHidden(uint16_t index) const;
    bool IsItemSeparator(uint16_t index) const;
    void SetItemProperty(uint16_t index, uint32_t creator, uint32_t tag, uint32_t value);
    void SetItemSubmenu(uint16_t index, Menu* submenu);
    // The menu the item opens, when the bar keeps it (see MenuBar::AddSubMenu); else null.
    Menu* GetItemSubmenu(uint16_t index) const;

    bool IsItemEnabled(uint16_t index) const override;
    void SetItemEnabled(uint16_t index, bool enabled) override;
    void SetItemCheckmark(uint16_t index, bool mark) override;
    bool GetItemProperty(uint16_t index, uint32_t creator, uint32_t tag,
                         uint32_t& value) const override;

    // Asks the chain about every item with a command.
    void UpdateEnabling();
    // Chooses the item as the user would: nothing happens when it is disabled.
    void ChooseItem(uint16_t index);

    QMenu* GetQMenu() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int16_t m_id;
};

// A press on the bevel button opens the menu under it instead of sending the button's command.
// The menu stays the caller's and must outlive the button, or be taken back with null first.
void SetBevelButtonMenu(ControlRef button, Menu* menu);

// The Qt key of a virtual key code of the key table (F-keys and the like); 0 when unknown.
int VirtualKeyToQtKey(uint16_t virtualKey);

// The menus of the bar in order; the bar owns them.
class MenuBar
{
public:
    static MenuBar& Instance();
    void AddMenu(std::unique_ptr<Menu> menu);
    // Also a menu held as a submenu, by id. Null when none.
    Menu* GetMenu(int16_t id) const;
    const std::vector<Menu*>& GetMenus() const { return m_order; }
    // Submenus are kept here too but are not shown in the bar.
    void AddSubMenu(std::unique_ptr<Menu> menu);
    // The first menu of the bar holding an item with the command, and its index.
    Menu* FindMenuWithCommand(uint32_t command, uint16_t* index) const;
    Menu* GetMenuForQMenu(const QMenu* menu) const;
    void UpdateEnabling();
    void Clear();

private:
    MenuBar() = default;
    std::vector<std::unique_ptr<Menu>> m_menus;
    std::vector<Menu*> m_order;
};

} // namespace VxWidgets

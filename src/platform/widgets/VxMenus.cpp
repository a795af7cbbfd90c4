/*
 * Builds menus on QMenu and QAction, has one registry own them and puts them into windows' menu
 * bars. Items are addressed by an index from 1, and what Qt has no place for is kept in a map
 * keyed by the item's action. A chosen item, by mouse, key or call, ends in its action's triggered
 * signal, which sends the item's command through ProcessCommand. Before a menu opens or a shortcut
 * is matched, each item with a command is passed to UpdateCommandStatus, so its state is current.
 * Windows' bars share the same QMenu objects, so the bars must go before the menus.
 */
#include "platform/widgets/VxMenus.h"

#include "platform/widgets/VxWidgetsInternal.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

#include <map>
#include <utility>

namespace VxWidgets {

namespace {

struct ItemData
{
    // 0 means no command: choosing the item sends nothing, and enabling passes it by.
    uint32_t command = 0;
    void* refCon = nullptr;
    // Keyed by creator, then tag.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> properties;
};

// Enabling runs before a key is matched: a menu that is never opened still has its
// equivalents in the right state.
class ShortcutEnabler : public QObject
{
public:
    // An override climbs from the focused widget through its parents until one accepts it. Testing
    // for the window makes the update run once for a key, not at each step. The event itself is
    // left to go on to the shortcut matching.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            MenuBar::Instance().UpdateEnabling();
        return QObject::eventFilter(watched, event);
    }
};

// Called for each menu built, but only the first call installs a filter; a second would run every
// update twice. With no application object it does nothing, so a later call can still succeed.
void InstallShortcutEnabler()
{
    static ShortcutEnabler* s_enabler = nullptr;
    if (s_enabler || !QCoreApplication::instance())
        return;
    s_enabler = new ShortcutEnabler;
    s_enabler->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(s_enabler);
}

} // namespace

// The actions are children of the QMenu and go with it, so the map's keys are borrowed pointers.
// An action deleted earlier must take its entry out first.
struct Menu::Impl
{
    QMenu menu;
    std::map<QAction*, ItemData> data;

    // With three items, 1 to 3 give actions 0 to 2; 0 and 4 give null, which the callers treat as
    // no such item.
    QAction* At(uint16_t index) const
    {
        const auto actions = menu.actions();
        if (index < 1 || index > actions.size())
            return nullptr;
        return actions[index - 1];
    }
    // An action not in the menu gives -1 + 1 = 0, the index that means no item.
    uint16_t IndexOf(QAction* action) const { return uint16_t(menu.actions().indexOf(action) + 1); }
};

Menu::Menu(int16_t id, const std::wstring& title) : m_impl(std::make_unique<Impl>()), m_id(id)
{
    m_impl->menu.setTitle(QString::fromStdWString(title));
    QObject::connect(&m_impl->menu, &QMenu::aboutToShow, &m_impl->menu,
                     [this] { UpdateEnabling(); });
    InstallShortcutEnabler();
}

Menu::~Menu() = default;

std::wstring Menu::GetTitle() const
{
    return m_impl->menu.title().toStdWString();
}

uint16_t Menu::CountItems() const
{
    return uint16_t(m_impl->menu.actions().size());
}

// With three items, after = 1 puts the new one ahead of the old second item and returns 2. 0
// inserts at the front; a value at or past the count appends, as there is no action to go before.
uint16_t Menu::InsertItem(uint16_t after, const MenuItemSpec& spec)
{
    auto* action = new QAction(QString::fromStdWString(spec.text), &m_impl->menu);
    action->setSeparator(spec.separator);
    action->setVisible(!spec.hidden);
    // The key works whichever of the program's windows is active.
    action->setShortcutContext(Qt::ApplicationShortcut);
    if (spec.key) {
        // Qt's codes for letters are those of the capitals: 'n' (0x6E) becomes 0x4E, Qt::Key_N.
        int key = QChar(char16_t(spec.key)).toUpper().unicode();
        int mods = Qt::CTRL;
        // Has to come before the other modifiers, since it clears the whole mask: with shift also
        // set, 's' ends as Shift+S, and with no bits set as Ctrl+S.
        if (spec.modifiers & kMenuNoCommandModifier)
            mods = 0;
        if (spec.modifiers & kMenuShiftModifier)
            mods |= Qt::SHIFT;
        if (spec.modifiers & kMenuOptionModifier)
            mods |= Qt::ALT;
        if (spec.modifiers & kMenuControlModifier)
            mods |= Qt::META;
        action->setShortcut(QKeySequence(key | mods));
    }
    ItemData data;
    data.command = spec.command;
    // A negative value stores nothing, so GetItemProperty answers false instead of giving a
    // number.
    if (spec.defaultUI >= 0)
        data.properties[{VxEvents::FourCharCode("VXtd"), VxEvents::FourCharCode("dfUI")}] =
            uint32_t(spec.defaultUI);
    m_impl->data[action] = data;
    // Command and index are looked up when the item is chosen, so items inserted or deleted since
    // then are accounted for. With the action as context, the connection ends when the action
    // does.
    QObject::connect(action, &QAction::triggered, action, [this, action] {
        VxEvents::HICommand command;
        command.attributes = VxEvents::kCommandFromMenu;
        command.commandID = m_impl->data[action].command;
        command.menu = this;
        command.menuItemIndex = m_impl->IndexOf(action);
        if (command.commandID)
            VxEvents::ProcessCommand(command);
    });
    QAction* before = m_impl->At(uint16_t(after + 1));
    m_impl->menu.insertAction(before, action);
    return m_impl->IndexOf(action);
}

uint16_t Menu::AppendItem(const MenuItemSpec& spec)
{
    return InsertItem(CountItems(), spec);
}

// Items after the deleted one move down by one, so indexes held by callers must be looked up
// again.
void Menu::DeleteItem(uint16_t index)
{
    if (QAction* action = m_impl->At(index)) {
        m_impl->data.erase(action);
        m_impl->menu.removeAction(action);
        delete action;
    }
}

// nth counts from 1: with commands 5, 7, 5, asking for the second 5 gives 3. Too few matches, or
// nth = 0, give 0.
uint16_t Menu::FindItemWithCommand(uint32_t command, uint16_t nth) const
{
    const auto actions = m_impl->menu.actions();
    uint16_t seen = 0;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        auto it = m_impl->data.find(actions[i]);
        if (it != m_impl->data.end() && it->second.command == command && ++seen == nth)
            return uint16_t(i + 1);
    }
    return 0;
}

std::wstring Menu::GetItemText(uint16_t index) const
{
    QAction* action = m_impl->At(index);
    return action ? action->text().toStdWString() : std::wstring();
}

void Menu::SetItemText(uint16_t index, const std::wstring& text)
{
    if (QAction* action = m_impl->At(index))
        action->setText(QString::fromStdWString(text));
}

uint32_t Menu::GetItemCommand(uint16_t index) const
{
    QAction* action = m_impl->At(index);
    return action ? m_impl->data[action].command : 0;
}

// The pointer is kept and handed back as it is; whoever sets it keeps what it points to alive.
void Menu::SetItemRefCon(uint16_t index, void* refCon)
{
    if (QAction* action = m_impl->At(index))
        m_impl->data[action].refCon = refCon;
}

void* Menu::GetItemRefCon(uint16_t index) const
{
    QAction* action = m_impl->At(index);
    return action ? m_impl->data[action].refCon : nullptr;
}

// Replaces the item's shortcut with the bare key, without modifiers. A code the table lacks leaves
// the shortcut as it was.
void Menu::SetItemVirtualKey(uint16_t index, uint16_t virtualKey)
{
    QAction* action = m_impl->At(index);
    int key = VirtualKeyToQtKey(virtualKey);
    if (action && key)
        action->setShortcut(QKeySequence(key));
}

std::wstring Menu::GetItemShortcutText(uint16_t index) const
{
    QAction* action = m_impl->At(index);
    return action ? action->shortcut().toString(QKeySequence::PortableText).toStdWString()
                  : std::wstring();
}

bool Menu::IsItemChecked(uint16_t index) const
{
    QAction* action = m_impl->At(index);
    return action && action->isChecked();
}

bool Menu::IsItemHidden(uint16_t index) const
{
    QAction* action = m_impl->At(index);
    return action && !action->isVisible();
}

bool Menu::IsItemSeparator(uint16_t index) const
{
    QAction* action = m_impl->At(index);
    return action && action->isSeparator();
}

void Menu::SetItemProperty(uint16_t index, uint32_t creator, uint32_t tag, uint32_t value)
{
    if (QAction* action = m_impl->At(index))
        m_impl->data[action].properties[{creator, tag}] = value;
}

// The action only refers to the submenu and does not own it. Hand the submenu to MenuBar as well:
// GetItemSubmenu and UpdateEnabling find it only there.
void Menu::SetItemSubmenu(uint16_t index, Menu* submenu)
{
    if (QAction* action = m_impl->At(index))
        action->setMenu(submenu ? submenu->GetQMenu() : nullptr);
}

Menu* Menu::GetItemSubmenu(uint16_t index) const
{
    QAction* action = m_impl->At(index);
    return action ? MenuBar::Instance().GetMenuForQMenu(action->menu()) : nullptr;
}

bool Menu::IsItemEnabled(uint16_t index) const
{
    QAction* action = m_impl->At(index);
    return action && action->isEnabled();
}

void Menu::SetItemEnabled(uint16_t index, bool enabled)
{
    if (QAction* action = m_impl->At(index))
        action->setEnabled(enabled);
}

void Menu::SetItemCheckmark(uint16_t index, bool mark)
{
    if (QAction* action = m_impl->At(index)) {
        // Qt ignores setChecked on an action that is not checkable. Once checkable, an item stays
        // so when its mark is removed.
        action->setCheckable(mark || action->isCheckable());
        action->setChecked(mark);
    }
}

bool Menu::GetItemProperty(uint16_t index, uint32_t creator, uint32_t tag, uint32_t& value) const
{
    QAction* action = m_impl->At(index);
    if (!action)
        return false;
    const auto& properties = m_impl->data[action].properties;
    auto it = properties.find({creator, tag});
    if (it == properties.end())
        return false;
    value = it->second;
    return true;
}

void Menu::UpdateEnabling()
{
    const auto actions = m_impl->menu.actions();
    for (qsizetype i = 0; i < actions.size(); ++i) {
        uint32_t code = m_impl->data[actions[i]].command;
        if (code == 0)
            continue;
        VxEvents::HICommand command;
        command.attributes = VxEvents::kCommandFromMenu;
        command.commandID = code;
        command.menu = this;
        command.menuItemIndex = uint16_t(i + 1);
        VxEvents::UpdateCommandStatus(command);
    }
    // Submenus are updated too, so that shortcuts inside them are right without opening them. A
    // menu must not contain itself at any depth, or this would not end.
    for (QAction* action : actions)
        if (Menu* sub = MenuBar::Instance().GetMenuForQMenu(action->menu()))
            sub->UpdateEnabling();
}

void Menu::ChooseItem(uint16_t index)
{
    if (QAction* action = m_impl->At(index))
        action->trigger();
}

QMenu* Menu::GetQMenu() const
{
    return &m_impl->menu;
}

// A null control, or one that is not a tool button, is left alone. The button does not own the
// menu, which must outlive its use there.
void SetBevelButtonMenu(ControlRef button, Menu* menu)
{
    auto* tool = qobject_cast<QToolButton*>(button ? ControlWidget(button) : nullptr);
    if (!tool)
        return;
    tool->setMenu(menu ? menu->GetQMenu() : nullptr);
    tool->setPopupMode(menu ? QToolButton::InstantPopup : QToolButton::DelayedPopup);
}

// 0 stands for a code not in the table.
int VirtualKeyToQtKey(uint16_t virtualKey)
{
    static const std::map<uint16_t, int> s_keys = {
        {0x7A, Qt::Key_F1},    {0x78, Qt::Key_F2},     {0x63, Qt::Key_F3},     {0x76, Qt::Key_F4},
        {0x60, Qt::Key_F5},    {0x61, Qt::Key_F6},     {0x62, Qt::Key_F7},     {0x64, Qt::Key_F8},
        {0x65, Qt::Key_F9},    {0x6D, Qt::Key_F10},    {0x67, Qt::Key_F11},    {0x6F, Qt::Key_F12},
        {0x31, Qt::Key_Space}, {0x35, Qt::Key_Escape}, {0x24, Qt::Key_Return}, {0x30, Qt::Key_Tab},
    };
    auto it = s_keys.find(virtualKey);
    return it == s_keys.end() ? 0 : it->second;
}

// Built at first use and destroyed at program exit. The menus hold widgets, so Clear should run
// while the application object still exists.
MenuBar& MenuBar::Instance()
{
    static MenuBar s_bar;
    return s_bar;
}

void MenuBar::AddMenu(std::unique_ptr<Menu> menu)
{
    // Taken before the move below, which empties the pointer.
    m_order.push_back(menu.get());
    m_menus.push_back(std::move(menu));
}

// Owned and found by id like the others, but left out of m_order, so it is reached for enabling
// only through the item that carries it.
void MenuBar::AddSubMenu(std::unique_ptr<Menu> menu)
{
    m_menus.push_back(std::move(menu));
}

Menu* MenuBar::GetMenu(int16_t id) const
{
    for (const auto& menu : m_menus)
        if (menu->GetID() == id)
            return menu.get();
    return nullptr;
}

// Looks through the bar's own menus, not their submenus. index may be null, and is left untouched
// when nothing is found.
Menu* MenuBar::FindMenuWithCommand(uint32_t command, uint16_t* index) const
{
    for (Menu* menu : m_order) {
        if (uint16_t i = menu->FindItemWithCommand(command)) {
            if (index)
                *index = i;
            return menu;
        }
    }
    return nullptr;
}

// Null is a normal argument here: actions without a submenu pass it, and get null back.
Menu* MenuBar::GetMenuForQMenu(const QMenu* menu) const
{
    for (const auto& m : m_menus)
        if (menu && m->GetQMenu() == menu)
            return m.get();
    return nullptr;
}

void MenuBar::UpdateEnabling()
{
    for (Menu* menu : m_order)
        menu->UpdateEnabling();
}

void MenuBar::Clear()
{
    // Windows' bars refer to the menus: they let go first.
    for (Window* window : AllWindows()) {
        delete window->m_menuBar;
        // AttachMenuBar deletes whatever this points to, so it must not keep the old address.
        window->m_menuBar = nullptr;
    }
    m_order.clear();
    m_menus.clear();
}

void AttachMenuBar(WindowRef window)
{
    // Bounds and bar height are both read before the old bar goes, as the adjustment below
    // compares against them.
    Rect content = GetWindowBounds(window, kWindowContentRgn);
    const int32_t before = window->MenuBarHeight();
    delete window->m_menuBar;
    window->m_menuBar = new QMenuBar(window);
    // Keeps the bar inside the window, where its height counts, even on platforms with a shared
    // bar of their own.
    window->m_menuBar->setNativeMenuBar(false);
    for (Menu* menu : MenuBar::Instance().GetMenus())
        window->m_menuBar->addMenu(menu->GetQMenu());
    window->m_menuBar->show();
    // The content keeps its size. It keeps its place too, and the frame grows upwards by the
    // bar, unless the program placed the frame (cascaded from another window, whose title and
    // bar it must leave in view): then the frame stays and the content moves down.
    if (window->m_placedByFrame) {
        // A first bar 24 high moves top and bottom down by 24; replacing a bar with one of equal
        // height gives 0 and moves nothing.
        const int32_t grown = window->MenuBarHeight() - before;
        content.top += grown;
        content.bottom += grown;
    }
    SetWindowContentBounds(window, content);
}

} // namespace VxWidgets

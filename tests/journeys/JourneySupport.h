#pragma once
// A journey is a user's session with the assembled application. Each phase that would cross
// a process boundary (a quit, a crash, the next start) runs in a child: this executable again,
// told by the environment which phase to run and which home it shares with its parent.

#include "DocumentWindowSupport.h"

#include "foundation/EventsTestSupport.h"

#include "platform/widgets/VxDialogs.h"
#include "tools/ToolManager.h"
#include "tools/ToolPalette.h"
#include "platform/widgets/VxMenus.h"
#include "platform/widgets/VxWindows.h"
#include "ui/MacWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace journey {

namespace fs = std::filesystem;

// Read by main: the home a child phase shares with its parent.
inline constexpr const char* kRootVariable = "VX_JOURNEY_ROOT";

void Kill(struct Child& child);

// A running child phase; one still running when its test gives up is killed.
struct Child
{
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&& other) noexcept : pid(other.pid), status(other.status) { other.pid = -1; }
    ~Child() { Kill(*this); }

    pid_t pid = -1;
    // The child's status once it ended; -1 while it runs.
    int status = -1;
};

// Starts the phase (a disabled test of this executable) in a child sharing root.
Child StartPhase(const std::string& phase, const fs::path& root);
// Waits for it to end, at most seconds; false when it was still running (it is then killed).
bool WaitPhase(Child& child, double seconds);
// Runs the phase to its end; true when it passed.
bool RunPhase(const std::string& phase, const fs::path& root, double seconds = 120);
// Waits until path exists or the child ended; true when it exists.
bool WaitForFile(const Child& child, const fs::path& path, double seconds);

// Picks name in the next file dialog once its folder lists it, then accepts the dialog; the
// watch for the dialog lasts as long as the timer returned.
inline std::unique_ptr<QTimer> ChooseInNextFileDialog(const std::wstring& name)
{
    auto chooser = std::make_unique<QTimer>();
    chooser->setInterval(5);
    QTimer* timer = chooser.get();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, name]() {
        if (!VxWidgets::FileDialogDriver::IsOpen() || !VxWidgets::FileDialogDriver::Activate(name))
            return;
        if (VxWidgets::FileDialogDriver::IsOpen())
            VxWidgets::FileDialogDriver::Accept();
        timer->stop();
    });
    timer->start();
    return chooser;
}

// Watches the end of the command chain while it lives: a command that passes every window and
// the application unhandled is one nothing is wired to.
class UnhandledCommands
{
public:
    UnhandledCommands()
    {
        m_handler = VxEvents::InstallHandler(
            VxEvents::ApplicationTarget(), &UnhandledCommands::Last,
            {{VxEvents::kEventClassCommand, VxEvents::kEventCommandProcess}}, this);
    }
    ~UnhandledCommands() { VxEvents::RemoveHandler(m_handler); }
    UnhandledCommands(const UnhandledCommands&) = delete;
    UnhandledCommands& operator=(const UnhandledCommands&) = delete;

    bool Seen(uint32_t command) const
    {
        return std::find(m_unhandled.begin(), m_unhandled.end(), command) != m_unhandled.end();
    }

private:
    static VxEvents::OSStatus Last(VxEvents::CallRef call, const VxEvents::EventRef& event,
                                   void* self)
    {
        const VxEvents::OSStatus status = VxEvents::CallNextHandler(call, event);
        VxEvents::HICommand command;
        if (status == VxEvents::kEventNotHandledErr &&
            event->GetParameter(VxEvents::kParamDirectObject, VxEvents::kTypeHICommand, command))
            static_cast<UnhandledCommands*>(self)->m_unhandled.push_back(command.commandID);
        return status;
    }

    VxEvents::HandlerRef m_handler;
    std::vector<uint32_t> m_unhandled;
};

inline std::string CommandName(uint32_t code)
{
    std::string name = "'";
    for (int shift = 24; shift >= 0; shift -= 8)
        name += char((code >> shift) & 0xFF);
    return name + "'";
}

// The menus the person opens to reach the command's item, the bar's menu first, and the item's
// index in the last of them; empty when no item sends it.
inline std::vector<VxWidgets::Menu*> MenusToItem(VxWidgets::Menu* menu, uint32_t code,
                                                 uint16_t* index)
{
    if ((*index = menu->FindItemWithCommand(code)) != 0)
        return {menu};
    for (QAction* action : menu->GetQMenu()->actions())
        if (VxWidgets::Menu* sub = VxWidgets::MenuBar::Instance().GetMenuForQMenu(action->menu())) {
            std::vector<VxWidgets::Menu*> path = MenusToItem(sub, code, index);
            if (!path.empty()) {
                path.insert(path.begin(), menu);
                return path;
            }
        }
    return {};
}

// Chooses the command's item in the menu bar as the person does: each menu on the way opens,
// which asks the command chain from the focused window up whether its items are enabled, and
// the item is chosen, which sends the command down the same chain. An item that is missing,
// shows disabled or reaches no handler fails with the command's name.
inline ::testing::AssertionResult ChooseMenuItem(uint32_t command)
{
    std::vector<VxWidgets::Menu*> menus;
    uint16_t index = 0;
    for (VxWidgets::Menu* menu : VxWidgets::MenuBar::Instance().GetMenus())
        if (!(menus = MenusToItem(menu, command, &index)).empty())
            break;
    if (menus.empty())
        return ::testing::AssertionFailure() << "no menu item sends " << CommandName(command);
    for (VxWidgets::Menu* menu : menus)
        Q_EMIT menu->GetQMenu()->aboutToShow();
    VxWidgets::Menu* menu = menus.back();
    const std::string text = QString::fromStdWString(menu->GetItemText(index)).toStdString();
    if (!menu->IsItemEnabled(index))
        return ::testing::AssertionFailure()
               << "menu item \"" << text << "\" (" << CommandName(command) << ") is disabled";
    UnhandledCommands unhandled;
    menu->ChooseItem(index);
    if (unhandled.Seen(command))
        return ::testing::AssertionFailure() << "menu item \"" << text << "\" ("
                                             << CommandName(command) << ") reached no handler";
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult ChooseMenuItem(const char (&code)[5])
{
    return ChooseMenuItem(VxEvents::FourCharCode(code));
}

// What the window system reports once the program brought the window to the front; the
// offscreen platform never does, so the session reports it.
inline void ReportActivation(MacWindow* window)
{
    window->SendEvent2Window(
        VxEvents::CreateEvent(VxWidgets::kEventClassWindow, VxWidgets::kEventWindowActivated));
}

// A click on the tool's button in the tool palette once the palette shows it enabled; true when
// the tool is then the active one.
inline bool ChooseToolInPalette(TesselApplication& app, uint32_t tool)
{
    ToolBarWnd* palette = app.GetToolPalette();
    if (!palette || !palette->GetPanel())
        return false;
    const int32_t id = palette->GetPanel()->GetButtonControlID(tool);
    auto* button =
        qobject_cast<QAbstractButton*>(VxWidgets::ControlWidget(palette->GetWinControlByID(id)));
    if (!button ||
        !vxtest::PumpUntil([&] { return button->isVisible() && button->isEnabled(); }, 20))
        return false;
    button->click();
    return uint32_t(ToolManager::GetInstance()->GetActiveTool()) == tool;
}

// A click on a button of the window, as the person gives it: refused when the button is not
// shown or not enabled, failed when its command reaches no handler.
inline ::testing::AssertionResult ClickButton(MacWindow* window, int32_t id)
{
    VxWidgets::ControlRef control = window->GetWinControlByID(id);
    auto* button = qobject_cast<QAbstractButton*>(VxWidgets::ControlWidget(control));
    const std::string name = CommandName(VxWidgets::GetControlCommandID(control));
    if (!button)
        return ::testing::AssertionFailure() << "no button " << id << " " << name;
    if (!button->isVisible() || !button->isEnabled())
        return ::testing::AssertionFailure() << "button \"" << button->text().toStdString()
                                             << "\" (" << name << ") is not there to click";
    UnhandledCommands unhandled;
    button->click();
    if (unhandled.Seen(VxWidgets::GetControlCommandID(control)))
        return ::testing::AssertionFailure() << "button \"" << button->text().toStdString()
                                             << "\" (" << name << ") reached no handler";
    return ::testing::AssertionSuccess();
}

// The widget that holds a window's content, where window content coordinates start.
inline QWidget* ContentOf(QWidget* inside)
{
    QWidget* content = inside;
    while (content->parentWidget() && !content->parentWidget()->isWindow())
        content = content->parentWidget();
    return content;
}

// A press of the left button at a point of the widget (and its release when the press did not
// start a drag), as the window system delivers them; true when a handler took the press.
inline bool PressAt(QWidget* target, QPoint local)
{
    const QPointF at(local);
    QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
    return press.isAccepted();
}

inline std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace journey

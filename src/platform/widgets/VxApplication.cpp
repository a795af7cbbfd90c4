#include "platform/widgets/VxApplication.h"

#include <QApplication>
#include <QProxyStyle>
#include <QSessionManager>
#include <QStyle>
#include <QTimer>

#include <map>

namespace VxWidgets {

namespace {

struct Entry
{
    AppleEventProc proc = nullptr;
    void* refCon = nullptr;
};

std::map<uint32_t, Entry>& Handlers()
{
    static std::map<uint32_t, Entry> s_handlers;
    return s_handlers;
}

// Set while RunApplicationEventLoop runs.
bool s_loopRunning = false;

// The help-tag delay is a style hint in Qt: the running style stays what it was underneath.
class HelpTagDelayStyle : public QProxyStyle
{
public:
    HelpTagDelayStyle(const QString& base, int delay) : QProxyStyle(base), m_delay(delay) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        if (hint == QStyle::SH_ToolTip_WakeUpDelay)
            return m_delay;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
    int m_delay;
};

} // namespace

void InstallAppleEventHandler(uint32_t eventID, AppleEventProc proc, void* refCon)
{
    Handlers()[eventID] = Entry{proc, refCon};
}

void RemoveAppleEventHandlers()
{
    Handlers().clear();
}

VxEvents::OSStatus DeliverAppleEvent(uint32_t eventID, const std::vector<std::wstring>& files)
{
    auto it = Handlers().find(eventID);
    if (it == Handlers().end() || !it->second.proc)
        return kAEEventNotHandledErr;
    auto event = VxEvents::CreateEvent(kCoreEventClass, eventID);
    if (eventID == kAEOpenDocuments)
        event->SetParameter(VxEvents::kParamDirectObject, kTypeFileList, files);
    auto reply = VxEvents::CreateEvent(kCoreEventClass, VxEvents::FourCharCode("ansr"));
    VxEvents::OSStatus result = it->second.proc(event, reply, it->second.refCon);
    // A quit that the handler lets through is the desktop's to carry out: the loop ends.
    if (eventID == kAEQuitApplication && result == kAEEventNotHandledErr)
        QuitApplicationEventLoop();
    return result;
}

void SetHelpTagDelay(int milliseconds)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (auto* style = dynamic_cast<HelpTagDelayStyle*>(QApplication::style())) {
        style->m_delay = milliseconds;
        return;
    }
    QApplication::setStyle(new HelpTagDelayStyle(QApplication::style()->name(), milliseconds));
}

int GetHelpTagDelay()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    return QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay);
}

int RunApplicationEventLoop(const std::vector<std::wstring>& files)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return 1;
    QTimer::singleShot(0, app, [files] {
        DeliverAppleEvent(kAEOpenApplication);
        if (!files.empty())
            DeliverAppleEvent(kAEOpenDocuments, files);
    });
    auto connection = QObject::connect(
        app, &QGuiApplication::commitDataRequest, app, [](QSessionManager& manager) {
            // The session manager must grant interaction before a save question shows; a quit
            // that the user then cancels keeps the session from ending.
            const bool mayAsk = manager.allowsInteraction();
            if (HandleSessionCommitRequest() && mayAsk)
                manager.cancel();
        });
    const bool wasRunning = s_loopRunning;
    s_loopRunning = true;
    int result = app->exec();
    s_loopRunning = wasRunning;
    QObject::disconnect(connection);
    return result;
}

bool HandleSessionCommitRequest()
{
    if (!s_loopRunning)
        return false;
    // A handled quit is one the user cancelled; an unhandled one ends the loop.
    return DeliverAppleEvent(kAEQuitApplication) != kAEEventNotHandledErr;
}

void QuitApplicationEventLoop(int code)
{
    // Qt remembers an exit asked for outside its loop and ends every local loop run later at
    // once; with no application loop running there is nothing to end.
    if (QCoreApplication::instance() && s_loopRunning)
        QCoreApplication::exit(code);
}

} // namespace VxWidgets

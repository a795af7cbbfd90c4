#pragma once

// A field's text as the user typed it, read back the way the panels read it.

#include "foundation/tstring.h"
#include "platform/events/VxCommand.h"
#include "platform/widgets/VxWindows.h"
#include "ui/UIWindow.h"

#include <QString>
#include <Qt>

namespace vxtest {

void SetFieldText(VxWidgets::ControlRef field, const tstring& text);
tstring GetFieldText(VxWidgets::ControlRef field);
// What the window does before it hands an edit update on: the size field's inches.
void RefreshSizeField(VxWidgets::ControlRef field);
// A key typed into the field as the desktop delivers it: the shortcuts' turn first, then the
// key press and its release.
void TypeKey(VxWidgets::ControlRef field, int key, Qt::KeyboardModifiers modifiers,
             const QString& text = QString());

// A document window that only counts the undo and redo commands it receives.
class CountingDocWindow : public DocWindow
{
public:
    CountingDocWindow() : DocWindow(L"") { m_bounds = VxQDRect{100, 100, 400, 500}; }
    ~CountingDocWindow() override { VxEvents::RemoveHandler(m_counter); }
    void Create() override
    {
        DocWindow::Create();
        m_counter = VxEvents::InstallHandler(
            GetEventTarget(), &Count,
            {{VxEvents::kEventClassCommand, VxEvents::kEventCommandProcess}}, this);
    }
    int undos = 0;
    int redos = 0;

private:
    static VxEvents::OSStatus Count(VxEvents::CallRef, const VxEvents::EventRef& event, void* data)
    {
        auto* window = static_cast<CountingDocWindow*>(data);
        VxEvents::HICommand command;
        event->GetParameter(VxEvents::kParamDirectObject, VxEvents::kTypeHICommand, command);
        if (command.commandID == VxEvents::FourCharCode("undo"))
            ++window->undos;
        else if (command.commandID == VxEvents::FourCharCode("redo"))
            ++window->redos;
        else
            return VxEvents::kEventNotHandledErr;
        return VxEvents::kNoErr;
    }
    VxEvents::HandlerRef m_counter;
};

} // namespace vxtest

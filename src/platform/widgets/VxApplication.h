#pragma once
// The application's run loop and the three requests the desktop makes of an application:
// open (the program started), open documents (file paths from the command line or handed on
// by a second launch) and quit (also when the desktop session ends). Each request reaches the
// handler installed for it as an event of class 'aevt' with a reply event.

#include "platform/events/VxEvents.h"

#include <string>
#include <vector>

namespace VxWidgets {

constexpr uint32_t kCoreEventClass = VxEvents::FourCharCode("aevt");
constexpr uint32_t kAEOpenApplication = VxEvents::FourCharCode("oapp");
constexpr uint32_t kAEOpenDocuments = VxEvents::FourCharCode("odoc");
constexpr uint32_t kAEQuitApplication = VxEvents::FourCharCode("quit");
constexpr uint32_t kTypeFileList = VxEvents::FourCharCode("list");
constexpr VxEvents::OSStatus kAEEventNotHandledErr = -1708;

using AppleEventProc = VxEvents::OSStatus (*)(const VxEvents::EventRef& event,
                                              const VxEvents::EventRef& reply, void* refCon);

void InstallAppleEventHandler(uint32_t eventID, AppleEventProc proc, void* refCon);
void RemoveAppleEventHandlers();
// Hands a request to its handler at once; kAEEventNotHandledErr when none is installed.
VxEvents::OSStatus DeliverAppleEvent(uint32_t eventID, const std::vector<std::wstring>& files = {});

// Runs the main loop until QuitApplicationEventLoop; the open request, then (with files) the
// open-documents request, are delivered once the loop runs.
int RunApplicationEventLoop(const std::vector<std::wstring>& files);
void QuitApplicationEventLoop(int code = 0);

// What the running loop does when the desktop session asks the application to commit its data
// before logging out: the quit request. Tests have no session manager, so they call this in
// place of it. True when the user cancelled the quit (the session should not end); false when
// the application quits or no loop runs.
bool HandleSessionCommitRequest();

// How long the pointer rests on a control before its help tag shows, in milliseconds; it
// applies to every window of the application. Get answers what the running style uses.
void SetHelpTagDelay(int milliseconds);
int GetHelpTagDelay();

} // namespace VxWidgets

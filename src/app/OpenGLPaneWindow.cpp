/*
 * Hosts an OpenGL pane in a document window and turns keys, commands and timer ticks into calls on
 * that pane and on the lenticular image. The tool manager is shared between windows, so activation
 * points it at this window's pane and picks a tool, while deactivation stores the tool and stops
 * playback. Zoom and anaglyph commands change the pane first and then recompute the eye offsets,
 * which depend on both. The pane and the document may each be absent, so the methods that need one
 * check for it and otherwise do nothing or return a neutral value.
 */
#include "app/OpenGLPaneWindow.h"

#include "document/LenticularImage.h"
#include "foundation/CallbackFunctors.h"
#include "foundation/MacEventHandler.h"
#include "foundation/VxCommandUI.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "platform/events/VxMainLoopTimer.h"
#include "platform/widgets/VxInput.h"
#include "platform/widgets/VxMenus.h"
#include "tools/ToolManager.h"
#include "ui/PlatformUtils.h"
#include "ui/VxOpenGLPane.h"
#include "ui/WindowManager.h"

#include <cmath>

using namespace VxEvents;
using namespace VxWidgets;

// Static, so a change of modifiers is noticed even when the previous key event went to another
// window of this kind.
uint32_t VxOpenGLPaneWnd::ms_lastModifiers = 0;

namespace {

// The space bar by its character, whatever key produced it; the space bar's key code is its
// character too.
bool IsSpaceKey(const EventRef& event)
{
    // Both start at zero, so a parameter the event lacks cannot pass for a space.
    uint32_t text = 0;
    uint32_t code = 0;
    event->GetParameter(kParamKeyText, kTypeUInt32, text);
    event->GetParameter(kParamKeyCode, kTypeUInt32, code);
    return text == uint32_t(' ') || code == uint32_t(' ');
}

Point MouseInWindow(WindowRef window)
{
    return GlobalToLocal(window, GetGlobalMouseLocation());
}

// Calls a callback through a virtual slot, so that a subclass's override is the one run.
class RulersCommand : public ProcessCommandBaseFunctor
{
public:
    explicit RulersCommand(VxOpenGLPaneWnd* window) : m_window(window) {}
    OSStatus operator()(HICommand command) override
    {
        return m_window->ShowHideRulersCmdCB(command);
    }

private:
    // Borrowed, not owned: the window must outlive the functor.
    VxOpenGLPaneWnd* m_window;
};

class RulersEnabling : public SetCommandUIBaseFunctor
{
public:
    explicit RulersEnabling(VxOpenGLPaneWnd* window) : m_window(window) {}
    OSStatus operator()(HICommand command) override
    {
        return m_window->ShowHideRulersUICB(command);
    }

private:
    VxOpenGLPaneWnd* m_window;
};

} // namespace

VxOpenGLPaneWnd::VxOpenGLPaneWnd() : DocWindow(L"") {}

// The timer goes before the pane because its callback works on the pane.
VxOpenGLPaneWnd::~VxOpenGLPaneWnd()
{
    m_playTimer.reset();
    m_pane.reset();
}

void VxOpenGLPaneWnd::Create()
{
    DocWindow::Create();
    // The two anaglyph commands share one pair of callbacks, which tell them apart by the command
    // ID.
    RegisterCommand(
        kCmdAnaglyphColour,
        new ProcessCommandMethodFunctor<VxOpenGLPaneWnd>(this,
                                                         &VxOpenGLPaneWnd::ToggleAnaglyphCmdCB),
        new SetCommandUIMethodFunctor<VxOpenGLPaneWnd>(this, &VxOpenGLPaneWnd::ToggleAnaglyphUICB));
    RegisterCommand(
        kCmdAnaglyphGray,
        new ProcessCommandMethodFunctor<VxOpenGLPaneWnd>(this,
                                                         &VxOpenGLPaneWnd::ToggleAnaglyphCmdCB),
        new SetCommandUIMethodFunctor<VxOpenGLPaneWnd>(this, &VxOpenGLPaneWnd::ToggleAnaglyphUICB));
    RegisterCommand(kCmdRulers, new RulersCommand(this), new RulersEnabling(this));
}

OSStatus VxOpenGLPaneWnd::HandleKeyboardEvents(CallRef callRef, const EventRef& event)
{
    uint32_t qtModifiers = 0;
    const bool hasModifiers = event->GetParameter(kParamKeyModifiers, kTypeUInt32, qtModifiers);
    const uint32_t modifiers = ModifiersFromQt(qtModifiers);
    bool updateCursor = IsSpaceKey(event);
    // Alt pressed or released arrives as a key of its own whose modifiers already tell the
    // new state; comparing the option bit catches it without a mouse move.
    if (hasModifiers) {
        // The exclusive or leaves the option bit set only if it differs from the last event:
        // pressing or releasing Alt updates the cursor, while pressing Shift with Alt unchanged
        // does not.
        if ((modifiers ^ ms_lastModifiers) & kOptionKey)
            updateCursor = true;
        // Stored only when the event carried modifiers; otherwise a missing value would read as
        // zero and look like Alt being released.
        ms_lastModifiers = modifiers;
    }
    if (updateCursor && m_window)
        SetMouseCursor(MouseInWindow(m_window));

    // The tools get the key first. The base class sees it only if they report it as not handled;
    // any other result, an error included, ends here.
    OSStatus result = ToolManager::GetInstance()->HandleKeyboardEvents(callRef, event);
    if (result == kEventNotHandledErr)
        return DocWindow::HandleKeyboardEvents(callRef, event);
    return result;
}

// Chooses the cursor by precedence: the theme cursor outside the pane, then the arcball tool while
// Alt is held, then the hand tool while space is down, and last whatever the tool manager sets. A
// held key whose tool is missing or cannot be activated falls through to the next choice.
void VxOpenGLPaneWnd::SetMouseCursor(const Point& local)
{
    ToolManager* tools = ToolManager::GetInstance();
    bool inside = false;
    if (m_pane) {
        const VxRect<long>& r = m_pane->GetPaneRect();
        // The right and bottom edges are excluded: a pane from 10 to 110 takes x from 10 to 109.
        // Without a pane the point counts as outside.
        inside = local.x >= r.left && local.x < r.right && local.y >= r.top && local.y < r.bottom;
    }
    if (!inside) {
        VxSetThemeCursor(0);
        return;
    }
    if (GetCurrentModifiers() & kOptionKey) {
        Tool* arcball = tools->GetTool(VxPaneToolManager::kArcballTool);
        if (arcball && arcball->CanBeActivated()) {
            arcball->SetMouseCursor(local);
            return;
        }
    }
    if (IsSpaceBarDown()) {
        Tool* hand = tools->GetTool(VxPaneToolManager::kHandTool);
        if (hand && hand->CanBeActivated()) {
            hand->SetMouseCursor(local);
            return;
        }
    }
    tools->SetMouseCursor(local);
}

void VxOpenGLPaneWnd::OnActivate()
{
    ToolManager* tools = ToolManager::GetInstance();
    // The pane is handed over before SetActiveTool below, so the tool becomes active with this
    // window's pane already in place.
    tools->SetPane(m_pane.get());
    // The tool it was left with, or its own; but back from a floating window, which leaves it
    // active, the tool chosen meanwhile (in the palette) stays.
    long id = m_rememberedTool < 0 ? GetDefaultTool() : m_rememberedTool;
    // The flag is cleared in OnDeactivate, so finding it still set means this window is activated
    // again without having been deactivated. A negative remembered tool stands for none, and the
    // default is used.
    if (m_servingTools && tools->GetActiveTool() != ToolManager::kNoTool)
        id = tools->GetActiveTool();
    m_servingTools = true;
    tools->SetActiveTool(id, false);
    DocWindow::OnActivate();
    // The tools learn their pane only now, while the window manager may have made this window
    // its active one well before the window system reported it: the palette's buttons and the
    // properties window follow the tools here, not only when the active window changes.
    if (WindowManager* manager = WindowManager::GetInstance())
        manager->AdjustToolWindows();
    RefreshWindow(false, nullptr);
}

void VxOpenGLPaneWnd::RefreshPicture()
{
    if (m_pane)
        m_pane->RefreshPane();
    else
        RefreshWindow(false, nullptr);
}

void VxOpenGLPaneWnd::OnDeactivate()
{
    m_servingTools = false;
    // Read now, before another window activates its own tool in the shared manager. The next
    // OnActivate restores it.
    m_rememberedTool = ToolManager::GetInstance()->GetActiveTool();
    // Playback does not resume by itself, since OnActivate does not start it again.
    StopPlaying();
    DocWindow::OnDeactivate();
}

bool VxOpenGLPaneWnd::IsPlaying() const
{
    return m_playTimer && m_playTimer->IsInstalled();
}

void VxOpenGLPaneWnd::StartPlaying()
{
    // The timer is made on first use and kept. StopPlaying merely removes it, so the Install below
    // serves both a first start and a restart.
    if (!m_playTimer)
        m_playTimer = std::make_unique<MainLoopTimer>([this] {
            MacEventHandler::CallShowingExceptions([this] {
                try {
                    HandlePlayTimer();
                } catch (...) {
                    // A frame that cannot be shown would fail again at every tick.
                    StopPlaying();
                    // Rethrown after the timer is stopped, so that the enclosing
                    // CallShowingExceptions still receives the error.
                    throw;
                }
            });
        });
    m_playTimer->Install(kPlayInterval, kPlayInterval);
}

void VxOpenGLPaneWnd::StopPlaying()
{
    if (m_playTimer)
        m_playTimer->Remove();
}

int VxOpenGLPaneWnd::GetPaneMode() const
{
    return m_pane ? m_pane->GetPaneMode() : 0;
}

long VxOpenGLPaneWnd::GetDisplayedFrame() const
{
    return m_pane ? m_pane->GetCurrentFrame() : 0;
}

int32_t VxOpenGLPaneWnd::GetNumberOfViews()
{
    LenticularImage* document = GetLenticularImage();
    return document ? document->GetNumberOfViews() : 0;
}

void VxOpenGLPaneWnd::SetDisplayedFrame(int view)
{
    if (m_pane)
        m_pane->GotoFrame(view);
}

// Steps one view per tick and turns round at either end, keeping the direction between ticks:
// three views run 0, 1, 2, 1, 0, 1.
OSStatus VxOpenGLPaneWnd::HandlePlayTimer()
{
    LenticularImage* document = GetLenticularImage();
    if (!m_pane || !document)
        return kNoErr;
    const long views = document->GetNumberOfViews();
    // With a single view, view 0 would count as the last one and the step would go to frame -1.
    if (views <= 1)
        return kNoErr;
    const long view = m_pane->GetCurrentFrame();
    if (view >= views - 1)
        m_playDirection = -1;
    else if (view <= 0)
        m_playDirection = 1;
    m_pane->GotoFrame(view + m_playDirection);
    // The tool windows are adjusted after each step so that they can follow the new frame.
    if (WindowManager* manager = WindowManager::GetInstance())
        manager->AdjustToolWindows();
    return kNoErr;
}

double VxOpenGLPaneWnd::ScreenPixelsPerInch()
{
    const ScreenFacts facts = GetMainScreenFacts();
    if (facts.widthMillimetres > 0) {
        const float inches = float(facts.widthMillimetres) / 25.4f;
        // The physical size gives the density: 1920 pixels across 508 mm are 20 inches, hence 96
        // per inch. A screen that reports no width falls back to its logical density, and then to
        // 96.
        return double(float(facts.bounds.Width()) / inches);
    }
    return facts.logicalDpi > 0 ? facts.logicalDpi : 96.0;
}

void VxOpenGLPaneWnd::SetAnaglyphOffsets()
{
    if (!m_pane || m_pane->GetAnaglyphMode() == VxOpenGLPane::kAnaglyphOff)
        return;
    LenticularImage* document = GetLenticularImage();
    if (!document)
        return;
    const double ppi = ScreenPixelsPerInch();
    const VxRect<long>& paneRect = m_pane->GetPaneRect();
    const double a = double(2.6f) * document->m_settings.GetViewingDistance() *
                     double(paneRect.right - paneRect.left);
    const double zoom = m_pane->GetHZoomFactor();
    const VxCube<double> cube = document->GetRelativeBoundingCube(0);
    // May be zero or not a number; the negated comparisons below turn away both, where a plain
    // test for "not above zero" would let the latter through.
    const double width = cube.right - cube.left;
    // A document without width has no offset to spread its eyes by.
    if (!(std::fabs(width) > 0.0) || !(ppi > 0.0))
        return;
    // For a viewing distance of 10, a pane 960 wide, zoom 1, a document width of 10 and 96 pixels
    // per inch, this is 24960 / 30720, or 0.8125. The result grows with pane width and zoom, so it
    // goes stale when either changes.
    m_pane->SetOffsets(0.0, a * zoom / (width * ppi * 32.0));
}

OSStatus VxOpenGLPaneWnd::ToggleAnaglyphCmdCB(HICommand command)
{
    if (!m_pane)
        return kNoErr;
    const int mode = command.commandID == kCmdAnaglyphColour ? 1 : 2;
    // Choosing the mode already shown sets 0, while choosing the other one switches straight to
    // it.
    m_pane->SetAnaglyphMode(m_pane->GetAnaglyphMode() == mode ? 0 : mode);
    SetAnaglyphOffsets();
    RefreshWindow(false, nullptr);
    return kNoErr;
}

OSStatus VxOpenGLPaneWnd::ToggleAnaglyphUICB(HICommand command)
{
    SetCommandEnabled(command, true);
    auto* menu = dynamic_cast<Menu*>(command.menu);
    if (!menu)
        return kNoErr;
    const int mode = m_pane ? m_pane->GetAnaglyphMode() : 0;
    // One call sets both check marks, whichever command asked, so the two items stay consistent.
    // An item number of 0 means the menu lacks that command.
    if (uint16_t item = menu->FindItemWithCommand(kCmdAnaglyphColour))
        menu->SetItemCheckmark(item, mode == 1);
    if (uint16_t item = menu->FindItemWithCommand(kCmdAnaglyphGray))
        menu->SetItemCheckmark(item, mode == 2);
    return kNoErr;
}

OSStatus VxOpenGLPaneWnd::ShowHideRulersCmdCB(HICommand)
{
    if (m_pane) {
        m_pane->ToggleRulersVisibility();
        m_pane->RefreshPane();
    }
    return kNoErr;
}

OSStatus VxOpenGLPaneWnd::ShowHideRulersUICB(HICommand command)
{
    SetCommandEnabled(command, true);
    return kNoErr;
}

// ---------------------------------------------------------------------------------------------
// Zoom

VxEvents::OSStatus VxOpenGLPaneWnd::ZoomCmdCB(VxEvents::HICommand command)
{
    if (!m_pane)
        return kNoErr;
    switch (command.commandID) {
    case FourCharCode("zooI"):
        // Both steps scale the horizontal factor. In and then out gives 1.2 * 0.8333 = 0.99996, so
        // the zoom returns almost, but not exactly, to where it was.
        m_pane->SetZoomFactor(m_pane->GetHZoomFactor() * 1.2);
        break;
    case FourCharCode("zooO"):
        m_pane->SetZoomFactor(m_pane->GetHZoomFactor() * 0.8333);
        break;
    case FourCharCode("zooF"):
        m_pane->SetVisibleRect(m_pane->GetDataRect(), true);
        break;
    case FourCharCode("zooT"):
        m_pane->ZoomToScreenResolution(ScreenPixelsPerInch());
        break;
    default:
        break;
    }
    // The offsets contain the zoom factor and must be recomputed before the pane is redrawn.
    SetAnaglyphOffsets();
    m_pane->RefreshPane();
    return kNoErr;
}

// ---------------------------------------------------------------------------------------------
// Undo and redo

namespace {

void SetUndoItem(const VxEvents::HICommand& command, uint16_t item, bool enabled,
                 const tstring& text)
{
    SetCommandEnabled(command, enabled);
    // Items are addressed by position, so a menu with fewer entries is left alone. A command
    // without a menu still gets its enabled state.
    if (auto* menu = dynamic_cast<VxWidgets::Menu*>(command.menu))
        if (item <= menu->CountItems())
            menu->SetItemText(item, text);
}

} // namespace

VxEvents::OSStatus VxOpenGLPaneWnd::UndoCmdCB(VxEvents::HICommand)
{
    if (LenticularImage* document = GetLenticularImage()) {
        document->Undo();
        // Comes after the document has changed, so that whatever responds to the notice finds the
        // new state.
        if (WindowManager* manager = WindowManager::GetInstance())
            manager->NotifyDocumentChanged(nullptr);
    }
    return VxEvents::kNoErr;
}

VxEvents::OSStatus VxOpenGLPaneWnd::RedoCmdCB(VxEvents::HICommand)
{
    if (LenticularImage* document = GetLenticularImage()) {
        document->Redo();
        if (WindowManager* manager = WindowManager::GetInstance())
            manager->NotifyDocumentChanged(nullptr);
    }
    return VxEvents::kNoErr;
}

VxEvents::OSStatus VxOpenGLPaneWnd::UndoUICB(VxEvents::HICommand command)
{
    LenticularImage* document = GetLenticularImage();
    // The text is set even when the command is disabled. Without a document the item is disabled
    // and takes the general undo message.
    SetUndoItem(command, 1, document && document->CanUndo(),
                document ? document->GetUndoActionString() : msgAndParams2tstring(UNDO, nullptr));
    return VxEvents::kNoErr;
}

VxEvents::OSStatus VxOpenGLPaneWnd::RedoUICB(VxEvents::HICommand command)
{
    LenticularImage* document = GetLenticularImage();
    // Redo is expected as the second item of the same menu, right after undo.
    SetUndoItem(command, 2, document && document->CanRedo(),
                document ? document->GetRedoActionString() : msgAndParams2tstring(REDO, nullptr));
    return VxEvents::kNoErr;
}

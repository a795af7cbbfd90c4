/*
 * Shows one 2D-to-3D layer of a lenticular document for splitting it into sub-layers and setting
 * their depth. The pane holds the layer, while m_link holds the document around it, which is the
 * one observed and marked as modified. Commands from the menus and buttons arrive through the
 * table in RegisterLayeringCommands, act on the layer and refresh the window; changes made
 * elsewhere come in through ObservableUpdated. The window depends on the document's own window: it
 * closes itself when that window or the layer goes, and it leaves questions about saving to it.
 */
#include "app/MattingWindow.h"

#include "app/LenticularImageWnd.h"
#include "app/TesselApplication.h"
#include "app/ToolPaneAdapter.h"
#include "app/TwoD2ThreeDPane.h"
#include "depth/GraphicalObject2DTo3D.h"
#include "document/VxLayer.h"
#include "document/VxSelection.h"
#include "foundation/CallbackFunctors.h"
#include "foundation/VxCommandUI.h"
#include "foundation/VxMessageIds.h"
#include "platform/widgets/VxMenus.h"
#include "platform/widgets/VxWindows.h"
#include "serialization/Preferences.h"
#include "tools/ModifySelectionDialogs.h"
#include "tools/ToolManager.h"
#include "ui/Application.h"
#include "ui/WindowManager.h"

using namespace VxEvents;
using namespace VxWidgets;

// The visibility that Show/Hide All gave last, shared by all windows of this class. It decides
// when the sub-layers differ among themselves.
bool MattingWindow::ms_showAllSubLayers = true;

namespace {

constexpr uint32_t kSeparationTool = FourCharCode("crsM");
constexpr uint32_t kDepthTool = FourCharCode("DpMv");
constexpr uint32_t kHandTool = FourCharCode("hAnd");
// Stands in the place of a window edge that the control is not tied to. The separation button, for
// example, is tied at the left and the top and free at the right and the bottom.
constexpr int32_t kFree = -1;

// The mode buttons side by side in the top-left corner, the pane below them down to 38 pixels
// above the bottom edge with its scroll bars along its right and bottom sides, and Done in the
// bottom-right corner.
const SWinControlInfo kControlList[] = {
    {MattingWindow::kSeparationButtonId, 0, 0, 0, 0, kFree, 2, kFree, 2},
    {MattingWindow::kDepthButtonId, 26, 0, 0, 0, kFree, 2, kFree, 2},
    {MattingWindow::kPaneId, 0, 0, 26, 0, 15, 0, 38, 0},
    {MattingWindow::kVScrollId, kFree, 2, 26, 0, 0, 0, 38, 0},
    {MattingWindow::kHScrollId, 0, 0, kFree, 2, 15, 0, 23, 0},
    {MattingWindow::kDoneButtonId, kFree, 2, kFree, 2, 20, 0, 5, 0},
};

tstring Text(int32_t id)
{
    return msgAndParams2tstring(id, nullptr);
}

void SetItemText(const HICommand& command, uint16_t item, const tstring& text)
{
    // Items count from 1. A command that did not come from a menu, or an index outside the menu,
    // changes nothing.
    if (auto* menu = dynamic_cast<Menu*>(command.menu))
        if (item >= 1 && item <= menu->CountItems())
            menu->SetItemText(item, text);
}

// Every picture byte of the mask through f; the border stays as it is.
template <typename F>
void ForEachMaskByte(VxImage& mask, F f)
{
    // Counted in samples, not pixels: a row 100 pixels wide with 3 samples each has 300 bytes to
    // visit. Each row is fetched anew, so no assumption is made about the distance between rows.
    const int32_t width = mask.GetWidth() * mask.GetSamplesPerPixel();
    for (int32_t y = 0; y < mask.GetHeight(); ++y) {
        unsigned char* row = mask.GetRow(y);
        for (int32_t x = 0; x < width; ++x)
            row[x] = f(row[x]);
    }
}

TesselApplication* RunningApplication()
{
    // Null when no application runs or when it is of another class; callers have to test for that.
    return dynamic_cast<TesselApplication*>(Application::GetInstance());
}

} // namespace

MattingWindow::MattingWindow() : m_observer(std::make_unique<AggregatingObserver>(this))
{
    m_windowClass = kDocumentWindowClass;
    m_windowAttributes = kWindowCloseBoxAttribute | kWindowFullZoomAttribute |
                         kWindowCollapseBoxAttribute | kWindowResizableAttribute |
                         kWindowStandardHandlerAttribute;
    m_bounds = VxQDRect{77, 74, 590, 750};
    // The preferences are observed for the whole life of the window, the lenticular image from
    // SetDocument until closing.
    m_observer->AddObserverToObservable(&Preferences::GetInstance());
}

MattingWindow::~MattingWindow()
{
    // The tools let go of the pane while it still exists.
    if (m_pane)
        ForgetToolPane(m_pane.get());
    // The observer goes before the link: releasing the link may unload the document.
    m_observer.reset();
    m_link = TElementLink<LenticularImage>();
}

DocWindow* MattingWindow::CreateForDocument(VxDocument* document)
{
    // The document of this window is the layer object itself, not the lenticular image that
    // contains it.
    if (!dynamic_cast<GraphicalObject2DTo3D*>(document))
        return nullptr;
    return new MattingWindow;
}

void MattingWindow::Create()
{
    VxOpenGLPaneWnd::Create();
    // Its Layer and Edit commands are the menu bar's: it carries the bar as document windows do.
    VxWidgets::AttachMenuBar(m_window);
    SetWindowTitle(L"Layering by Scribbles");
    auto pane = std::make_shared<TwoD2ThreeDPane>(kPaneId, kHScrollId, kVScrollId, this);
    // m_pane is set before the pane's own Create, so a call back into the window during that step
    // already finds it.
    m_pane = pane;
    pane->Create();

    Application* app = Application::GetInstance();
    ControlRef separation = nullptr;
    // Filled in by the second button and not used afterwards; the first button's handle is kept
    // apart because it is set below.
    ControlRef control = nullptr;
    if (app)
        app->AddAndRegisterIcon(kSeparationIcon);
    CreateToggleBevelButtonControl(VxRect<long>(0, 0, 26, 26), Text(MATTING_MODE_STRING),
                                   kCmdSeparationMode, kSeparationButtonId, kSeparationIcon,
                                   &separation);
    if (app)
        app->AddAndRegisterIcon(kDepthIcon);
    CreateToggleBevelButtonControl(VxRect<long>(0, 0, 26, 26), Text(MODEL_MODE_STRING),
                                   kCmdDepthMode, kDepthButtonId, kDepthIcon, &control);
    ControlSpec done;
    done.kind = kControlPushButton;
    done.bounds = Rect{0, 0, 60, 16};
    done.title = L"Done";
    done.commandID = kCmdDone;
    MakeControl(done, kDoneButtonId);
    // The first look of the buttons. ResetModeButtons sets both again from the pane's mode at each
    // redraw.
    if (separation)
        SetControlValue(separation, 1);

    RegisterLayeringCommands();
    // Comes last, when the pane and the buttons are there to be laid out.
    ResizeWindow();
}

void MattingWindow::RegisterLayeringCommands()
{
    using P = ProcessCommandMethodFunctor<MattingWindow>;
    using U = SetCommandUIMethodFunctor<MattingWindow>;
    // One row of the command table. A null enable method means that the command is registered
    // without a handler for its enabled state.
    struct Entry
    {
        uint32_t code;
        P::Method process;
        U::Method enable;
    };
    // Codes that share a method are told apart inside it by the command's id, as in ModeCmdCB and
    // RunSelectionDialog. A new code there needs its own test as well, or it falls into the last
    // case.
    const Entry entries[] = {
        {FourCharCode("zooI"), &MattingWindow::ZoomCmdCB, &MattingWindow::AlwaysEnabledUICB},
        {FourCharCode("zooO"), &MattingWindow::ZoomCmdCB, &MattingWindow::AlwaysEnabledUICB},
        {FourCharCode("zooF"), &MattingWindow::ZoomCmdCB, &MattingWindow::AlwaysEnabledUICB},
        {FourCharCode("zooT"), &MattingWindow::ZoomCmdCB, &MattingWindow::AlwaysEnabledUICB},
        {FourCharCode("sHLb"), &MattingWindow::ShowHideBoundariesCmdCB,
         &MattingWindow::AlwaysEnabledUICB},
        {FourCharCode("shAS"), &MattingWindow::ShowHideAllSubLayersCmdCB,
         &MattingWindow::ShowHideAllUICB},
        {FourCharCode("dONe"), &MattingWindow::DoneCmdCB, nullptr},
        {FourCharCode("vuMT"), &MattingWindow::ModeCmdCB, nullptr},
        {FourCharCode("vuDF"), &MattingWindow::ModeCmdCB, nullptr},
        {FourCharCode("sTAl"), &MattingWindow::SelectAllCmdCB, nullptr},
        {FourCharCode("dslC"), &MattingWindow::DeselectCmdCB, &MattingWindow::AreaSelectedUICB},
        {FourCharCode("iNvS"), &MattingWindow::InvertSelectionCmdCB,
         &MattingWindow::AreaSelectedUICB},
        {FourCharCode("xPdS"), &MattingWindow::SelectionDialogCmdCB,
         &MattingWindow::AreaSelectedUICB},
        {FourCharCode("cTtS"), &MattingWindow::SelectionDialogCmdCB,
         &MattingWindow::AreaSelectedUICB},
        {FourCharCode("dSMf"), &MattingWindow::SelectionDialogCmdCB,
         &MattingWindow::SubLayerSelectedUICB},
        {FourCharCode("eIpS"), &MattingWindow::EditInExternalApplicationCmdCB,
         &MattingWindow::SubLayerSelectedUICB},
        {FourCharCode("dIPa"), &MattingWindow::InpaintLayersCmdCB,
         &MattingWindow::SubLayerSelectedUICB},
        {FourCharCode("dIPg"), &MattingWindow::InpaintLayersEdgesCmdCB,
         &MattingWindow::SubLayerSelectedUICB},
        {FourCharCode("dIPe"), &MattingWindow::InpaintEverythingCmdCB,
         &MattingWindow::SubLayerSelectedUICB},
        {FourCharCode("dIPl"), &MattingWindow::InpaintEverythingEdgesCmdCB,
         &MattingWindow::SubLayerSelectedUICB},
        {FourCharCode("undo"), &MattingWindow::UndoCmdCB, &MattingWindow::UndoUICB},
        {FourCharCode("redo"), &MattingWindow::RedoCmdCB, &MattingWindow::RedoUICB},
    };
    // Each command gets functor objects of its own, also where two rows name the same method.
    for (const Entry& e : entries)
        RegisterCommand(e.code, new P(this, e.process), e.enable ? new U(this, e.enable) : nullptr);
    // The application's preferences and help, reached from this window's menus too.
    if (TesselApplication* app = RunningApplication()) {
        using AP = ProcessCommandMethodFunctor<TesselApplication>;
        using AU = SetCommandUIMethodFunctor<TesselApplication>;
        // These functors are bound to the application, not to this window, so the same methods
        // serve here as in its own menus.
        RegisterCommand(FourCharCode("pref"), new AP(app, &TesselApplication::PreferencesCmdCB),
                        new AU(app, &TesselApplication::AlwaysEnabledUICB));
        // Help pages stay disabled while no help service is set.
        RegisterCommand(FourCharCode("olHP"), new AP(app, &TesselApplication::OnlineHelpCmdCB),
                        new AU(app, &TesselApplication::OnlineHelpUICB));
    }
}

// ---------------------------------------------------------------------------------------------
// Document

void MattingWindow::SetDocument(VxDocument* document)
{
    // The observer leaves the old image while the link still gives access to it; the link is
    // released right after.
    if (LenticularImage* old = m_link.Get())
        m_observer->RemoveObserverFromObservable(old);
    m_link = TElementLink<LenticularImage>();
    auto* object = dynamic_cast<GraphicalObject2DTo3D*>(document);
    // Another kind of document, or null, empties the pane.
    if (m_pane)
        m_pane->SetContent(object);
    // What is linked and observed is the image that contains the layer. A layer outside a
    // lenticular image is shown all the same, but has no document to observe.
    auto* image = object ? dynamic_cast<LenticularImage*>(object->GetDocument()) : nullptr;
    if (image) {
        m_link = TElementLink<LenticularImage>(image, nullptr);
        m_observer->AddObserverToObservable(image);
    }
    RefreshWindow(true, nullptr);
}

GraphicalObject2DTo3D* MattingWindow::GetLayerObject()
{
    // The pane's content is the one place where the layer is kept, so the result is null before
    // Create and while the pane is empty. Callers test for it.
    return m_pane ? dynamic_cast<GraphicalObject2DTo3D*>(m_pane->GetContent()) : nullptr;
}

TwoD2ThreeDPane* MattingWindow::GetLayeringPane() const
{
    // Valid because Create stores a TwoD2ThreeDPane in m_pane; null before that.
    return static_cast<TwoD2ThreeDPane*>(m_pane.get());
}

VxDocument* MattingWindow::GetDocument()
{
    return GetLayerObject();
}

LenticularImage* MattingWindow::GetLenticularImage()
{
    GraphicalObject2DTo3D* object = GetLayerObject();
    // Found through the layer, not through m_link, so it is null as soon as the pane has no layer.
    return object ? dynamic_cast<LenticularImage*>(object->GetDocument()) : nullptr;
}

tstring MattingWindow::GetWindowTitle()
{
    GraphicalObject2DTo3D* object = GetLayerObject();
    LenticularImage* document = GetLenticularImage();
    if (!object || !document)
        return tstring();
    // A layer called Girl in the document Beach gives "Girl (in Beach)". The qualified calls state
    // which base class's name is meant.
    return object->GraphicalObject::GetName() + L" (in " + document->Element::GetName() + L")";
}

Point MattingWindow::GetWindowMinSize()
{
    return Point{65, 65};
}

long MattingWindow::GetDefaultTool()
{
    // Without a pane there is no mode to go by, and the hand tool is the fallback. Otherwise
    // separation mode has its own tool and any other mode gets the depth tool.
    if (!m_pane)
        return long(kHandTool);
    return long(m_pane->GetPaneMode() == TwoD2ThreeDPane::kSeparationMode ? kSeparationTool
                                                                          : kDepthTool);
}

void MattingWindow::Show()
{
    // The next activation picks the tool of the shown mode.
    ForgetRememberedTool();
    VxOpenGLPaneWnd::Show();
}

const SWinControlInfo* MattingWindow::GetWindowControlList(int32_t& count)
{
    count = int32_t(std::size(kControlList));
    return kControlList;
}

// ---------------------------------------------------------------------------------------------
// Drawing and layout

void MattingWindow::RedrawWindowRect(const Rect* rect, void* context)
{
    VxOpenGLPaneWnd::RedrawWindowRect(rect, context);
    if (m_pane)
        m_pane->RedrawPane();
    LenticularImage* document = m_link.Get();
    // The mark belongs to the image's unsaved state, since the layer is stored with it. No linked
    // image means no mark.
    SetModified(document && document->GetNeedsSave());
    ResetModeButtons();
}

void MattingWindow::ResetModeButtons()
{
    // Both buttons are set from one reading of the mode, so at most one of them is pressed.
    const int mode = GetPaneMode();
    if (ControlRef button = GetWinControlByID(kSeparationButtonId))
        SetControlValue(button, mode == TwoD2ThreeDPane::kSeparationMode ? 1 : 0);
    if (ControlRef button = GetWinControlByID(kDepthButtonId))
        SetControlValue(button, mode == TwoD2ThreeDPane::kDepthMode ? 1 : 0);
    // The tool windows may depend on the mode, so they are adjusted along with the buttons.
    if (WindowManager* manager = WindowManager::GetInstance())
        manager->AdjustToolWindows();
}

void MattingWindow::ResizeWindow()
{
    VxOpenGLPaneWnd::ResizeWindow();
    // A resize can arrive before Create has made the pane.
    if (m_pane)
        m_pane->PaneResized();
    SetAnaglyphOffsets();
    RefreshWindow(true, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Closing

void MattingWindow::LeaveBeforeClose()
{
    if (m_closed)
        return;
    // Set before the selection is cleared, because the notices that causes must no longer reach
    // the window's handling in ObservableUpdated.
    m_closed = true;
    StopPlaying();
    // Done while the pane still holds the layer; the selection made here is not left behind in the
    // document.
    if (GraphicalObject2DTo3D* object = GetLayerObject())
        object->ClearSelection();
    // Balances the call in SetDocument. The guard above keeps it from running twice when both
    // closing paths are taken.
    if (LenticularImage* document = m_link.Get())
        m_observer->RemoveObserverFromObservable(document);
    if (ToolManager* tools = ToolManager::PeekInstance())
        tools->SetPane(nullptr);
}

bool MattingWindow::OnWindowClose()
{
    // No question about saving: the changes live in the lenticular image, and its document window
    // asks for them.
    LeaveBeforeClose();
    return VxOpenGLPaneWnd::OnWindowClose();
}

void MattingWindow::FinishClose()
{
    LeaveBeforeClose();
    VxOpenGLPaneWnd::OnWindowClose();
    // Last, since the steps above still use the object.
    DeleteEventHandler(this);
}

void MattingWindow::OnDocumentChanged()
{
    VxOpenGLPaneWnd::OnDocumentChanged();
    WindowManager* manager = WindowManager::GetInstance();
    LenticularImage* document = GetLenticularImage();
    // The layering window lives on while the image has a document window. The test of m_closed
    // keeps a late call from refreshing a window on its way out.
    if (!m_closed && manager && document && manager->GetDocWindowForDocument(document)) {
        SetAnaglyphOffsets();
        RefreshWindow(false, nullptr);
        return;
    }
    // The document window of its lenticular image is gone: nothing shows the document any
    // more, and this window must not keep it alive on its own.
    if (!m_closed)
        Close();
}

// ---------------------------------------------------------------------------------------------
// Change notices

void MattingWindow::ObservableUpdated(Observable* sender, UpdateHint* hint)
{
    // Skipping its own notices means that a method here which sends one has to do the matching
    // update itself, as ShowHideAllSubLayersCmdCB does.
    if (!hint || hint->m_sender == static_cast<void*>(this) || m_closed)
        return;
    if (sender == &Preferences::GetInstance()) {
        RefreshWindow(false, nullptr);
        return;
    }
    // May be null; the branches below that use the layer test for it.
    GraphicalObject2DTo3D* object = GetLayerObject();
    // Type 6 is a change too.
    switch (int32_t(hint->m_type)) {
    case UpdateHint::kChanged:
    case 6:
        switch (hint->m_subType) {
        case UpdateHint::kLenticularSettingsSubType:
        case UpdateHint::kObject2DTo3DSubType:
            if (m_pane)
                m_pane->ContentChanged(true);
            RefreshPicture();
            break;
        case UpdateHint::kSelectionSubType: {
            auto* changed = static_cast<GraphicalObject*>(hint->m_object);
            // A selection whose container is this layer was made in this window's own content, so
            // a refresh is enough. One from elsewhere, or a notice without an object, makes the
            // pane take in its content again.
            const GraphicalObject* holder = changed ? changed->GetContainer() : nullptr;
            if (m_pane && holder != static_cast<GraphicalObject*>(object))
                m_pane->ContentChanged(true);
            RefreshPicture();
            break;
        }
        case UpdateHint::kSubLayerContentSubType:
            RefreshPicture();
            break;
        case UpdateHint::kVisibilitySubType:
            // The boundary lines depend on which sub-layers are visible, so they are rebuilt
            // before the picture is drawn.
            if (object)
                object->UpdateLayerBoundariesSegments();
            RefreshPicture();
            break;
        case UpdateHint::kLockSubType:
            // A lock changes what the tool may work on, so its handles are rebuilt first.
            ToolManager::GetInstance()->RegenerateCurTool();
            RefreshPicture();
            break;
        default:
            break;
        }
        break;
    case UpdateHint::kAdded:
        RefreshPicture();
        break;
    case UpdateHint::kRemoved: {
        // Becomes true when the thing removed is one that held this layer; any other removal
        // leaves only a refresh to do.
        bool gone = false;
        if (object && hint->m_subType == UpdateHint::kSegmentSubType) {
            // The addresses are compared as void*, which works when the sender stored a
            // GraphicalObject pointer as well. For a segment the layer's direct container is the
            // one that counts.
            gone = hint->m_object == static_cast<void*>(object->GetContainer());
        } else if (object && hint->m_subType == UpdateHint::kTimelineLayerSubType) {
            GraphicalObject* layer = object->GetContainer();
            // The layer may sit several levels deep, so the climb goes on to the VxLayer around
            // it. If there is none, gone stays false.
            while (layer && !dynamic_cast<VxLayer*>(layer))
                layer = layer->GetContainer();
            gone = layer && hint->m_object == static_cast<void*>(layer);
        }
        if (gone)
            Close();
        else
            RefreshPicture();
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Modes and zoom

OSStatus MattingWindow::ModeCmdCB(HICommand command)
{
    if (!m_pane)
        return kNoErr;
    // Any command other than the depth one means separation, so this method must be registered for
    // the two mode commands alone.
    const bool depth = command.commandID == kCmdDepthMode;
    const int mode = depth ? TwoD2ThreeDPane::kDepthMode : TwoD2ThreeDPane::kSeparationMode;
    // Choosing the mode already shown changes nothing, and the active tool stays as the user left
    // it.
    if (m_pane->GetPaneMode() == mode)
        return kNoErr;
    StopPlaying();
    // The pane changes first, so that the tool below is asked whether it can be activated in the
    // new mode.
    m_pane->SetPaneMode(mode);
    if (WindowManager* manager = WindowManager::GetInstance())
        manager->AdjustToolWindows();
    ToolManager* tools = ToolManager::GetInstance();
    Tool* tool = tools->GetTool(long(depth ? kDepthTool : kSeparationTool));
    // A tool that is missing or cannot be activated now gives way to the hand tool, so a tool of
    // the other mode does not stay active.
    tools->SetActiveTool(long(tool && tool->CanBeActivated() ? tool->GetToolID() : kHandTool),
                         false);
    return kNoErr;
}

// ---------------------------------------------------------------------------------------------
// Sub-layers

OSStatus MattingWindow::ShowHideBoundariesCmdCB(HICommand)
{
    if (GraphicalObject2DTo3D* object = GetLayerObject()) {
        // A matter of display: the pane is redrawn, but the document is not marked as changed and
        // no notice goes out.
        object->m_showBoundaries = !object->m_showBoundaries;
        if (m_pane)
            m_pane->RefreshPane();
    }
    return kNoErr;
}

OSStatus MattingWindow::ShowHideAllSubLayersCmdCB(HICommand)
{
    GraphicalObject2DTo3D* object = GetLayerObject();
    const int count = object ? object->GetNumberOfGraphicalObjects() : 0;
    // Leaves before the first sub-layer is asked for, which an empty layer does not have.
    if (count == 0)
        return kNoErr;
    const bool first = object->GetGraphicalObject(0)->m_visible;
    bool same = true;
    for (int i = 1; i < count; ++i)
        same = same && object->GetGraphicalObject(i)->m_visible == first;
    // When all agree, they are flipped: three visible ones become hidden. When they differ, the
    // opposite of the last choice is taken: with the initial true, two visible and one hidden all
    // become hidden, and the next command shows all three.
    const bool visible = same ? !first : !ms_showAllSubLayers;
    ms_showAllSubLayers = visible;
    for (int i = 0; i < count; ++i)
        object->GetGraphicalObject(i)->m_visible = visible;
    // Done here because the notice sent below names this window as its sender, and
    // ObservableUpdated skips it.
    object->UpdateLayerBoundariesSegments();
    if (m_pane)
        m_pane->RefreshPane();
    // Not undoable, but stored with the document: it needs saving, or closing loses it.
    if (LenticularImage* document = GetLenticularImage()) {
        document->SetNeedsSave(true);
        // Tells the document's other observers, such as its own window, to refresh. The object is
        // passed as a GraphicalObject pointer, the form in which receivers cast it back.
        UpdateHint hint(this, static_cast<GraphicalObject*>(object), nullptr,
                        UpdateHint::kVisibilitySubType, UpdateHint::kChanged);
        document->UpdateAllObservers(&hint);
        SetModified(true);
    }
    return kNoErr;
}

// ---------------------------------------------------------------------------------------------
// Pixel selection

OSStatus MattingWindow::SelectAllCmdCB(HICommand)
{
    if (GraphicalObject2DTo3D* object = GetLayerObject()) {
        // True asks for a mask to be made if the layer has none. Its first contents do not matter,
        // as every picture byte is overwritten with 255, fully selected.
        boost::shared_ptr<VxImage> mask = object->GetSelectionMask(true);
        ForEachMaskByte(*mask, [](unsigned char) { return (unsigned char)255; });
        object->SetSelectionMask(mask);
        RefreshWindow(false, nullptr);
    }
    return kNoErr;
}

OSStatus MattingWindow::DeselectCmdCB(HICommand)
{
    if (GraphicalObject2DTo3D* object = GetLayerObject()) {
        boost::shared_ptr<VxImage> mask = object->GetSelectionMask(true);
        ForEachMaskByte(*mask, [](unsigned char) { return (unsigned char)0; });
        // The mask is handed back after the change, so that the layer takes note of it; writing to
        // the bytes alone would not tell it.
        object->SetSelectionMask(mask);
        RefreshWindow(false, nullptr);
    }
    return kNoErr;
}

OSStatus MattingWindow::InvertSelectionCmdCB(HICommand)
{
    if (GraphicalObject2DTo3D* object = GetLayerObject()) {
        // Must be read before the next line, which makes a mask where there was none.
        const bool had = object->GetSelectionMask(false) != nullptr;
        boost::shared_ptr<VxImage> mask = object->GetSelectionMask(true);
        // A new mask selects nothing; its bytes are not that until cleared.
        if (!had)
            mask->Clear(0);
        // Partly selected pixels stay partial: 0 becomes 255, 255 becomes 0 and 200 becomes 55.
        // Inverting twice gives the first mask back.
        ForEachMaskByte(*mask, [](unsigned char v) { return (unsigned char)(255 - v); });
        object->SetSelectionMask(mask);
        RefreshWindow(false, nullptr);
    }
    return kNoErr;
}

OSStatus MattingWindow::SelectionDialogCmdCB(HICommand command)
{
    // The three dialog commands share this entry; the id alone says which dialog opens.
    return RunSelectionDialog(command.commandID);
}

namespace {

// Runs one of the area dialogs window-modal for the layer; true unless the user cancelled.
template <typename Dialog>
bool RunAreaDialog(Dialog& dialog, GraphicalObject2DTo3D* layer)
{
    // The layer is set after Create, when the dialog's controls exist, and before Show, so that it
    // appears with the layer's values.
    dialog.Create();
    dialog.SetLayer(layer);
    dialog.Show();
    dialog.RunWindowModalLoop();
    return !dialog.WasCancelled();
}

} // namespace

OSStatus MattingWindow::RunSelectionDialog(uint32_t command)
{
    GraphicalObject2DTo3D* layer = GetLayerObject();
    bool changed = false;
    // The smoothing dialog works on the selected sub-layers and has its own class. The other two
    // commands share one dialog: xPdS expands the area, and anything else contracts it.
    if (command == FourCharCode("dSMf")) {
        SetSmoothSizeDialogWnd dialog;
        changed = RunAreaDialog(dialog, layer);
    } else {
        ModifySelectionDialogWnd dialog(command == FourCharCode("xPdS")
                                            ? ModifySelectionDialogWnd::kExpand
                                            : ModifySelectionDialogWnd::kContract);
        changed = RunAreaDialog(dialog, layer);
    }
    // After a cancel there is nothing new to draw.
    if (changed)
        RefreshWindow(false, nullptr);
    return kNoErr;
}

// ---------------------------------------------------------------------------------------------
// External editor

OSStatus MattingWindow::EditInExternalApplicationCmdCB(HICommand)
{
    // The document window owns the editor and its watcher; it hands over this layer's
    // selected sub-layers.
    GraphicalObject2DTo3D* object = GetLayerObject();
    LenticularImage* image = GetLenticularImage();
    WindowManager* manager = WindowManager::GetInstance();
    if (!object || !image || !manager)
        return kNoErr;
    // The cast gives null when the image has no window or one of another kind, and the command
    // then does nothing.
    if (auto* window = dynamic_cast<LenticularImageWnd*>(manager->GetDocWindowForDocument(image)))
        window->EditInExternalApplication(object);
    return kNoErr;
}

// ---------------------------------------------------------------------------------------------
// Inpainting

void MattingWindow::Inpaint(int mode)
{
    // The layer records its own undo step and closes or aborts it on every path; an error
    // reaches the window's event handler, which shows it.
    if (GraphicalObject2DTo3D* object = GetLayerObject())
        object->DoInpainting(mode);
    // Reached when DoInpainting returns normally; an exception from it passes this line by.
    RefreshWindow(false, nullptr);
}

OSStatus MattingWindow::InpaintLayersEdgesCmdCB(HICommand)
{
    // The four modes pair up: 0 and 1 treat the layers, 2 and 3 everything, and the even one of
    // each pair is the edges variant. The numbers are an agreement with DoInpainting and have to
    // change on both sides together.
    Inpaint(0);
    return kNoErr;
}

OSStatus MattingWindow::InpaintLayersCmdCB(HICommand)
{
    Inpaint(1);
    return kNoErr;
}

OSStatus MattingWindow::InpaintEverythingEdgesCmdCB(HICommand)
{
    Inpaint(2);
    return kNoErr;
}

OSStatus MattingWindow::InpaintEverythingCmdCB(HICommand)
{
    // Mode 3 is everything without the edges limit, the counterpart of mode 1 for layers.
    Inpaint(3);
    return kNoErr;
}

// ---------------------------------------------------------------------------------------------
// Done

OSStatus MattingWindow::DoneCmdCB(HICommand)
{
    // A disabled button takes no second press while the window is closing.
    if (ControlRef button = GetWinControlByID(kDoneButtonId))
        DisableControl(button);
    Close();
    return kNoErr;
}

// ---------------------------------------------------------------------------------------------
// Enabling

OSStatus MattingWindow::AlwaysEnabledUICB(HICommand command)
{
    SetCommandEnabled(command, true);
    return kNoErr;
}

OSStatus MattingWindow::ShowHideAllUICB(HICommand command)
{
    // The text is set whenever the state of the menu item is asked for, and SetItemText ignores a
    // command without a menu.
    SetItemText(command, command.menuItemIndex, L"Show/Hide All Sub-Layers");
    SetCommandEnabled(command, true);
    return kNoErr;
}

OSStatus MattingWindow::AreaSelectedUICB(HICommand command)
{
    GraphicalObject2DTo3D* object = GetLayerObject();
    // False asks for the mask without making one: a menu that merely opens must not give the layer
    // a mask, which would then enable these commands. What is tested is that a mask exists, not
    // that any pixel in it is selected.
    SetCommandEnabled(command, object && object->GetSelectionMask(false) != nullptr);
    return kNoErr;
}

OSStatus MattingWindow::SubLayerSelectedUICB(HICommand command)
{
    GraphicalObject2DTo3D* object = GetLayerObject();
    // A layer may have no selection object at all, which counts like an empty selection: the
    // command is disabled.
    VxCubeSelection* selection = object ? object->GetSelection() : nullptr;
    SetCommandEnabled(command, selection && selection->GetNumberOfGraphicalObjects() > 0);
    return kNoErr;
}

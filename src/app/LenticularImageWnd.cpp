/*
 * Keeps one lenticular document, its pane and the stored list of open documents in step.
 * SetDocument is the hub: it moves the observer, the link, the pane's content and the list entry
 * from the old document to the new one. Change notices then arrive in ObservableUpdated, which
 * refreshes the picture, follows the view of a selection and picks a tool for an effect. Closing
 * goes through LeaveBeforeClose, which cuts the ties to document and tools before the base class
 * closes the window; the list entry goes after that.
 */
#include "app/LenticularImageWnd.h"

#include "app/ExternalEditor.h"
#include "app/LenticularImagePane.h"
#include "app/ToolPaneAdapter.h"
#include "app/TesselApplication.h"
#include "depth/DepthObject.h"
#include "document/ElementManager.h"
#include "document/VxEffect.h"
#include "document/VxSelection.h"
#include "foundation/FileList.h"
#include "foundation/UIServices.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "serialization/Preferences.h"
#include "tools/ToolManager.h"
#include "ui/Application.h"
#include "ui/WindowManager.h"

#include <vector>

using namespace VxEvents;
using namespace VxWidgets;

const wchar_t* const LenticularImageWnd::kOpenDocumentsPref = L"Pref_OpenDocuments";

namespace {

// The pane fills the window below the two mode buttons, the scroll bars take the 15-pixel
// strips on the right and at the bottom.
const SWinControlInfo kControlList[] = {
    {LenticularImageWnd::kPaneId, 0, 0, 26, 0, 15, 0, 15, 0},
    {LenticularImageWnd::kVScrollId, -1, 2, 26, 0, 0, 0, 15, 0},
    {LenticularImageWnd::kHScrollId, 0, 0, -1, 2, 15, 0, 0, 0},
    {LenticularImageWnd::kViewButtonId, 0, 0, 0, 0, -1, 2, -1, 2},
    {LenticularImageWnd::kModelButtonId, 26, 0, 0, 0, -1, 2, -1, 2},
};

FeatureT<FileList>* OpenDocumentsList()
{
    return Preferences::GetInstance().GetFileListFeature(LenticularImageWnd::kOpenDocumentsPref,
                                                         true);
}

void RemoveFromList(FileList& list, const FileLocation& package)
{
    // The index is looked up again after each removal, since the later entries move up. The loop
    // ends at a negative index, so duplicates of the package go too.
    for (int32_t index = list.GetFileIndex(package); index >= 0; index = list.GetFileIndex(package))
        list.RemoveFile(size_t(index));
}

// The packages of the open documents list, in its order.
std::vector<tstring> ListedPackages()
{
    const FileList& list = OpenDocumentsList()->m_data;
    // Copies of the names, not references into the list: OnDocumentChanged compares them with the
    // list after it has been edited. The order counts in that comparison.
    std::vector<tstring> packages;
    packages.reserve(list.GetNumOfFiles());
    for (size_t i = 0; i < list.GetNumOfFiles(); ++i)
        packages.push_back(list.GetNthFile(i).GetFullName());
    return packages;
}

} // namespace

LenticularImageWnd::LenticularImageWnd() : m_observer(std::make_unique<AggregatingObserver>(this))
{
    m_windowClass = kDocumentWindowClass;
    m_bounds = VxQDRect{77, 74, 535, 630};
    // The icons must be known to the application before Create makes the buttons that use them.
    // Without an application this step is skipped.
    if (Application* app = Application::GetInstance()) {
        app->AddAndRegisterIcon(kViewModeIcon);
        app->AddAndRegisterIcon(kModelModeIcon);
    }
    // This observation lasts as long as the window; the one on the document changes with
    // SetDocument.
    m_observer->AddObserverToObservable(&Preferences::GetInstance());
}

LenticularImageWnd::~LenticularImageWnd()
{
    // The tools must drop their hold on the pane while it still exists.
    if (m_pane)
        ForgetToolPane(m_pane.get());
    // Released here in the body, before the members are destroyed: m_link goes after it, and a
    // notice that came from letting go of the document would find a half-destroyed window.
    m_observer.reset();
}

DocWindow* LenticularImageWnd::CreateForDocument(VxDocument* document)
{
    // Null tells the caller that this kind of window does not show the document. A window that is
    // returned has neither been created nor been given the document yet.
    if (!dynamic_cast<LenticularImage*>(document))
        return nullptr;
    return new LenticularImageWnd;
}

void LenticularImageWnd::Create()
{
    VxOpenGLPaneWnd::Create();
    // The menu window hides while a document is open: without a bar of its own here the
    // menus, and with them every key equivalent, would be out of reach.
    VxWidgets::AttachMenuBar(m_window);
    auto pane = std::make_shared<LenticularImagePane>(kPaneId, kHScrollId, kVScrollId, this);
    m_pane = pane;
    pane->Create();
    ControlRef control = nullptr;
    CreateToggleBevelButtonControl(VxRect<long>(0, 0, 26, 26),
                                   msgAndParams2tstring(MODEL_MODE_STRING, nullptr),
                                   FourCharCode("mOdc"), kModelButtonId, kModelModeIcon, &control);
    CreateToggleBevelButtonControl(VxRect<long>(0, 0, 26, 26),
                                   msgAndParams2tstring(PREVIEW_MODE_STRING, nullptr),
                                   FourCharCode("vIew"), kViewButtonId, kViewModeIcon, &control);
    // The view button was made last, so control refers to it. Pressed, it matches the view mode
    // that the pane's constructor sets.
    if (control)
        SetControlValue(control, 1);
    ResizeWindow();
    RegisterDocumentCommands();
}

void LenticularImageWnd::OpenLayeringWindow()
{
    EditLayer();
}

LenticularImagePane* LenticularImageWnd::GetImagePane() const
{
    // The static_cast holds because Create puts a LenticularImagePane into m_pane. Before Create
    // the result is null.
    return static_cast<LenticularImagePane*>(m_pane.get());
}

long LenticularImageWnd::GetDefaultTool()
{
    return long(FourCharCode("hAnd"));
}

VxDocument* LenticularImageWnd::GetDocument()
{
    return GetLenticularImage();
}

LenticularImage* LenticularImageWnd::GetLenticularImage()
{
    // Read from the pane, not from m_link: before Create, or with other content, the answer is
    // null.
    return m_pane ? dynamic_cast<LenticularImage*>(m_pane->GetContent()) : nullptr;
}

tstring LenticularImageWnd::GetWindowTitle()
{
    LenticularImage* document = GetLenticularImage();
    return document ? document->Element::GetName() : tstring();
}

Point LenticularImageWnd::GetWindowMinSize()
{
    return Point{250, 250};
}

const SWinControlInfo* LenticularImageWnd::GetWindowControlList(int32_t& count)
{
    count = int32_t(std::size(kControlList));
    return kControlList;
}

void LenticularImageWnd::ResizeWindow()
{
    VxOpenGLPaneWnd::ResizeWindow();
    // A resize can come before Create has made the pane.
    if (m_pane)
        m_pane->PaneResized();
    SetAnaglyphOffsets();
    RefreshWindow(true, nullptr);
}

void LenticularImageWnd::RedrawWindowRect(const Rect* rect, void* context)
{
    VxOpenGLPaneWnd::RedrawWindowRect(rect, context);
    if (m_pane)
        m_pane->RedrawPane();
    UpdateModifiedMark();
}

void LenticularImageWnd::UpdateModifiedMark()
{
    LenticularImage* document = m_link.Get();
    // Run after each redraw and each document change, so the mark follows the document without a
    // notice of its own.
    SetModified(document && document->GetNeedsSave());
}

void LenticularImageWnd::SavePreferences()
{
    // The application's own save is preferred; without a TesselApplication the preferences are
    // written directly.
    if (TesselApplication* app = TesselApplication::GetInstance())
        app->SavePreferences();
    else
        Preferences::GetInstance().Save();
}

void LenticularImageWnd::ForgetOpenDocument()
{
    // Both places are removed because they differ after Save As: a document listed under A and now
    // at B gives B here, while m_listedPackage still says A. RememberOpenDocument then lists B
    // alone.
    if (LenticularImage* document = m_link.Get())
        RemoveFromList(OpenDocumentsList()->m_data, document->GetPackage());
    if (m_listed)
        RemoveFromList(OpenDocumentsList()->m_data, m_listedPackage);
    m_listed = false;
}

void LenticularImageWnd::RememberOpenDocument()
{
    if (LenticularImage* document = m_link.Get()) {
        // The package is copied, so that the entry can still be found once the document has moved.
        m_listedPackage = document->GetPackage();
        m_listed = true;
        OpenDocumentsList()->m_data.AddFile(m_listedPackage);
    }
}

void LenticularImageWnd::SetDocument(VxDocument* document)
{
    // Must come first: it asks m_link for the old document's package, and m_link is about to
    // change.
    ForgetOpenDocument();
    if (LenticularImage* old = m_link.Get())
        m_observer->RemoveObserverFromObservable(old);
    // Null, or a document of another kind, leaves the window empty: the link is cleared, the pane
    // gets null and nothing is put on the list.
    auto* image = dynamic_cast<LenticularImage*>(document);
    if (image) {
        m_observer->AddObserverToObservable(image);
        m_link = TElementLink<LenticularImage>(image, nullptr);
    } else {
        m_link = TElementLink<LenticularImage>();
    }
    if (m_pane)
        m_pane->SetContent(image);
    RememberOpenDocument();
    SavePreferences();
    RefreshWindow(true, nullptr);
}

void LenticularImageWnd::OnDocumentChanged()
{
    VxOpenGLPaneWnd::OnDocumentChanged();
    if (m_link.Get()) {
        // To the end, and under its new package after Save As. Written out only when that
        // changed the list: every undo and redo comes here, and must not wait for the disk to
        // take a file that says what it said before.
        const std::vector<tstring> before = ListedPackages();
        // With the list A, B and this window on A, the first pass gives B, A and is written out.
        // The next pass removes A and adds it at the end again, the list is equal and the disk is
        // left alone.
        ForgetOpenDocument();
        RememberOpenDocument();
        if (ListedPackages() != before)
            SavePreferences();
    }
    SetAnaglyphOffsets();
    UpdateModifiedMark();
}

bool LenticularImageWnd::AskToClose()
{
    LenticularImage* document = m_link.Get();
    // True means that closing may go on. An unchanged document or an empty window raises no
    // question.
    if (!document || !document->GetNeedsSave())
        return true;
    ParamParser params;
    params.AddVar(L"DOCUMENT_NAME", document->Element::GetName());
    switch (UIServices::YesNoCancelDlg(SAVE_CHANGES_TO_DOCUMENT_QUESTION, -1, &params, nullptr)) {
    case YesNoCancelAnswer::Yes:
        // A document still in a temporary location has no place of its own yet, so the user picks
        // one. The result of that step decides whether the window may close.
        if (document->IsInTemporaryLocation())
            return document->SelectFileAndSave(1001, nullptr);
        ElementManager::GetInstance()->SaveElement(*document, false);
        return true;
    case YesNoCancelAnswer::No:
        return true;
    // Cancel, like any answer other than Yes and No, keeps the window open.
    default:
        return false;
    }
}

void LenticularImageWnd::LeaveBeforeClose()
{
    // Both ways of closing come through here, and a second pass must not take the observer away
    // twice.
    if (m_closed)
        return;
    // Set before the steps below, so that ObservableUpdated ignores whatever notices they cause.
    m_closed = true;
    StopPlaying();
    if (LenticularImage* document = m_link.Get())
        m_observer->RemoveObserverFromObservable(document);
    // The tool manager must not keep a pane that goes away with its window. Where there is no
    // manager, there is nothing to let go of.
    if (ToolManager* tools = ToolManager::PeekInstance())
        tools->SetPane(nullptr);
}

bool LenticularImageWnd::OnWindowClose()
{
    // Asked before anything is undone: after a Cancel the window still observes its document and
    // stays on the list.
    if (!AskToClose())
        return false;
    LeaveBeforeClose();
    const bool result = VxOpenGLPaneWnd::OnWindowClose();
    ForgetOpenDocument();
    SavePreferences();
    return result;
}

void LenticularImageWnd::FinishClose()
{
    // No question here: the caller must have had its answer from AskToClose.
    LeaveBeforeClose();
    VxOpenGLPaneWnd::OnWindowClose();
    ForgetOpenDocument();
    SavePreferences();
    // Last, because the steps above still use this object's members.
    DeleteEventHandler(this);
}

void LenticularImageWnd::ObservableUpdated(Observable* sender, UpdateHint* hint)
{
    // A notice this window sent itself is skipped, since the sender has already done its own
    // update.
    if (!hint || hint->m_sender == static_cast<void*>(this) || m_closed)
        return;
    if (sender == &Preferences::GetInstance()) {
        RefreshWindow(false, nullptr);
        return;
    }
    ToolManager* tools = ToolManager::GetInstance();
    auto activateEffectTool = [tools](void* object) {
        // The pointer comes as void*, so it must have been stored from a GraphicalObject pointer;
        // the address of another base would make this cast wrong. Moving and zooming share one
        // tool, and an effect of another kind leaves the active tool alone.
        auto* effect = static_cast<GraphicalObject*>(object);
        HICommand command;
        if (dynamic_cast<VxTranslationEffect*>(effect) || dynamic_cast<VxZoomEffect*>(effect))
            command.commandID = FourCharCode("mVrs");
        else if (dynamic_cast<VxRotationEffect*>(effect))
            command.commandID = FourCharCode("lRot");
        else if (dynamic_cast<VxOpacityEffect*>(effect))
            command.commandID = FourCharCode("oPct");
        else
            return;
        tools->SetActiveToolByCommand(command, false);
    };
    switch (hint->m_type) {
    case UpdateHint::kRemoved:
        RefreshPicture();
        if (WindowManager* manager = WindowManager::GetInstance())
            manager->AdjustToolWindows();
        break;
    case UpdateHint::kChanged:
        switch (hint->m_subType) {
        case UpdateHint::kLenticularSettingsSubType:
            // The pane has to take in the new settings before the picture is refreshed from them.
            if (m_pane)
                m_pane->ContentChanged(true);
            RefreshPicture();
            break;
        case UpdateHint::kLabelImageSubType:
            if (auto* owner =
                    dynamic_cast<DepthObjectOwner*>(static_cast<GraphicalObject*>(hint->m_object)))
                owner->LabelsChanged();
            break;
        case UpdateHint::kSelectionSubType: {
            auto* selection = static_cast<VxSelection*>(hint->m_object);
            // The document's selection is framed at the view the pane shows, so only a
            // selection kept from elsewhere moves the pane: an edit taken back is shown at the
            // view it was made at.
            LenticularImage* document = GetLenticularImage();
            if (selection && document && selection->GetContainer() == document) {
                const int32_t view = selection->m_workingView;
                // Views count from 0, so with 12 views the values 0 to 11 pass. A selection kept
                // from a time with more views, or one with a negative view, leaves the pane where
                // it is.
                if (view >= 0 && view < document->GetNumberOfViews() && view != GetDisplayedFrame())
                    SetDisplayedFrame(view);
            }
            // After the frame change above, so that the tool builds its handles for the view now
            // shown.
            tools->RegenerateCurTool();
            tools->CurrentToolUpdatePanel();
            RefreshPicture();
            if (selection && selection->GetNumberOfGraphicalObjects() > 0) {
                // The first object alone decides the tool, also when several are selected.
                GraphicalObject* first = selection->GetGraphicalObject(0);
                if (dynamic_cast<VxEffect*>(first))
                    activateEffectTool(first);
            }
            break;
        }
        case UpdateHint::kSubLayerContentSubType:
        case UpdateHint::kObject2DTo3DSubType:
        case UpdateHint::kVisibilitySubType:
        case 17:
            RefreshPicture();
            break;
        case UpdateHint::kInteractiveValuesSubType:
            // While values are being dragged or typed, the panel and the window are brought up to
            // date without rebuilding the tool.
            tools->CurrentToolUpdatePanel();
            RedrawWindowRect(nullptr, nullptr);
            break;
        default:
            break;
        }
        break;
    case UpdateHint::kAdded:
        if (hint->m_subType == UpdateHint::kTimelineLayerSubType)
            RefreshPicture();
        else if (hint->m_subType == UpdateHint::kEffectSubType)
            activateEffectTool(hint->m_object);
        break;
    default:
        break;
    }
}

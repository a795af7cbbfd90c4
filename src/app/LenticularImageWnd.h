#pragma once
// The window that shows one document in a 3-D pane with its view and model mode buttons,
// scroll bars and the document commands. It keeps "Pref_OpenDocuments" equal to the packages
// its kind of window shows (read after a crash), marks itself modified while the document
// needs saving and asks before closing over unsaved changes.

#include "app/AppDocumentWindow.h"
#include "app/OpenGLPaneWindow.h"
#include "document/AggregatingObserver.h"
#include "document/Element.h"
#include "document/LenticularImage.h"
#include "ui/UIContainer.h"

#include <memory>

class ExternalEditor;
class LenticularImagePane;
class VxSelectionOwner;

class LenticularImageWnd : public VxOpenGLPaneWnd, public AppDocumentWindow
{
public:
    static constexpr int32_t kPaneId = 200;
    static constexpr int32_t kVScrollId = 201;
    static constexpr int32_t kHScrollId = 202;
    static constexpr int32_t kModelButtonId = 301;
    static constexpr int32_t kViewButtonId = 302;
    static constexpr uint32_t kModelModeIcon = 20041;
    static constexpr uint32_t kViewModeIcon = 20042;
    static const wchar_t* const kOpenDocumentsPref;

    LenticularImageWnd();
    ~LenticularImageWnd() override;

    // What the window manager makes for a document: constructed, created, given the document.
    static DocWindow* CreateForDocument(VxDocument* document);

    void Create() override;
    bool OnWindowClose() override;
    void RedrawWindowRect(const VxWidgets::Rect* rect, void* context) override;
    tstring GetWindowTitle() override;
    VxWidgets::Point GetWindowMinSize() override;
    void ResizeWindow() override;
    void ObservableUpdated(Observable* sender, UpdateHint* hint) override;
    void SetDocument(VxDocument* document) override;
    VxDocument* GetDocument() override;
    void OnDocumentChanged() override;
    LenticularImage* GetLenticularImage() override;
    long GetDefaultTool() override;
    const SWinControlInfo* GetWindowControlList(int32_t& count) override;

    // The shell's side of closing.
    LenticularImage* GetSavedDocument() override { return GetLenticularImage(); }
    bool AskToClose() override;
    void FinishClose() override;

    LenticularImagePane* GetImagePane() const;
    void EditLayer();
    // The layering window of the selected 2D-to-3D layer.
    void OpenLayeringWindow() override;

    // Commands.
    VxEvents::OSStatus ZoomCmdCB(VxEvents::HICommand command) override;
    VxEvents::OSStatus ZoomCmdUICB(VxEvents::HICommand command);
    VxEvents::OSStatus ShowHideAllLayersCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus ShowHideLayersUICB(VxEvents::HICommand command);
    VxEvents::OSStatus ModeCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus SettingsDialogCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus FitLayerToDocumentCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus FitDocumentToLayerCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus EditObjectCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus AddEffectCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus RemoveLayersCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus LayerSelectedUICB(VxEvents::HICommand command);
    VxEvents::OSStatus SomethingSelectedUICB(VxEvents::HICommand command);
    VxEvents::OSStatus EditInExternalApplicationCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus LayerOrSubLayerSelectedUICB(VxEvents::HICommand command);
    VxEvents::OSStatus InsertLayerCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus DummyUICB(VxEvents::HICommand command);

    // Hands the pictures of what owner has chosen (the document's selected layers and
    // sub-layers, or a 2D-to-3D object's selected sub-layers), written for the view this
    // window shows, to the external editor, and reads them back as it saves them.
    void EditInExternalApplication(VxSelectionOwner* owner);
    // Null until the first hand-over.
    ExternalEditor* GetExternalEditor() const { return m_externalEditor.get(); }

    // The visibility show/hide all gives layers that differ; shared by every document window.
    static bool ms_showAllLayers;

private:
    void RegisterDocumentCommands();
    // The selected layer at the position of the first selected object, with an object at the
    // shown view; null otherwise.
    VxLayer* FirstSelectedLayer();
    void UpdateModifiedMark();
    void ForgetOpenDocument();
    void RememberOpenDocument();
    void SavePreferences();
    // Stop observing, leave the tools and the open-documents list; the platform part of the
    // close is the caller's.
    void LeaveBeforeClose();

    TElementLink<LenticularImage> m_link;
    // The package this window put on the open-documents list: after Save As the document
    // has moved, and the old place must leave the list with it.
    FileLocation m_listedPackage;
    bool m_listed = false;
    std::unique_ptr<AggregatingObserver> m_observer;
    bool m_closed = false;
    // Last, so that its watcher stops before anything it reports to goes.
    std::unique_ptr<ExternalEditor> m_externalEditor;
};

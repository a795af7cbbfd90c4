#pragma once
// The layering window: one 2D-to-3D layer of a document in a pane of its own, where the user
// splits the picture into sub-layers (separation mode) and shapes their depth (depth mode).
// It carries the Layer-menu commands that act on the layer: the pixel selection, inpainting,
// showing and hiding sub-layers and their outlines, zoom, undo and redo, and a Done button.
// The window's document is the 2D-to-3D layer; the lenticular image that holds it stays
// loaded and observed while the window is open.

#include "app/AppDocumentWindow.h"
#include "app/OpenGLPaneWindow.h"
#include "document/AggregatingObserver.h"
#include "document/Element.h"
#include "document/LenticularImage.h"
#include "ui/UIContainer.h"

#include <memory>

class GraphicalObject2DTo3D;
class TwoD2ThreeDPane;

class MattingWindow : public VxOpenGLPaneWnd, public AppDocumentWindow
{
public:
    static constexpr int32_t kPaneId = 200;
    static constexpr int32_t kVScrollId = 201;
    static constexpr int32_t kHScrollId = 202;
    static constexpr int32_t kSeparationButtonId = 210;
    static constexpr int32_t kDepthButtonId = 211;
    static constexpr int32_t kDoneButtonId = 221;
    static constexpr uint32_t kSeparationIcon = 20040;
    static constexpr uint32_t kDepthIcon = 20041;
    static constexpr uint32_t kCmdSeparationMode = VxEvents::FourCharCode("vuMT");
    static constexpr uint32_t kCmdDepthMode = VxEvents::FourCharCode("vuDF");
    static constexpr uint32_t kCmdDone = VxEvents::FourCharCode("dONe");

    MattingWindow();
    ~MattingWindow() override;

    // What the window manager makes for a 2D-to-3D layer; null for any other document.
    static DocWindow* CreateForDocument(VxDocument* document);

    void Create() override;
    bool OnWindowClose() override;
    void RedrawWindowRect(const VxWidgets::Rect* rect, void* context) override;
    tstring GetWindowTitle() override;
    VxWidgets::Point GetWindowMinSize() override;
    void Show() override;
    void ResizeWindow() override;
    void ObservableUpdated(Observable* sender, UpdateHint* hint) override;
    void SetDocument(VxDocument* document) override;
    VxDocument* GetDocument() override;
    void OnDocumentChanged() override;
    LenticularImage* GetLenticularImage() override;
    long GetDefaultTool() override;
    const SWinControlInfo* GetWindowControlList(int32_t& count) override;

    // The shell's side: the document window asks the save question, this one only leaves.
    LenticularImage* GetSavedDocument() override { return GetLenticularImage(); }
    bool IsLayeringWindow() const override { return true; }
    bool AskToClose() override { return true; }
    void FinishClose() override;

    GraphicalObject2DTo3D* GetLayerObject();
    TwoD2ThreeDPane* GetLayeringPane() const;

    // Commands.
    VxEvents::OSStatus ModeCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus ShowHideBoundariesCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus ShowHideAllSubLayersCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus DoneCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus SelectAllCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus DeselectCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus InvertSelectionCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus SelectionDialogCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus EditInExternalApplicationCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus InpaintLayersEdgesCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus InpaintLayersCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus InpaintEverythingEdgesCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus InpaintEverythingCmdCB(VxEvents::HICommand command);

    // Enabling.
    VxEvents::OSStatus AlwaysEnabledUICB(VxEvents::HICommand command);
    VxEvents::OSStatus ShowHideAllUICB(VxEvents::HICommand command);
    VxEvents::OSStatus AreaSelectedUICB(VxEvents::HICommand command);
    VxEvents::OSStatus SubLayerSelectedUICB(VxEvents::HICommand command);

    // The visibility that show/hide all gave sub-layers that differed; shared by every
    // layering window.
    static bool ms_showAllSubLayers;

private:
    void RegisterLayeringCommands();
    void ResetModeButtons();
    void Inpaint(int mode);
    // Expand, contract and smooth run their dialogs here.
    VxEvents::OSStatus RunSelectionDialog(uint32_t command);
    // Stop observing and leave the tools; the platform part of the close is the caller's.
    void LeaveBeforeClose();

    std::unique_ptr<AggregatingObserver> m_observer;
    TElementLink<LenticularImage> m_link;
    bool m_closed = false;
};

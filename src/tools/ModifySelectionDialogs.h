#pragma once
// The two small dialogs that ask for a size in pixels and change a 2D-to-3D layer's area
// selection: Modify Selection grows or shrinks the selection mask by a square of that radius
// (not undoable), Smooth hands the size to the layer's selection smoothing (one undo step).
//
// Callers: construct on the stack, Create, SetLayer (null when the pane shows no 2D-to-3D
// layer), Show, RunWindowModalLoop, then read WasCancelled (refresh the pane when false).

#include "ui/UIWindow.h"

class GraphicalObject2DTo3D;
class VxImage;

// What the two dialogs share: the size field, OK and Cancel, the layer and the cancelled flag.
class SelectionSizeDialogWnd : public DialogWindow
{
public:
    static constexpr int32_t kLabelID = 201;
    static constexpr int32_t kByID = 202;
    static constexpr int32_t kSizeFieldID = 203;
    static constexpr int32_t kPixelsID = 204;
    static constexpr int32_t kCancelID = 301;
    static constexpr int32_t kOkID = 302;
    static constexpr unsigned long kMaxSize = 40;

    void Create() override;
    const SWinControlInfo* GetWindowControlList(int32_t& count) override;
    void OnDialogCancel() override;

    VxEvents::OSStatus OkCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus CancelCmdCB(VxEvents::HICommand command);

    void SetLayer(GraphicalObject2DTo3D* layer) { m_layer = layer; }
    GraphicalObject2DTo3D* GetLayer() const { return m_layer; }
    bool WasCancelled() const { return m_cancelled; }
    // The size the field holds, at most kMaxSize; 0 for text that is no number.
    unsigned long GetSize();

protected:
    SelectionSizeDialogWnd(const tstring& label, const tstring& title);
    // Runs after the dialog has left its modal loop and hidden itself.
    virtual void Apply(unsigned long size) = 0;

private:
    tstring m_label;
    tstring m_title;
    GraphicalObject2DTo3D* m_layer = nullptr;
    bool m_cancelled = false;
};

class ModifySelectionDialogWnd : public SelectionSizeDialogWnd
{
public:
    enum ModificationType
    {
        kExpand = 0,
        kContract = 1
    };

    explicit ModifySelectionDialogWnd(ModificationType type);
    ModificationType GetModificationType() const { return m_type; }

    // Grows (expand) or shrinks (contract) the set pixels of a selection mask by a square of
    // radius size, in passes that stay inside the mask's border; only the picture's pixels
    // are written. A border narrower than 2 leaves the mask as it is.
    static void ModifyMask(VxImage& mask, ModificationType type, unsigned long size);

protected:
    void Apply(unsigned long size) override;

private:
    ModificationType m_type;
};

class SetSmoothSizeDialogWnd : public SelectionSizeDialogWnd
{
public:
    SetSmoothSizeDialogWnd();

protected:
    void Apply(unsigned long size) override;
};

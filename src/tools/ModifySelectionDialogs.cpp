/*
 * Builds the size dialogs, reads the number typed into them and applies it to a layer's area
 * selection. Create lays the window out around the measured label and registers the two commands.
 * OK reads the size, leaves the modal loop, hides the window and then calls the subclass's Apply,
 * which does the actual change. For Modify Selection that is a series of square dilate or erode
 * passes over the selection mask, while Smooth passes the number to the layer.
 */
#include "tools/ModifySelectionDialogs.h"

#include "depth/GraphicalObject2DTo3D.h"
#include "foundation/VxMessageIds.h"
#include "image/BinaryVxBaseImage.h"
#include "image/VxBaseImageIO.h"
#include "image/VxImage.h"
#include "ui/TextValidation.h"

#include <cwctype>

using namespace VxEvents;
using namespace VxWidgets;

namespace {

constexpr uint32_t kCmdOk = FourCharCode("ok  ");
constexpr uint32_t kCmdCancel = FourCharCode("not!");
constexpr int32_t kBaseWidth = 203;
constexpr int32_t kHeight = 98;
// The window's width beyond the label's.
constexpr int32_t kWidthBesideLabel = 158;

// Text, field and buttons keep their distances from the right edge; the label its place.
const SWinControlInfo kLayout[6] = {
    {SelectionSizeDialogWnd::kLabelID, 20, 0, 23, 0, 0, 2, 0, 2},
    {SelectionSizeDialogWnd::kByID, 0, 2, 23, 0, 113, 0, 0, 2},
    {SelectionSizeDialogWnd::kSizeFieldID, 0, 2, 23, 0, 67, 0, 0, 2},
    {SelectionSizeDialogWnd::kPixelsID, 0, 2, 23, 0, 20, 0, 0, 2},
    {SelectionSizeDialogWnd::kCancelID, 0, 2, 0, 2, 102, 0, 20, 0},
    {SelectionSizeDialogWnd::kOkID, 0, 2, 0, 2, 20, 0, 20, 0},
};

// One pass of radius r over the mask's pixels, reading the mask as it was before the pass.
void MorphPass(BinaryVxBaseImage::ByteMask& mask, ModifySelectionDialogWnd::ModificationType type,
               int32_t r)
{
    const VxRect<int> window(-r, -r, r, r);
    const IntensityPix<unsigned char> set{255};
    if (type == ModifySelectionDialogWnd::kExpand) {
        BinaryVxBaseImage::morphRect(mask, window, BinaryVxBaseImage::DilateFunctor(), true,
                                     nullptr, set);
    } else {
        // Erosion keeps a pixel when its whole window is set, so the threshold is the sum of a
        // window full of 255: radius 1 gives side 3 and 255 * 9 = 2295.
        const int32_t side = 2 * r + 1;
        BinaryVxBaseImage::morphRect(
            mask, window, BinaryVxBaseImage::ErodeFunctor<IntensityPix<long>>(255 * side * side),
            true, nullptr, set);
    }
}

} // namespace

SelectionSizeDialogWnd::SelectionSizeDialogWnd(const tstring& label, const tstring& title)
    : DialogWindow(L""), m_label(label), m_title(title)
{
    m_windowClass = kMovableModalWindowClass;
    m_windowAttributes = kWindowStandardHandlerAttribute;
    m_bounds = VxQDRect{0, 0, kHeight, kBaseWidth};
}

void SelectionSizeDialogWnd::Create()
{
    DialogWindow::Create();
    SetWindowTitle(m_title);
    ControlRef label = nullptr;
    ControlRef control = nullptr;
    // The label is made at its final width, which decides the window's.
    CreateWinStaticTextControl(VxRect<long>(20, 23, 21, 39), m_label, kLabelID, &label);
    int32_t labelWidth = 0;
    if (label) {
        // The text is measured on the existing control, so the label starts one unit wide (20 to
        // 21) and gets its right edge here. If the control could not be made, labelWidth stays 0
        // and the window is 158 wide.
        labelWidth = GetControlTextWidth(label);
        const Rect b = GetControlBounds(label);
        SetControlBounds(label, Rect{b.left, b.top, b.left + labelWidth, b.bottom});
    }
    const int32_t width = labelWidth + kWidthBesideLabel;
    // Places an item of width w so that it ends the given distance before the window's right edge.
    // With a label of 45 the width is 203, and the size field, fromRight(67, 35), runs from 101 to
    // 136.
    const auto fromRight = [&](int32_t right, int32_t w) {
        return VxRect<long>(width - right - w, 23, width - right, 39);
    };
    CreateWinStaticTextControl(fromRight(113, 17), L"by", kByID, &control);
    ControlRef field = nullptr;
    CreateWinEditTextControl(fromRight(67, 35), L"1", false, kSizeFieldID, &field);
    if (field)
        NTextValidation::SetUintTesting(this, field, 0, kMaxSize);
    CreateWinStaticTextControl(fromRight(20, 36), L"Pixels", kPixelsID, &control);

    ControlSpec spec;
    spec.kind = kControlPushButton;
    // Both buttons are 70 wide and end 20 above the bottom. Cancel ends at width - 102 and OK
    // starts at width - 90, which leaves a gap of 12.
    spec.bounds = Rect{width - 102 - 70, kHeight - 20 - 20, width - 102, kHeight - 20};
    spec.title = loadLocalizedString(MSG_CANCEL);
    spec.commandID = kCmdCancel;
    MakeControl(spec, kCancelID);
    spec.bounds = Rect{width - 20 - 70, kHeight - 20 - 20, width - 20, kHeight - 20};
    spec.title = loadLocalizedString(MSG_OK);
    spec.commandID = kCmdOk;
    if (ControlRef ok = MakeControl(spec, kOkID))
        SetWindowDefaultButton(m_window, ok);

    if (m_window) {
        const Rect content = VxWidgets::GetWindowBounds(m_window, kWindowContentRgn);
        SetWindowContentBounds(
            m_window, Rect{content.left, content.top, content.left + width, content.top + kHeight});
    }
    InstallControlsToObserve();
    RegisterCommand(kCmdOk,
                    new ProcessCommandMethodFunctor<SelectionSizeDialogWnd>(
                        this, &SelectionSizeDialogWnd::OkCmdCB),
                    nullptr);
    RegisterCommand(kCmdCancel,
                    new ProcessCommandMethodFunctor<SelectionSizeDialogWnd>(
                        this, &SelectionSizeDialogWnd::CancelCmdCB),
                    nullptr);
}

const SWinControlInfo* SelectionSizeDialogWnd::GetWindowControlList(int32_t& count)
{
    // Must match the number of entries in kLayout, since the caller gets a bare pointer.
    count = 6;
    return kLayout;
}

unsigned long SelectionSizeDialogWnd::GetSize()
{
    ControlRef field = GetWinControlByID(kSizeFieldID);
    const tstring text = field ? GetControlTitle(field) : tstring();
    unsigned long n = 0;
    // Takes the leading digits and stops at the first other character: "12a" gives 12, while "a12"
    // and an empty field give 0.
    for (wchar_t c : text) {
        if (!std::iswdigit(c))
            break;
        // Capping at 41 in every round keeps a long row of digits from overflowing. "999" goes 9,
        // 41, 41, and the return below brings it down to 40.
        n = std::min<unsigned long>(n * 10 + unsigned(c - L'0'), kMaxSize + 1);
    }
    return std::min(n, kMaxSize);
}

OSStatus SelectionSizeDialogWnd::OkCmdCB(HICommand)
{
    const unsigned long n = GetSize();
    QuitWindowModalLoop();
    Hide();
    // Without a layer the size is dropped, yet the dialog still counts as confirmed, because the
    // flag below is cleared either way.
    if (m_layer)
        Apply(n);
    m_cancelled = false;
    return kNoErr;
}

OSStatus SelectionSizeDialogWnd::CancelCmdCB(HICommand)
{
    QuitWindowModalLoop();
    Hide();
    m_cancelled = true;
    return kNoErr;
}

void SelectionSizeDialogWnd::OnDialogCancel()
{
    // Dismissing the dialog takes the same path as the Cancel button, so WasCancelled answers the
    // same for both.
    CancelCmdCB(HICommand());
}

// ---------------------------------------------------------------------------------------

ModifySelectionDialogWnd::ModifySelectionDialogWnd(ModificationType type)
    : SelectionSizeDialogWnd(type == kExpand ? L"Expand" : L"Contract", L"Modify Selection"),
      m_type(type)
{}

void ModifySelectionDialogWnd::ModifyMask(VxImage& mask, ModificationType type, unsigned long size)
{
    const long border = mask.GetBorder();
    const long n = long(size);
    if (n == 0)
        return;
    // With a border of 1 the step below would be 0 and the division by it would fail.
    if (border < 2)
        return;
    BinaryVxBaseImage::ByteMask view;
    GetVxImageBuffer(view, &mask);
    if (border > n) {
        MorphPass(view, type, int32_t(n));
        return;
    }
    // A pass looks r pixels beyond the pixel it works on, so r has to stay below the border.
    // Squares add up, so several small passes equal one large one: border 4 and size 10 give a
    // step of 3, three passes of radius 3 and a last one of radius 1, together 10.
    const long step = border - 1;
    for (long i = 0; i < n / step; ++i)
        MorphPass(view, type, int32_t(step));
    if (n % step != 0)
        MorphPass(view, type, int32_t(n % step));
}

void ModifySelectionDialogWnd::Apply(unsigned long size)
{
    boost::shared_ptr<VxImage> mask = GetLayer()->GetSelectionMask(false);
    // A layer that returns no mask is left as it is.
    if (!mask)
        return;
    ModifyMask(*mask, m_type, size);
    GetLayer()->SetSelectionMask(mask);
}

// ---------------------------------------------------------------------------------------

SetSmoothSizeDialogWnd::SetSmoothSizeDialogWnd() : SelectionSizeDialogWnd(L"Smooth", L"Smooth") {}

void SetSmoothSizeDialogWnd::Apply(unsigned long size)
{
    // GetSize caps the number at kMaxSize, so the narrowing to int loses nothing. A size of 0 is
    // passed on too.
    GetLayer()->SmoothSelection(int(size));
}

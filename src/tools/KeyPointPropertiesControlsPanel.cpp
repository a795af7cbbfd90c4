/*
 * Builds a row of position and scale fields for a key point and turns typing in them into changes
 * of the tool's selection. Typed text arrives at OnEditTextChanged, which sorts it by field: a
 * position sends the lengths of all three axes together, a scale sends its ratio to the percentage
 * last held for that field. The setters work the other way and write values into the fields. Undo
 * and redo commands that reach a field are caught by ControlEvtHndlr, posted on, and followed by a
 * refresh through the tool.
 */
#include "tools/KeyPointPropertiesControlsPanel.h"

#include "document/GraphicalObject.h"
#include "foundation/VxException.h"
#include "foundation/VxLocale.h"
#include "foundation/VxMessageIds.h"
#include "tools/MoveResizeTool.h"
#include "tools/SizeSelector.h"
#include "ui/ControlUtils.h"
#include "ui/MacWindow.h"
#include "ui/TextValidation.h"
#include "ui/UIWindow.h"
#include "ui/WindowManager.h"

#include <cmath>
#include <string>

using namespace VxEvents;
using namespace VxWidgets;

namespace {

constexpr uint32_t kCmdUndo = FourCharCode("undo");
constexpr uint32_t kCmdRedo = FourCharCode("redo");
constexpr UnitsTypeBits kInchCmPixel = 11;
constexpr double kFieldResolution = 72.0;

struct Row
{
    ControlKind kind;
    // 0 marks a fixed text that is not looked up later; Create gives it no control ID.
    int32_t id;
    Rect bounds; // left, top, right, bottom inside the panel
    const wchar_t* text;
};

const Row kRows[] = {
    {kControlStaticText, 0, {20, 9, 69, 20}, L"Key Point:"},
    {kControlStaticText, KeyPointPropertiesControlsPanel::kKeyPointID, {70, 9, 170, 20}, L"0"},
    {kControlStaticText, KeyPointPropertiesControlsPanel::kXLabelID, {180, 9, 190, 20}, L"X:"},
    {kControlEditText, KeyPointPropertiesControlsPanel::kXFieldID, {196, 9, 225, 20}, L"0"},
    {kControlPopupButton, KeyPointPropertiesControlsPanel::kXUnitsID, {233, 7, 252, 20}, L""},
    {kControlStaticText, KeyPointPropertiesControlsPanel::kYLabelID, {263, 9, 273, 20}, L"Y:"},
    {kControlEditText, KeyPointPropertiesControlsPanel::kYFieldID, {279, 9, 308, 20}, L"0"},
    {kControlPopupButton, KeyPointPropertiesControlsPanel::kYUnitsID, {316, 7, 335, 20}, L""},
    {kControlStaticText, KeyPointPropertiesControlsPanel::kZLabelID, {346, 9, 356, 20}, L"Z:"},
    {kControlEditText, KeyPointPropertiesControlsPanel::kZFieldID, {362, 9, 391, 20}, L"0"},
    {kControlPopupButton, KeyPointPropertiesControlsPanel::kZUnitsID, {399, 7, 418, 20}, L""},
    {kControlStaticText, KeyPointPropertiesControlsPanel::kWLabelID, {439, 9, 454, 20}, L"W:"},
    {kControlEditText, KeyPointPropertiesControlsPanel::kWFieldID, {456, 9, 484, 20}, L"100"},
    {kControlStaticText, 0, {492, 9, 504, 20}, L"%"},
    {kControlStaticText, KeyPointPropertiesControlsPanel::kHLabelID, {515, 9, 526, 20}, L"H:"},
    {kControlEditText, KeyPointPropertiesControlsPanel::kHFieldID, {532, 9, 560, 20}, L"100"},
    {kControlStaticText, 0, {568, 9, 580, 20}, L"%"},
};

// The labels stand beside their fields in both groups, so that EnableControls switches a field and
// its caption together.
const int32_t kPositionGroup[] = {
    KeyPointPropertiesControlsPanel::kXFieldID, KeyPointPropertiesControlsPanel::kYFieldID,
    KeyPointPropertiesControlsPanel::kZFieldID, KeyPointPropertiesControlsPanel::kXLabelID,
    KeyPointPropertiesControlsPanel::kYLabelID, KeyPointPropertiesControlsPanel::kZLabelID};
const int32_t kScaleGroup[] = {
    KeyPointPropertiesControlsPanel::kWFieldID, KeyPointPropertiesControlsPanel::kHFieldID,
    KeyPointPropertiesControlsPanel::kWLabelID, KeyPointPropertiesControlsPanel::kHLabelID};

tstring FieldText(ControlRef field)
{
    tstring text;
    if (field)
        GetTextControlData(field, text);
    return text;
}

// A lone minus sign or a text that ends on its first decimal separator is still being typed.
bool IsUnfinished(const tstring& text)
{
    if (text == L"-")
        return true;
    const wchar_t separator = wchar_t(NTextValidation::GetNumberLocale().GetDecimalSeparator());
    const size_t stop = text.find(separator);
    // With a point as separator, "12." has it at index 2 of 3 characters and counts as unfinished,
    // while "12.5" does not.
    return stop != tstring::npos && stop + 1 == text.size();
}

// The field's length in inches as it keeps it, from the number typed and the unit its popup
// shows.
double FieldInches(ControlRef field)
{
    double inches = 0;
    GetInchSizeControlData(field, &inches);
    return inches;
}

} // namespace

KeyPointPropertiesControlsPanel::KeyPointPropertiesControlsPanel(UIContainer* container,
                                                                 const VxRect<long>& bounds,
                                                                 int32_t controlId,
                                                                 MoveResizeTool* tool)
    : KeyPointBlinkPanel(container, bounds, controlId, kKeyPointID), m_tool(tool)
{}

KeyPointPropertiesControlsPanel::~KeyPointPropertiesControlsPanel()
{
    // The handlers were installed with this panel as their user data, so they must not outlive it.
    for (const HandlerRef& handler : m_fieldHandlers)
        RemoveHandler(handler);
}

void KeyPointPropertiesControlsPanel::Create()
{
    ControlsPanel::Create();
    ControlRef placard = GetPlacard();
    if (!placard)
        return;
    // The table's bounds count from the placard's corner: with the placard at left 100, the X
    // field's 196 to 225 becomes 296 to 325 in the window.
    const Rect origin = GetControlBounds(placard);
    WindowRef window = m_container->GetWinRef();
    MacWindow* owner = SizeSelector::OwningWindow(m_container);
    for (const Row& row : kRows) {
        ControlSpec spec;
        spec.kind = row.kind;
        spec.title = row.text;
        spec.size = ControlSize::Mini;
        spec.bounds = Rect{origin.left + row.bounds.left, origin.top + row.bounds.top,
                           origin.left + row.bounds.right, origin.top + row.bounds.bottom};
        ControlRef control = CreateControl(window, spec);
        if (row.id)
            SetControlID(control, kVxControlSignature, row.id);
        EmbedControl(control, placard);
        // Labels and popups are done here; only the edit fields need number testing and the
        // command handler.
        if (row.kind != kControlEditText)
            continue;
        switch (row.id) {
        case kXFieldID:
        case kYFieldID:
        case kZFieldID: {
            // X and Y accept -10000 to 10000, Z only -100 to 100; the scale fields in the default
            // case accept 10 to 1000 percent.
            const double bound = row.id == kZFieldID ? 100 : 10000;
            NTextValidation::SetDoubleTesting(owner, control, -bound, bound);
            break;
        }
        default:
            NTextValidation::SetDoubleTesting(owner, control, 10, 1000);
            break;
        }
        m_fieldHandlers.push_back(InstallHandler(GetControlEventTarget(control), &ControlEvtHndlr,
                                                 {{kEventClassCommand, kEventCommandProcess}},
                                                 this));
    }
    // The units popups are set up once their fields exist; each starts on inches.
    const std::pair<int32_t, int32_t> sized[] = {
        {kXFieldID, kXUnitsID}, {kYFieldID, kYUnitsID}, {kZFieldID, kZUnitsID}};
    for (const auto& [field, popup] : sized) {
        SetInchSizeSizeTypeDoublet(Control(field), Control(popup), kFieldResolution, kInchCmPixel,
                                   2);
        SelectPopupItem(Control(popup), kInches);
    }
}

void KeyPointPropertiesControlsPanel::SetXCoord(double inches)
{
    SetInchSizeControlData(Control(kXFieldID), inches);
}

void KeyPointPropertiesControlsPanel::SetYCoord(double inches)
{
    SetInchSizeControlData(Control(kYFieldID), inches);
}

void KeyPointPropertiesControlsPanel::SetZCoord(double inches)
{
    SetInchSizeControlData(Control(kZFieldID), inches);
}

void KeyPointPropertiesControlsPanel::SetXScale(double percent)
{
    // Rounded before it is kept, so that the number held equals the number shown. 99.6 is shown
    // and held as 100, and typing 50 then scales by exactly 0.5.
    m_wPercent = std::round(percent);
    SetTextControlData(Control(kWFieldID), long(m_wPercent), 0);
}

void KeyPointPropertiesControlsPanel::SetYScale(double percent)
{
    m_hPercent = std::round(percent);
    SetTextControlData(Control(kHFieldID), long(m_hPercent), 0);
}

void KeyPointPropertiesControlsPanel::ResetScales()
{
    SetTextControlData(Control(kWFieldID), L"100");
    SetTextControlData(Control(kHFieldID), L"100");
    // The held percentages must go back with the texts. If 150 were still held behind a shown 100,
    // typing 200 would scale by 1.33 instead of 2.
    m_wPercent = 100;
    m_hPercent = 100;
}

void KeyPointPropertiesControlsPanel::ResetValues(const VxPoint3d<double>& position)
{
    SetXCoord(position.x);
    SetYCoord(position.y);
    SetZCoord(position.z);
    ResetScales();
}

void KeyPointPropertiesControlsPanel::EnableControls(int set)
{
    // Bit 1 of set stands for the position group and bit 2 for the scale group: 3 enables both, 1
    // enables the position and disables the scales, 0 disables both.
    for (int32_t id : kPositionGroup)
        m_container->EnableWinControl(id, (set & 1) != 0, false);
    for (int32_t id : kScaleGroup)
        m_container->EnableWinControl(id, (set & 2) != 0, false);
}

void KeyPointPropertiesControlsPanel::SetEditedKeyPoint(int number)
{
    // Key points count from 1 here; 0 or less shows the localized word for none. The blink timer
    // writes the same label, so a blink still running replaces this text at its next tick.
    SetKeyPointLabel(number > 0 ? std::to_wstring(number) : loadLocalizedString(NONE_MSG));
}

void KeyPointPropertiesControlsPanel::OnEditTextChanged(ControlRef control)
{
    if (!control || !m_tool)
        return;
    const bool position = control == Control(kXFieldID) || control == Control(kYFieldID) ||
                          control == Control(kZFieldID);
    const bool width = control == Control(kWFieldID);
    const bool height = control == Control(kHFieldID);
    if (!position && !width && !height)
        return;
    // When the tool refuses editing, nothing is sent to the selection and the scale fields return
    // to 100.
    if (!m_tool->IsEditingAllowed()) {
        ResetScales();
        return;
    }
    if (position)
        TypedPosition();
    else
        TypedPercent(control, width);
}

void KeyPointPropertiesControlsPanel::TypedPosition()
{
    // All three fields are checked, not just the one typed in, because the change carries all
    // three: a lone minus sign in Y holds back an edit of X until it is completed.
    for (int32_t id : {kXFieldID, kYFieldID, kZFieldID})
        if (IsUnfinished(FieldText(Control(id))))
            return;
    TranslationChangeData change(FieldInches(Control(kXFieldID)), FieldInches(Control(kYFieldID)),
                                 FieldInches(Control(kZFieldID)));
    m_tool->InformSelectionOfChange(&change);
}

void KeyPointPropertiesControlsPanel::TypedPercent(ControlRef field, bool width)
{
    double value = 0;
    // Written as a negated comparison so that NaN is refused along with zero and negative numbers.
    // The value becomes the divisor of the next ratio, so it must be above zero.
    if (!GetDoubleTextControlData(field, &value) || !(value > 0))
        return;
    double& shown = width ? m_wPercent : m_hPercent;
    // The selection has already taken the earlier scalings, so only the step from the held
    // percentage is sent. Going from 100 to 150 sends 1.5 and then from 150 to 75 sends 0.5,
    // together 0.75, which is the 75 percent shown.
    const double ratio = value / shown;
    // shown is a reference to the member, so this makes the typed value the base of the next
    // ratio.
    shown = value;
    // The factor 1 leaves the other direction alone: a width typed as 150 over 100 sends 1.5, 1,
    // 1.
    ScalingChangeData change(VxPoint3d<double>(0, 0, 0), width ? ratio : 1, width ? 1 : ratio, 1);
    m_tool->InformSelectionOfChange(&change);
}

OSStatus KeyPointPropertiesControlsPanel::ControlEvtHndlr(CallRef, const EventRef& event,
                                                          void* userData)
{
    auto* panel = static_cast<KeyPointPropertiesControlsPanel*>(userData);
    HICommand command;
    // Whatever is not an undo or redo command is reported as not handled, so that the field's
    // usual handling still gets it.
    if (!panel || !event->GetParameter(kParamDirectObject, kTypeHICommand, command))
        return kEventNotHandledErr;
    if (command.commandID != kCmdUndo && command.commandID != kCmdRedo)
        return kEventNotHandledErr;
    WindowManager* windows = WindowManager::GetInstance();
    DocWindow* window = windows ? windows->GetActiveDocWindow() : nullptr;
    // Without an active document window there is nothing to undo in, and the command is left to
    // other handlers.
    if (!window)
        return kEventNotHandledErr;
    if (command.commandID == kCmdUndo)
        window->PostEvent2Window(event);
    else
        PostEvent(event, nullptr);
    if (panel->m_tool)
        panel->m_tool->UpdatePanel();
    // Reports the command as handled, so that the field does not also act on it after it was
    // posted on.
    return kNoErr;
}

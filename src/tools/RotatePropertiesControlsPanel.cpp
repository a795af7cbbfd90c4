/*
 * Builds the rotate tool's panel and passes what the user does there to the tool: axis buttons
 * choose the axis, the slider turns about it, and three fields take an angle for each axis. A
 * slider change runs as press, move, release, while typed angles go over together, in radians. In
 * the other direction, the selection's angles come in as radians and are shown as whole degrees
 * from -180 to 180. The chosen axis, m_axis, ties the parts together, since it decides which angle
 * the slider shows. Without a tool the controls still respond, but nothing is turned.
 */
#include "tools/RotatePropertiesControlsPanel.h"

#include "foundation/VxMessageIds.h"
#include "platform/widgets/VxScrollBars.h"
#include "tools/RotateTool.h"
#include "tools/SizeSelector.h"
#include "ui/Application.h"
#include "ui/MacIconRegistry.h"
#include "ui/MacWindow.h"
#include "ui/TextValidation.h"
#include "ui/UIWindow.h"
#include "ui/WindowManager.h"


#include <algorithm>
#include <cmath>
#include <numbers>

using namespace VxEvents;
using namespace VxWidgets;

namespace {

constexpr uint32_t kCmdUndo = FourCharCode("undo");
constexpr uint32_t kCmdRedo = FourCharCode("redo");
// Indexed by axis, like the help texts below, so both tables must keep the order X, Y, Z.
constexpr uint32_t kAxisCommands[] = {FourCharCode("xAxs"), FourCharCode("yAxs"),
                                      FourCharCode("zAxs")};
const wchar_t* const kAxisHelp[] = {L"Rotate around X axis", L"Rotate around Y axis",
                                    L"Rotate around Z axis"};
// The limits serve the slider, the clamping of its steps and the check on the typed fields alike.
constexpr int32_t kSliderMin = -180;
constexpr int32_t kSliderMax = 180;
constexpr int32_t kSliderPage = 10;

struct Row
{
    ControlKind kind;
    // Zero means that the control gets no ID and cannot be looked up later.
    int32_t id;
    Rect bounds; // left, top, right, bottom inside the panel
    const wchar_t* text;
};

// Create relies on the order: the first two rows are made before the axis buttons, and the rest in
// a loop that starts at index 2.
const Row kTexts[] = {
    {kControlStaticText, 0, {20, 9, 69, 20}, L"Key Point:"},
    {kControlStaticText, RotatePropertiesControlsPanel::kKeyPointID, {70, 9, 170, 20}, L"0"},
    {kControlStaticText, 0, {272, 2, 295, 12}, L"-180"},
    {kControlStaticText, 0, {367, 2, 390, 12}, L"180"},
    {kControlStaticText, 0, {410, 9, 457, 20}, L"Degrees:"},
    {kControlStaticText, 0, {460, 9, 475, 20}, L"X:"},
    {kControlEditText, RotatePropertiesControlsPanel::kXFieldID, {480, 9, 510, 20}, L"0"},
    {kControlStaticText, 0, {530, 9, 545, 20}, L"Y:"},
    {kControlEditText, RotatePropertiesControlsPanel::kYFieldID, {550, 9, 580, 20}, L"0"},
    {kControlStaticText, 0, {600, 9, 615, 20}, L"Z:"},
    {kControlEditText, RotatePropertiesControlsPanel::kZFieldID, {620, 9, 650, 20}, L"0"},
};

tstring FieldText(ControlRef field)
{
    tstring text;
    if (field)
        GetTextControlData(field, text);
    return text;
}

// A lone minus sign or a text whose first full stop ends it is still being typed.
bool IsUnfinished(const tstring& text)
{
    if (text == L"-")
        return true;
    // "12." counts as unfinished, "12.5" does not.
    const size_t stop = text.find(L'.');
    return stop != tstring::npos && stop + 1 == text.size();
}

double Radians(double degrees)
{
    return degrees * std::numbers::pi / 180;
}

double Degrees(double radians)
{
    return radians * 180 / std::numbers::pi;
}

} // namespace

// Rounds to whole degrees and folds into -180 to 180: 270 becomes -90, and 726 becomes 6. Both
// ends are kept as they are, so 180 and -180 stay distinct although they mean the same turn.
// Infinity and NaN give 0, as they have no whole number to round to.
long RotatePropertiesControlsPanel::WrapDegrees(double degrees)
{
    if (!std::isfinite(degrees))
        return 0;
    // Far-off values are folded first, so the loops below run at most once.
    long whole = std::lround(std::fmod(std::round(degrees), 360.0));
    while (whole > 180)
        whole -= 360;
    while (whole < -180)
        whole += 360;
    return whole;
}

RotatePropertiesControlsPanel::RotatePropertiesControlsPanel(UIContainer* container,
                                                             const VxRect<long>& bounds,
                                                             int32_t controlId, RotateTool* tool)
    : KeyPointBlinkPanel(container, bounds, controlId, kKeyPointID), m_tool(tool)
{
    // Registered here so that Create can look the icons up by ID.
    if (Application* app = Application::GetInstance())
        for (uint32_t i = 0; i < 4; ++i)
            app->AddAndRegisterIcon(kAxisIconID + i);
}

RotatePropertiesControlsPanel::~RotatePropertiesControlsPanel()
{
    // The handlers hold a bare pointer to this panel, so they must be gone before it is.
    for (const HandlerRef& handler : m_fieldHandlers)
        RemoveHandler(handler);
}

// Does nothing beyond the base class when there is no placard, since every control is placed
// relative to it and embedded in it.
void RotatePropertiesControlsPanel::Create()
{
    ControlsPanel::Create();
    ControlRef placard = GetPlacard();
    if (!placard)
        return;
    const Rect origin = GetControlBounds(placard);
    // Shifts a rectangle from panel to window coordinates: with the placard at (100, 50), {20, 9,
    // 69, 20} becomes {120, 59, 169, 70}.
    auto place = [&](const Rect& r) {
        return Rect{origin.left + r.left, origin.top + r.top, origin.left + r.right,
                    origin.top + r.bottom};
    };
    WindowRef window = m_container->GetWinRef();
    MacWindow* owner = SizeSelector::OwningWindow(m_container);
    auto add = [&](ControlKind kind, int32_t id, const Rect& r, const wchar_t* text) {
        ControlSpec spec;
        spec.kind = kind;
        spec.title = text;
        spec.size = ControlSize::Mini;
        spec.bounds = place(r);
        ControlRef control = CreateControl(window, spec);
        if (id)
            SetControlID(control, kVxControlSignature, id);
        EmbedControl(control, placard);
        return control;
    };
    add(kTexts[0].kind, kTexts[0].id, kTexts[0].bounds, kTexts[0].text);
    add(kTexts[1].kind, kTexts[1].id, kTexts[1].bounds, kTexts[1].text);

    Application* app = Application::GetInstance();
    for (VxAxis axis = kXAxis; axis <= kZAxis; ++axis) {
        ControlSpec spec;
        spec.kind = kControlBevelButton;
        spec.size = ControlSize::Mini;
        spec.toggle = true;
        spec.commandID = kAxisCommands[axis];
        spec.helpText = kAxisHelp[axis];
        // Each button is 28 wide with a gap of one: 181 to 209, 210 to 238, 239 to 267. The
        // separator follows at 268.
        spec.bounds = place(Rect{181 + 29 * axis, 1, 209 + 29 * axis, 29});
        // A missing icon leaves a button without a picture, but still working.
        if (const VxIcon* icon =
                app ? app->GetIconRegistry().GetIconRef(kAxisIconID + uint32_t(axis)) : nullptr) {
            spec.iconWidth = icon->width;
            spec.iconHeight = icon->height;
            spec.iconPixels = icon->pixels;
        }
        ControlRef button = CreateControl(window, spec);
        SetControlID(button, kVxControlSignature, AxisButtonID(axis));
        EmbedControl(button, placard);
    }
    // A one-pixel placard stands for the separator line.
    add(kControlPlacard, 0, Rect{268, 2, 269, 30}, L"");

    ScrollBarSpec bar;
    bar.bounds = place(Rect{277, 12, 382, 28});
    bar.minimum = kSliderMin;
    bar.maximum = kSliderMax;
    bar.value = 0;
    bar.liveTracking = true;
    ControlRef slider = CreateScrollBarControl(window, bar);
    SetControlID(slider, kVxControlSignature, SliderID());
    EmbedControl(slider, placard);
    SetControlActionProc(slider, [this](ControlRef control, int32_t part) {
        // With the indicator, a drag in progress only sends moves, because press and release
        // arrive through the tracking procs. A change outside a drag has to bring its own press
        // and release.
        if (part == kControlIndicatorPart) {
            if (m_sliding)
                SliderMoved(GetScrollBarValue(control));
            else
                SliderStepped(GetScrollBarValue(control));
            return;
        }
        int32_t step = 0;
        switch (part) {
        case kControlUpButtonPart:
            step = -1;
            break;
        case kControlDownButtonPart:
            step = 1;
            break;
        case kControlPageUpPart:
            step = -kSliderPage;
            break;
        case kControlPageDownPart:
            step = kSliderPage;
            break;
        default:
            return;
        }
        // The clamp stops a step at the end of the range: a page down from 175 gives 180, not 185.
        SliderStepped(std::clamp(GetScrollBarValue(control) + step, kSliderMin, kSliderMax));
    });
    SetSliderTrackingProcs(
        slider, [this] { SliderPressed(); }, [this] { SliderReleased(); });

    for (size_t i = 2; i < std::size(kTexts); ++i) {
        const Row& row = kTexts[i];
        ControlRef control = add(row.kind, row.id, row.bounds, row.text);
        if (row.kind != kControlEditText)
            continue;
        NTextValidation::SetDoubleTesting(owner, control, kSliderMin, kSliderMax);
        // Lets the panel see commands sent to the field, so that undo and redo can go to the
        // document. The handler is kept for removal in the destructor.
        m_fieldHandlers.push_back(InstallHandler(GetControlEventTarget(control), &ControlEvtHndlr,
                                                 {{kEventClassCommand, kEventCommandProcess}},
                                                 this));
    }
    // Has to wait until the buttons exist, because it sets their values.
    SetCurrentRotationAxis(m_axis);
}

// Writes all three buttons, so exactly the chosen one is down. It neither tells the tool nor moves
// the slider; RotationAxisChangedCB does that.
void RotatePropertiesControlsPanel::SetCurrentRotationAxis(VxAxis axis)
{
    m_axis = axis;
    for (VxAxis a = kXAxis; a <= kZAxis; ++a)
        if (ControlRef button = Control(AxisButtonID(a)))
            SetControlValue(button, a == axis ? 1 : 0);
}

void RotatePropertiesControlsPanel::SetSliderValue(double degrees)
{
    if (ControlRef slider = Control(SliderID()))
        SetScrollBarValue(slider, int32_t(WrapDegrees(degrees)));
}

double RotatePropertiesControlsPanel::GetSliderValueDeg() const
{
    ControlRef slider = Control(SliderID());
    return slider ? GetScrollBarValue(slider) : 0.0;
}

// Shows whole wrapped degrees, so an angle of 12.6 appears as 13. Reading the field back gives the
// rounded value, not the exact angle.
void RotatePropertiesControlsPanel::SetField(int32_t id, double degrees)
{
    SetTextControlData(Control(id), WrapDegrees(degrees), 0);
}

double RotatePropertiesControlsPanel::FieldDegrees(int32_t id) const
{
    double value = 0;
    GetDoubleTextControlData(Control(id), &value);
    return value;
}

void RotatePropertiesControlsPanel::SetDegreesInXTextBox(double degrees)
{
    SetField(kXFieldID, degrees);
}

void RotatePropertiesControlsPanel::SetDegreesInYTextBox(double degrees)
{
    SetField(kYFieldID, degrees);
}

void RotatePropertiesControlsPanel::SetDegreesInZTextBox(double degrees)
{
    SetField(kZFieldID, degrees);
}

double RotatePropertiesControlsPanel::GetDegreesFromXTextBox() const
{
    return FieldDegrees(kXFieldID);
}

double RotatePropertiesControlsPanel::GetDegreesFromYTextBox() const
{
    return FieldDegrees(kYFieldID);
}

double RotatePropertiesControlsPanel::GetDegreesFromZTextBox() const
{
    return FieldDegrees(kZFieldID);
}

// Fills all three fields, but the slider gets only the current axis: with Y chosen, (0, pi/2, 0)
// puts 90 in both the Y field and the slider. An axis out of range leaves the slider as it was.
void RotatePropertiesControlsPanel::ResetValuesAndSlider(const VxPoint3d<double>& rad)
{
    const VxPoint3d<double> deg(Degrees(rad.x), Degrees(rad.y), Degrees(rad.z));
    if (m_axis >= kXAxis && m_axis <= kZAxis)
        SetSliderValue(m_axis == kXAxis ? deg.x : m_axis == kYAxis ? deg.y : deg.z);
    SetDegreesInXTextBox(deg.x);
    SetDegreesInYTextBox(deg.y);
    SetDegreesInZTextBox(deg.z);
}

void RotatePropertiesControlsPanel::SetEditedKeyPoint(int number)
{
    // Key points count from 1; zero or less shows the localized text for none.
    SetKeyPointLabel(number > 0 ? std::to_wstring(number) : loadLocalizedString(NONE_MSG));
}

OSStatus RotatePropertiesControlsPanel::ProcessCommand(HICommand command)
{
    for (uint32_t code : kAxisCommands)
        if (command.commandID == code) {
            RotationAxisChangedCB(code);
            return kNoErr;
        }
    return ControlsPanel::ProcessCommand(command);
}

// m_axis changes first, because the call to the tool carries no axis. The slider is then reloaded,
// since it still shows the angle of the axis chosen before.
void RotatePropertiesControlsPanel::RotationAxisChangedCB(uint32_t command)
{
    for (VxAxis axis = kXAxis; axis <= kZAxis; ++axis)
        if (command == kAxisCommands[axis])
            m_axis = axis;
    if (m_tool)
        m_tool->UpdateCurrentRotationAxis();
    SetCurrentRotationAxis(m_axis);
    if (m_tool) {
        ResetValuesAndSlider(m_tool->GetLastRotationValuesRad());
        m_tool->AskRedraw();
    }
}

void RotatePropertiesControlsPanel::SliderPressed()
{
    // A second press during a slide is ignored, so StartSliding and EndSliding stay paired.
    if (m_sliding)
        return;
    m_sliding = true;
    if (m_tool)
        m_tool->StartSliding();
}

// The value goes into the slider before the tool is notified, because NotifyChange is given no
// angle.
void RotatePropertiesControlsPanel::SliderMoved(int32_t degrees)
{
    if (ControlRef slider = Control(SliderID()))
        SetScrollBarValue(slider, std::clamp(degrees, kSliderMin, kSliderMax));
    if (m_tool)
        m_tool->NotifyChange();
}

void RotatePropertiesControlsPanel::SliderReleased()
{
    if (!m_sliding)
        return;
    m_sliding = false;
    if (m_tool)
        m_tool->EndSliding();
}

// Wraps a single click or jump in a complete slide, so the tool sees the same sequence of calls as
// for a drag.
void RotatePropertiesControlsPanel::SliderStepped(int32_t degrees)
{
    SliderPressed();
    SliderMoved(degrees);
    SliderReleased();
}

// Sends all three angles at once, so one unfinished field holds back the whole update. While "-45"
// is typed, "-" is skipped, then -4 and -45 are applied in turn. Changes in other controls are
// ignored.
void RotatePropertiesControlsPanel::OnEditTextChanged(ControlRef control)
{
    if (!control || !m_tool)
        return;
    if (control != Control(kXFieldID) && control != Control(kYFieldID) &&
        control != Control(kZFieldID))
        return;
    double typed[3] = {0, 0, 0};
    const int32_t ids[3] = {kXFieldID, kYFieldID, kZFieldID};
    for (int i = 0; i < 3; ++i) {
        const tstring text = FieldText(Control(ids[i]));
        if (IsUnfinished(text))
            return;
        GetDoubleTextControlData(Control(ids[i]), &typed[i]);
    }
    m_tool->InformSelectionOfChange(
        m_tool->GetLastRotationValuesRad(),
        VxPoint3d<double>(Radians(typed[0]), Radians(typed[1]), Radians(typed[2])));
    // Only the slider follows the typing. The fields are not written back here, which would
    // replace the text being edited with a rounded number.
    if (m_axis >= kXAxis && m_axis <= kZAxis)
        SetSliderValue(typed[m_axis]);
}

// Catches undo and redo while a field has the command, and passes them to the active document
// window. Any other command is reported as not handled, so it can travel on; so is everything when
// no document window is active.
OSStatus RotatePropertiesControlsPanel::ControlEvtHndlr(CallRef, const EventRef& event,
                                                        void* userData)
{
    auto* panel = static_cast<RotatePropertiesControlsPanel*>(userData);
    HICommand command;
    if (!panel || !event->GetParameter(kParamDirectObject, kTypeHICommand, command))
        return kEventNotHandledErr;
    WindowManager* windows = WindowManager::GetInstance();
    DocWindow* window = windows ? windows->GetActiveDocWindow() : nullptr;
    if (!window)
        return kEventNotHandledErr;
    if (command.commandID != kCmdUndo && command.commandID != kCmdRedo)
        return kEventNotHandledErr;
    window->PostEvent2Window(event);
    // An undone or redone rotation changes the angles, so the panel is refreshed after the event
    // is passed on.
    if (panel->m_tool)
        panel->m_tool->UpdatePanel();
    return kNoErr;
}

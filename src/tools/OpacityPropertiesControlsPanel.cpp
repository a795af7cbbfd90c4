/*
 * Builds the opacity panel's captions, text field and slider, and keeps field, slider and
 * m_sliderValue in step. A slider action goes through SliderMoved, which stores the value and
 * calls the tool's NotifyChange; the tool reads it back with GetSliderValue. A typed value goes
 * through OnEditTextChanged straight to InformSelectionOfChange. In the other direction the tool
 * pushes percentages in with SetSliderValue and SetOpacityInTextBox.
 */
#include "tools/OpacityTool.h"

#include "platform/widgets/VxScrollBars.h"
#include "tools/SizeSelector.h"
#include "ui/MacWindow.h"
#include "ui/TextValidation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

using namespace VxWidgets;

namespace {

constexpr int32_t kSliderMax = 100;

// Halves go away from zero whatever the current rounding mode, so 2.5 gives 3 and -2.5 gives -3.
long HalfAwayFromZero(double value)
{
    return std::lround(value);
}

} // namespace

OpacityPropertiesControlsPanel::OpacityPropertiesControlsPanel(UIContainer* container,
                                                               const VxRect<long>& bounds,
                                                               int32_t controlId, OpacityTool* tool)
    : KeyPointBlinkPanel(container, bounds, controlId, kKeyPointID), m_tool(tool)
{}

OpacityPropertiesControlsPanel::~OpacityPropertiesControlsPanel() {}

void OpacityPropertiesControlsPanel::Create()
{
    ControlsPanel::Create();
    ControlRef placard = GetPlacard();
    if (!placard)
        return;
    // Row rectangles are relative to the placard: with its corner at (10, 50), the field's {370,
    // 9, 400, 20} becomes {380, 59, 410, 70}.
    const Rect origin = GetControlBounds(placard);
    auto place = [&](const Rect& r) {
        return Rect{origin.left + r.left, origin.top + r.top, origin.left + r.right,
                    origin.top + r.bottom};
    };
    WindowRef window = m_container->GetWinRef();
    struct Row
    {
        ControlKind kind;
        int32_t id;
        Rect bounds;
        const wchar_t* text;
    } const rows[] = {
        {kControlStaticText, 0, {20, 9, 69, 20}, L"Key Point:"},
        {kControlStaticText, kKeyPointID, {70, 9, 170, 20}, L"0"},
        {kControlStaticText, 0, {190, 9, 230, 20}, L"Opacity:"},
        {kControlStaticText, 0, {240, 2, 255, 12}, L"0"},
        {kControlStaticText, 0, {327, 2, 350, 12}, L"100"},
        {kControlEditText, kFieldID, {370, 9, 400, 20}, L"100"},
    };
    for (const Row& row : rows) {
        ControlSpec spec;
        spec.kind = row.kind;
        spec.title = row.text;
        spec.size = ControlSize::Mini;
        spec.bounds = place(row.bounds);
        ControlRef control = CreateControl(window, spec);
        if (row.id)
            SetControlID(control, kVxControlSignature, row.id);
        EmbedControl(control, placard);
        if (row.kind == kControlEditText)
            NTextValidation::SetDoubleTesting(SizeSelector::OwningWindow(m_container), control, 0,
                                              kSliderMax);
    }
    ScrollBarSpec bar;
    bar.bounds = place(Rect{240, 12, 340, 28});
    bar.minimum = 0;
    bar.maximum = kSliderMax;
    bar.value = kSliderMax;
    bar.liveTracking = true;
    ControlRef slider = CreateScrollBarControl(window, bar);
    SetControlID(slider, kVxControlSignature, SliderID());
    EmbedControl(slider, placard);
    // Arrow parts step by 1 and page parts by 10 from the bar's current value; for other parts
    // that value passes as it is. The clamp holds the ends: page up from 4 gives -6, which becomes
    // 0.
    SetControlActionProc(slider, [this](ControlRef control, int32_t part) {
        int32_t value = GetScrollBarValue(control);
        if (part == kControlUpButtonPart)
            value -= 1;
        else if (part == kControlDownButtonPart)
            value += 1;
        else if (part == kControlPageUpPart)
            value -= 10;
        else if (part == kControlPageDownPart)
            value += 10;
        SliderMoved(std::max(0, std::min(kSliderMax, value)));
    });
}

void OpacityPropertiesControlsPanel::SliderMoved(int32_t value)
{
    // Written back before the comparison, because a step worked out by the action proc is not yet
    // in the control.
    if (ControlRef slider = Control(SliderID()))
        SetScrollBarValue(slider, value);
    // After 49.5 is typed the bar stands at 50 but m_sliderValue is 49.5, so a move to 50 still
    // reaches the tool.
    if (double(value) == m_sliderValue)
        return;
    m_lastStep = int(value - m_sliderValue);
    m_sliderValue = value;
    if (m_tool)
        m_tool->NotifyChange();
}

void OpacityPropertiesControlsPanel::SetSliderValue(double percent)
{
    m_sliderValue = double(HalfAwayFromZero(percent));
    if (ControlRef slider = Control(SliderID()))
        SetScrollBarValue(slider, int32_t(m_sliderValue));
}

int32_t OpacityPropertiesControlsPanel::GetSliderPosition() const
{
    ControlRef slider = Control(SliderID());
    return slider ? GetScrollBarValue(slider) : 0;
}

void OpacityPropertiesControlsPanel::SetOpacityInTextBox(double percent)
{
    SetTextControlData(Control(kFieldID), HalfAwayFromZero(percent), 0);
}

void OpacityPropertiesControlsPanel::SetEditedKeyPoint(int number)
{
    if (number < 1) {
        SetKeyPointLabel(L"No key point selected");
        return;
    }
    char text[16];
    // Key point 10 reads A and 26 reads 1A.
    std::snprintf(text, sizeof text, "%X", unsigned(number));
    SetKeyPointLabel(tstring(text, text + std::char_traits<char>::length(text)));
}

void OpacityPropertiesControlsPanel::OnEditTextChanged(ControlRef control)
{
    if (!control || control != Control(kFieldID))
        return;
    double value = 0;
    if (!GetDoubleTextControlData(control, &value))
        return;
    // An out-of-range number leaves the stored value, the slider and the selection as they were.
    if (value > 100 || value < 0)
        return;
    // The fraction is kept here and for the tool, while the slider gets a whole number: 33.4 is
    // sent as 33.4 and shown as 33.
    m_sliderValue = value;
    if (m_tool)
        m_tool->InformSelectionOfChange(value);
    if (ControlRef slider = Control(SliderID()))
        SetScrollBarValue(slider, int32_t(HalfAwayFromZero(value)));
}

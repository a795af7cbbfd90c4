/*
 * Lays out the separation settings to the right of the brush size selector and turns their state
 * into numbers for the separation. Controls are found again by ID, the panel number plus an
 * offset, so no control references are stored. A slider change goes through the event handler to
 * SetStrength, which stores the value and then tells the tool. The check box and the size field
 * are read from the controls when asked for, with defaults if they do not exist. Only the strength
 * is held in the panel itself.
 */
#include "tools/SeparationBrush.h"

#include "foundation/VxMessageIds.h"
#include "platform/widgets/VxScrollBars.h"
#include "tools/BrushSizeSelector.h"
#include "ui/TextValidation.h"
#include "ui/UIContainer.h"

#include <algorithm>
#include <string>

using namespace VxWidgets;

namespace {

constexpr uint32_t kSignature = VxEvents::FourCharCode("VXtd");
// Added to the panel number to form control IDs. Create gives the strength label offset 5
// directly, so a new control needs an offset other than 5 to 9.
constexpr int kSliderOffset = 6;
constexpr int kCheckOffset = 7;
constexpr int kSizeOffset = 8;
constexpr int kUnitsOffset = 9;

} // namespace

CoarseMattingPropertiesControlsPanel::CoarseMattingPropertiesControlsPanel(UIContainer* container,
                                                                           const VxRect<long>& rect,
                                                                           int32_t number,
                                                                           CoarseMattingTool* tool)
    : BrushPropertiesControlsPanel(container, rect, number), m_tool(tool)
{}

// Null before the panel has a container, so callers test the result before using it.
ControlRef CoarseMattingPropertiesControlsPanel::Control(int offset) const
{
    UIContainer* container = GetContainer();
    return container ? container->GetWinControlByID(GetPanelNumber() + offset) : nullptr;
}

void CoarseMattingPropertiesControlsPanel::Create()
{
    // Comes first because the placard and the size selector, checked and measured below, give the
    // row its position.
    BrushPropertiesControlsPanel::Create();
    UIContainer* container = GetContainer();
    WindowRef window = container ? container->GetWinRef() : nullptr;
    ControlRef placard = GetPlacard();
    if (!window || !placard || !m_sizeSelector)
        return;
    const int32_t x = int32_t(m_sizeSelector->GetRect().right);
    const int32_t y = GetControlBounds(placard).top;
    auto add = [&](ControlRef control, int offset) {
        SetControlID(control, kSignature, GetPanelNumber() + offset);
        EmbedControlInPanel(control);
        return control;
    };
    ControlSpec label;
    label.kind = kControlStaticText;
    label.title = L"Strength:";
    label.size = ControlSize::Mini;
    label.bounds = Rect{x + 10, y + 9, x + 49, y + 20};
    ControlRef strength = add(CreateControl(window, label), 5);
    // Texts wider than the room laid out for them push what follows right rather than being
    // cut: the label by its own excess, the check box by its excess on top.
    int32_t shift = std::max<int32_t>(0, GetControlTextWidth(strength) - 39);
    // A label 60 wide gives a shift of 21: it now ends at x + 70 and the slider starts at x + 79,
    // which keeps the 9 pixel gap.
    SetControlBounds(strength, Rect{x + 10, y + 9, x + 49 + shift, y + 20});

    ScrollBarSpec slider;
    slider.bounds = Rect{x + 58 + shift, y + 8, x + 164 + shift, y + 24};
    slider.minimum = 0;
    slider.maximum = 100;
    slider.value = m_strength;
    // The value arrives once, at release, so a drag re-runs the separation once.
    slider.liveTracking = false;
    ControlRef bar = add(CreateScrollBarControl(window, slider), kSliderOffset);
    SetControlHelpText(bar, loadLocalizedString(INTELLIGENT_BRUSH_STRENGTH_STR));

    ControlSpec check;
    check.kind = kControlCheckBox;
    check.title = loadLocalizedString(SMOOTH_BOUNDARIES_STR);
    check.size = ControlSize::Mini;
    check.bounds = Rect{x + 176 + shift, y + 8, x + 276 + shift, y + 24};
    ControlRef box = add(CreateControl(window, check), kCheckOffset);
    // The left edge is taken before shift grows, so the box widens to the right only. With a shift
    // of 21 and a text 130 wide, the box starts at x + 197, shift becomes 51 and the size field
    // starts at x + 337.
    const int32_t boxLeft = x + 176 + shift;
    shift += std::max<int32_t>(0, GetControlTextWidth(box) - 100);
    SetControlBounds(box, Rect{boxLeft, y + 8, x + 276 + shift, y + 24});

    ControlSpec size;
    size.kind = kControlEditText;
    size.title = L"1";
    size.size = ControlSize::Mini;
    size.bounds = Rect{x + 286 + shift, y + 9, x + 326 + shift, y + 20};
    ControlRef field = add(CreateControl(window, size), kSizeOffset);
    NTextValidation::SetUintTesting(SizeSelector::OwningWindow(container), field, 1, 20);

    ControlSpec units;
    units.kind = kControlStaticText;
    units.title = loadLocalizedString(PIXELS_STR);
    units.size = ControlSize::Mini;
    units.bounds = Rect{x + 336 + shift, y + 9, x + 375 + shift, y + 20};
    ControlRef unitsLabel = add(CreateControl(window, units), kUnitsOffset);
    // The check box starts without a value set, so the size field and its unit start disabled to
    // match; the handler switches both together.
    DisableControl(field);
    DisableControl(unitsLabel);

    for (ControlRef control : {bar, box})
        VxEvents::InstallHandler(GetControlEventTarget(control), &ControlEvtHndlr,
                                 {{kEventClassControl, kEventControlValueFieldChanged}}, this);
}

VxEvents::OSStatus CoarseMattingPropertiesControlsPanel::ControlEvtHndlr(
    VxEvents::CallRef, const VxEvents::EventRef& event, void* userData)
{
    auto* self = static_cast<CoarseMattingPropertiesControlsPanel*>(userData);
    ControlRef control = nullptr;
    if (!self || !event->GetParameter(VxEvents::kParamDirectObject, kTypeControlRef, control))
        return VxEvents::kEventNotHandledErr;
    if (control == self->Control(kSliderOffset)) {
        self->SetStrength(GetControlValue(control));
    } else if (control == self->Control(kCheckOffset)) {
        // The size only matters while smoothing is on, so both controls follow the box.
        const bool on = GetControlValue(control) == 1;
        for (int offset : {kSizeOffset, kUnitsOffset})
            if (ControlRef c = self->Control(offset))
                on ? EnableControl(c) : DisableControl(c);
    }
    return VxEvents::kNoErr;
}

void CoarseMattingPropertiesControlsPanel::SetStrength(int strength)
{
    // Stored before the tool is told, since the re-run uses the panel's current strength. The tool
    // pointer is null after ForgetTool, and then the value is just kept.
    m_strength = std::clamp(strength, 0, 100);
    if (m_tool)
        m_tool->StopCriterionChanged();
}

double CoarseMattingPropertiesControlsPanel::GetStopCriterion() const
{
    // Squaring makes steps finer at the low end: 50 gives about 0.907, while 100 gives four times
    // that.
    const double s = m_strength / 52.5;
    return s * s;
}

bool CoarseMattingPropertiesControlsPanel::SmoothEdges() const
{
    ControlRef box = Control(kCheckOffset);
    return box && GetControlValue(box) == 1;
}

unsigned long CoarseMattingPropertiesControlsPanel::SmoothSize() const
{
    ControlRef field = Control(kSizeOffset);
    if (!field)
        return 1;
    // stol throws on text without a leading number and on overflow, and both give 1. Otherwise "0"
    // becomes 1 and "50" becomes 20. The check box is not consulted here; SmoothEdges answers
    // that.
    try {
        const long v = std::stol(GetControlTitle(field));
        return static_cast<unsigned long>(std::clamp(v, 1L, 20L));
    } catch (...) {
        return 1;
    }
}

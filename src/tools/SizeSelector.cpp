/*
 * Couples a label, a slider and an edit field that show one size, held in m_size. Slider moves
 * arrive in SizeSliderAction, which writes the size to the field; typed text arrives in
 * OnEditTextChanged, which moves the slider. The "[" and "]" keys go through SetSize, which
 * updates the field and then the slider. The slider runs from 0 to 100 whatever the size range, so
 * two conversions map between the scales. The free functions at namespace level handle a slider
 * that carries a pointer to its selector.
 */
#include "tools/SizeSelector.h"

#include "platform/widgets/VxInput.h"
#include "platform/widgets/VxScrollBars.h"
#include "ui/ControlsPanel.h"
#include "ui/MacWindow.h"
#include "ui/TextValidation.h"

#include <algorithm>

using namespace VxEvents;
using namespace VxWidgets;

namespace {

constexpr uint32_t kEventRawKeyRepeat = 2;
constexpr int kSliderMaximum = 100;
// One page of the slider: a tenth of its scale, like its ten tick marks.
constexpr int kSliderPage = 10;

} // namespace

SizeSelector::SizeSelector(ControlsPanel* panel, const VxRect<long>& rect, int32_t controlId,
                           const tstring& label)
    : m_label(label),
      m_panel(panel),
      m_rect(rect),
      m_baseId(controlId),
      m_sliderId(controlId + 1),
      m_editId(controlId + 2)
{}

SizeSelector::~SizeSelector()
{
    // The slider holds a raw pointer to this selector, so it is detached first; a later move of
    // the slider then finds no selector to act on.
    ReleaseSelectorSlider(GetSlider());
    if (m_handler) {
        RemoveHandler(m_handler);
        m_handler.reset();
    }
}

// Climbs from panel to enclosing container until it meets a window. Null when the chain ends or
// reaches a container that is neither window nor panel.
MacWindow* SizeSelector::OwningWindow(UIContainer* container)
{
    while (container) {
        if (auto* window = dynamic_cast<MacWindow*>(container))
            return window;
        auto* panel = dynamic_cast<ControlsPanel*>(container);
        container = panel ? panel->GetContainer() : nullptr;
    }
    return nullptr;
}

ControlRef SizeSelector::GetSlider() const
{
    return PanelControl(m_panel, m_sliderId);
}

ControlRef SizeSelector::GetEditField() const
{
    return PanelControl(m_panel, m_editId);
}

void SizeSelector::Create()
{
    UIContainer* container = m_panel ? m_panel->GetContainer() : nullptr;
    WindowRef window = container ? container->GetWinRef() : nullptr;
    if (!window)
        return;
    InstallEvents();

    const int32_t left = int32_t(m_rect.left);
    const int32_t top = int32_t(m_rect.top);
    ControlSpec label;
    label.kind = kControlStaticText;
    label.title = m_label;
    label.size = ControlSize::Mini;
    // One pixel wide for now: the text can be measured only once the control exists, and the
    // bounds are then set to its real width.
    label.bounds = Rect{left, top + 9, left + 1, top + 20};
    ControlRef text = CreateControl(window, label);
    const int32_t width = GetControlTextWidth(text);
    SetControlBounds(text, Rect{left, top + 9, left + width, top + 20});
    SetControlID(text, kVxControlSignature, m_baseId);
    m_panel->EmbedControlInPanel(text);

    // The rest is placed from the label's measured end. With left 10 and a width of 30, x is 40,
    // the slider spans 46 to 158, the field 170 to 210, and the right edge becomes 220.
    const int32_t x = left + width;
    AddSelectorSlider(window, m_panel, Rect{x + 6, top + 8, x + 118, top + 24}, m_sliderId,
                      kSliderMaximum, 0, this, &SizeSelector::SizeSliderAction);

    ControlSpec edit;
    edit.kind = kControlEditText;
    edit.title = L" ";
    edit.size = ControlSize::Mini;
    edit.bounds = Rect{x + 130, top + 9, x + 170, top + 20};
    ControlRef field = CreateControl(window, edit);
    SetControlID(field, kVxControlSignature, m_editId);
    m_panel->EmbedControlInPanel(field);
    NTextValidation::SetIntTesting(OwningWindow(container), field, 1, 300);
    m_rect.right = x + 180;

    // The range comes first because the slider position is computed from it. SetSize follows even
    // when the size is already in range, since SetMinMax writes to the controls only when it has
    // to correct the size.
    SetMinMax(1, 300);
    SetSize(m_size);
}

EventTarget* SizeSelector::GetEventTarget()
{
    return m_panel ? m_panel->GetEventTarget() : nullptr;
}

void SizeSelector::GetEventsToInstall(std::vector<EventType>& types)
{
    MacCommandManager::GetEventsToInstall(types);
    types.push_back({kEventClassKeyboard, kEventRawKeyDown});
    types.push_back({kEventClassKeyboard, kEventRawKeyRepeat});
}

OSStatus SizeSelector::HandleEvent(CallRef callRef, const EventRef& event)
{
    // Size keys are tried first; other keys fall through to the base class.
    if (event->GetClass() == kEventClassKeyboard) {
        const OSStatus status = HandleKeyboardEvents(callRef, event);
        if (status != kEventNotHandledErr)
            return status;
    }
    return MacCommandManager::HandleEvent(callRef, event);
}

OSStatus SizeSelector::HandleKeyboardEvents(CallRef, const EventRef& event)
{
    if (event->GetClass() != kEventClassKeyboard ||
        (event->GetKind() != kEventRawKeyDown && event->GetKind() != kEventRawKeyRepeat))
        return kEventNotHandledErr;
    uint32_t qtModifiers = 0;
    event->GetParameter(kParamKeyModifiers, kTypeUInt32, qtModifiers);
    // Keys match by their character, which Shift and AltGr have already chosen.
    if (ModifiersFromQt(qtModifiers) & (kCmdKey | kOptionKey | kControlKey))
        return kEventNotHandledErr;
    uint32_t character = 0;
    event->GetParameter(kParamKeyText, kTypeUInt32, character);
    // At either end of the range the size stays put, but the key still counts as handled.
    if (character == '[')
        SetSize(std::max(m_size - 1, m_minimum));
    else if (character == ']')
        SetSize(std::min(m_size + 1, m_maximum));
    else
        return kEventNotHandledErr;
    return kNoErr;
}

// Takes the size from the field and moves the slider to match. The value is not limited to the
// minimum and maximum here, only to what an int holds; the size stays as typed even when no slider
// position matches it.
void SizeSelector::OnEditTextChanged(ControlRef control)
{
    ControlRef field = GetEditField();
    if (!control || control != field)
        return;
    long value = 0;
    GetIntTextControlData(field, &value);
    m_size = int(std::clamp<long>(value, INT32_MIN, INT32_MAX));
    if (ControlRef slider = GetSlider())
        SetScrollBarValue(slider, SliderPositionForSize(m_size));
}

void SizeSelector::SetMinMax(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    if (ControlRef field = GetEditField())
        NTextValidation::SetIntTesting(OwningWindow(m_panel ? m_panel->GetContainer() : nullptr),
                                       field, minimum, maximum);
    // Runs after the new limits are stored, so the slider position SetSize leads to is worked out
    // on the new scale.
    if (m_size < minimum)
        SetSize(minimum);
    else if (m_size > maximum)
        SetSize(maximum);
}

// Does not clamp, so callers pass a size within range. The slider is moved by OnEditTextChanged,
// which reads the number back from the field.
void SizeSelector::SetSize(int size)
{
    m_size = size;
    if (ControlRef field = GetEditField()) {
        SetTextControlData(field, long(size), 0);
        OnEditTextChanged(field);
    }
    if (m_panel)
        m_panel->Refresh();
}

int SizeSelector::SliderValueToSize(int position)
{
    // Linear and cut to a whole number: with 1 to 300, position 50 is 150.5 and gives 150, while 0
    // and 100 give the exact ends.
    return int(position / 100.0 * double(m_maximum - m_minimum) + m_minimum);
}

int SizeSelector::SliderPositionForSize(int size)
{
    // A binary search, which relies on sizes not falling as the position rises. With no exact
    // match it returns the position just below: with 1 to 300, size 100 ends between 33 (size 99)
    // and 34 (size 102) and gives 33.
    int low = 1;
    int high = kSliderMaximum;
    while (high - low > 1) {
        const int middle = (low + high) / 2;
        const int middleSize = SliderValueToSize(middle);
        if (middleSize == size)
            return middle;
        if (middleSize < size)
            low = middle;
        else
            high = middle;
    }
    return low;
}

// Turns the clicked part of a scroll bar into its next value, kept within 0 and maximum: a page
// down from 95 with page 10 stops at 100. Other parts, such as the thumb, leave the value as it
// is.
int32_t SteppedSliderValue(ControlRef slider, int32_t part, int32_t page, int32_t maximum)
{
    int32_t value = GetScrollBarValue(slider);
    switch (part) {
    case kControlUpButtonPart:
        value -= 1;
        break;
    case kControlDownButtonPart:
        value += 1;
        break;
    case kControlPageUpPart:
        value -= page;
        break;
    case kControlPageDownPart:
        value += page;
        break;
    default:
        break;
    }
    return std::clamp(value, 0, maximum);
}

ControlRef PanelControl(ControlsPanel* panel, int32_t id)
{
    UIContainer* container = panel ? panel->GetContainer() : nullptr;
    return container ? container->GetWinControlByID(id) : nullptr;
}

namespace {
constexpr uint32_t kSelectorProperty = FourCharCode("this");
}

// The selector travels as an untyped pointer, so the action must cast it back to the type that was
// passed in. The panel must not be null.
ControlRef AddSelectorSlider(WindowRef window, ControlsPanel* panel, const Rect& bounds, int32_t id,
                             int32_t maximum, int32_t value, void* selector,
                             ControlActionProc action)
{
    ScrollBarSpec spec;
    spec.bounds = bounds;
    spec.minimum = 0;
    spec.maximum = maximum;
    spec.value = value;
    spec.liveTracking = true;
    ControlRef bar = CreateScrollBarControl(window, spec);
    SetControlID(bar, kVxControlSignature, id);
    SetControlPointerProperty(bar, kVxControlSignature, kSelectorProperty, selector);
    SetControlActionProc(bar, std::move(action));
    panel->EmbedControlInPanel(bar);
    return bar;
}

void* SelectorOfSlider(ControlRef slider)
{
    return GetControlPointerProperty(slider, kVxControlSignature, kSelectorProperty);
}

void ReleaseSelectorSlider(ControlRef slider)
{
    if (!slider)
        return;
    // Both links are cut: no action is left to run, and SelectorOfSlider no longer yields the old
    // selector.
    SetControlActionProc(slider, nullptr);
    SetControlPointerProperty(slider, kVxControlSignature, kSelectorProperty, nullptr);
}

void SizeSelector::SizeSliderAction(ControlRef slider, int32_t part)
{
    auto* selector = static_cast<SizeSelector*>(SelectorOfSlider(slider));
    if (!selector)
        return;
    // The scroll bar leaves its moves to its owner; the thumb has already moved itself.
    const int32_t value = SteppedSliderValue(slider, part, kSliderPage, kSliderMaximum);
    SetScrollBarValue(slider, value);
    // Set directly rather than through SetSize, whose way back through the field would search for
    // the position again: with 1 to 300, a slider at 100 gives size 300, and the search would put
    // it at 99.
    selector->m_size = selector->SliderValueToSize(value);
    if (ControlRef field = selector->GetEditField())
        SetTextControlData(field, long(selector->m_size), 0);
    if (selector->m_panel)
        selector->m_panel->Refresh();
}

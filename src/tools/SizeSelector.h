#pragma once
// One integer size (a brush size in pixels) chosen three ways inside a tool's properties panel:
// a slider on a fixed scale of 0 to 100 mapped onto the size range, a small numeric field with
// the exact size, and the keys '[' and ']' that step it by one. Subclasses replace the mapping
// and the setters; the field places the slider by searching the mapping, so both directions
// use the subclass's curve.

#include "foundation/MacCommandManager.h"
#include "foundation/VxGeometry.h"
#include "foundation/tstring.h"
#include "platform/widgets/VxScrollBars.h"
#include "platform/widgets/VxWindows.h"

#include <cstdint>

class ControlsPanel;
class MacWindow;
class UIContainer;

// The value a slider of 0 to maximum takes for a press on its part: one step for an arrow, page
// steps for the track, the thumb's own position otherwise.
int32_t SteppedSliderValue(VxWidgets::ControlRef slider, int32_t part, int32_t page,
                           int32_t maximum);

// The control with this id in the container panel is placed in; null before it is placed.
VxWidgets::ControlRef PanelControl(ControlsPanel* panel, int32_t id);

// A selector's slider: a live-tracking scroll bar from 0 to maximum embedded in panel, whose
// action finds selector again through SelectorOfSlider.
VxWidgets::ControlRef AddSelectorSlider(VxWidgets::WindowRef window, ControlsPanel* panel,
                                        const VxWidgets::Rect& bounds, int32_t id, int32_t maximum,
                                        int32_t value, void* selector,
                                        VxWidgets::ControlActionProc action);
void* SelectorOfSlider(VxWidgets::ControlRef slider);
// The selector is going: its slider, which may outlive it in the window, forgets it.
void ReleaseSelectorSlider(VxWidgets::ControlRef slider);

class SizeSelector : public MacCommandManager
{
public:
    SizeSelector(ControlsPanel* panel, const VxRect<long>& rect, int32_t controlId,
                 const tstring& label);
    ~SizeSelector() override;

    void Create();

    VxEvents::EventTarget* GetEventTarget() override;
    void GetEventsToInstall(std::vector<VxEvents::EventType>& types) override;
    VxEvents::OSStatus HandleEvent(VxEvents::CallRef callRef,
                                   const VxEvents::EventRef& event) override;

    virtual VxEvents::OSStatus HandleKeyboardEvents(VxEvents::CallRef callRef,
                                                    const VxEvents::EventRef& event);
    virtual void OnEditTextChanged(VxWidgets::ControlRef control);
    virtual void SetMinMax(int minimum, int maximum);
    virtual void SetSize(int size);
    virtual int SliderValueToSize(int position);

    // The slider's live tracking: the size follows the thumb, the field follows the size.
    static void SizeSliderAction(VxWidgets::ControlRef slider, int32_t part);

    int GetSize() const { return m_size; }
    int GetMinimum() const { return m_minimum; }
    int GetMaximum() const { return m_maximum; }
    const VxRect<long>& GetRect() const { return m_rect; }
    VxWidgets::ControlRef GetSlider() const;
    VxWidgets::ControlRef GetEditField() const;

    // The window that finally holds a panel, through panels inside panel containers.
    static MacWindow* OwningWindow(UIContainer* container);

protected:
    // The slider position whose size is the last one below the size.
    int SliderPositionForSize(int size);

    tstring m_label;
    ControlsPanel* m_panel;
    VxRect<long> m_rect;
    int32_t m_baseId;
    int32_t m_sliderId;
    int32_t m_editId;
    int m_maximum = 300;
    int m_minimum = 1;
    int m_size = 7;
};

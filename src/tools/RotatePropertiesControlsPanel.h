#pragma once
// The properties panel of the rotate tool: the axis buttons (X, Y, Z), a degrees slider from
// -180 to 180 for the chosen axis, the rotation about each axis in whole degrees, and the
// edited key point with its "No key point selected!" blink. The panel shows the tool's values
// and hands the user's input to the tool, which turns the selection and records the step.

#include "foundation/VxGeometry.h"
#include "tools/RotateHandles.h"
#include "tools/KeyPointBlinkPanel.h"

class RotateTool;

class RotatePropertiesControlsPanel : public KeyPointBlinkPanel
{
public:
    static constexpr int32_t kKeyPointID = 608;
    static constexpr int32_t kXFieldID = 680;
    static constexpr int32_t kYFieldID = 681;
    static constexpr int32_t kZFieldID = 682;
    static constexpr uint32_t kAxisIconID = 20028;

    RotatePropertiesControlsPanel(UIContainer* container, const VxRect<long>& bounds,
                                  int32_t controlId, RotateTool* tool);
    ~RotatePropertiesControlsPanel() override;

    void Create() override;
    VxEvents::OSStatus ProcessCommand(VxEvents::HICommand command) override;
    void OnEditTextChanged(VxWidgets::ControlRef control) override;

    // The button of the axis down, the others up.
    void SetCurrentRotationAxis(VxAxis axis);
    VxAxis GetCurrentRotationAxis() const { return m_axis; }
    void SetSliderValue(double degrees);
    double GetSliderValueDeg() const;
    void SetDegreesInXTextBox(double degrees);
    void SetDegreesInYTextBox(double degrees);
    void SetDegreesInZTextBox(double degrees);
    double GetDegreesFromXTextBox() const;
    double GetDegreesFromYTextBox() const;
    double GetDegreesFromZTextBox() const;
    void ResetValuesAndSlider(const VxPoint3d<double>& rad);
    // Above 0: the number; otherwise the "none" text.
    void SetEditedKeyPoint(int number);
    void RotationAxisChangedCB(uint32_t command);

    // The slider's gestures. A drag is a press, its moves and a release; a change that comes
    // without a press (arrow keys, the wheel, a click in the track) is all three at once, so
    // that every change of the slider ends as one recorded rotation.
    void SliderPressed();
    void SliderMoved(int32_t degrees);
    void SliderReleased();
    void SliderStepped(int32_t degrees);

    // Whole degrees, halves away from zero, wrapped into -180..180 (both ends kept).
    static long WrapDegrees(double degrees);

    static VxEvents::OSStatus ControlEvtHndlr(VxEvents::CallRef callRef,
                                              const VxEvents::EventRef& event, void* userData);

    int32_t AxisButtonID(VxAxis axis) const { return m_number + 1 + axis; }
    int32_t SliderID() const { return m_number + 4; }
    // The tool is going: nothing the panel still receives may reach it.
    void ForgetTool() { m_tool = nullptr; }

private:
    void SetField(int32_t id, double degrees);
    double FieldDegrees(int32_t id) const;

    RotateTool* m_tool;
    VxAxis m_axis = kZAxis;
    bool m_sliding = false;
    std::vector<VxEvents::HandlerRef> m_fieldHandlers;
};

#pragma once
// The document window's tool that sets the opacity of the selected layer, or of the selected
// key point of an opacity effect, from its panel: a slider from 0 to 100 and the same value
// typed in percent. Changes apply at once and are not undoable; they do mark the document as
// needing a save.

#include "tools/DocumentPaneTool.h"
#include "tools/KeyPointBlinkPanel.h"

#include <memory>

class LenticularImage;
class OpacityPropertiesControlsPanel;
class VxCubeSelection;

class OpacityTool : public DocumentPaneTool
{
public:
    static constexpr uint32_t kToolID = VxEvents::FourCharCode("oPct");
    static constexpr uint32_t kIconID = 10043;

    OpacityTool();
    ~OpacityTool() override;

    bool CanBeActivated() override;
    void Activate() override;
    void Deactivate() override;
    // Clicks in the pane change nothing while the tool is active.
    bool DoClick(const VxWidgets::Point&, VxPane*, bool) override { return true; }
    // The slider moved.
    void NotifyChange() override;
    void Draw(VxOpenGLContext*) override {}
    void Regenerate() override;
    void UpdatePanel() override {}
    std::shared_ptr<ControlsPanel> CreatePropertiesPanel(UIContainer* container,
                                                         const VxRect<long>& bounds,
                                                         int32_t controlId) override;
    // The field was edited.
    virtual void InformSelectionOfChange(double percent);

    const std::shared_ptr<OpacityPropertiesControlsPanel>& GetPanel() const { return m_panel; }

private:
    double CurrentOpacity(VxCubeSelection* selection) const;
    void StopBlink();
    void NotifyDocument();

    std::shared_ptr<OpacityPropertiesControlsPanel> m_panel;
};

class OpacityPropertiesControlsPanel : public KeyPointBlinkPanel
{
public:
    static constexpr int32_t kKeyPointID = 624;
    static constexpr int32_t kFieldID = 622;

    OpacityPropertiesControlsPanel(UIContainer* container, const VxRect<long>& bounds,
                                   int32_t controlId, OpacityTool* tool);
    ~OpacityPropertiesControlsPanel() override;

    void Create() override;
    void OnEditTextChanged(VxWidgets::ControlRef control) override;

    void SetSliderValue(double percent);
    double GetSliderValue() const { return m_sliderValue; }
    // What the slider itself shows.
    int32_t GetSliderPosition() const;
    void SetOpacityInTextBox(double percent);
    // Hexadecimal from 1 up; otherwise the "none" text.
    void SetEditedKeyPoint(int number);
    // The slider's live action: a value that differs from the last one seen reaches the tool.
    void SliderMoved(int32_t value);
    int GetLastStep() const { return m_lastStep; }

    int32_t SliderID() const { return m_number + 1; }
    // The tool is going: nothing the panel still receives may reach it.
    void ForgetTool() { m_tool = nullptr; }

private:
    int m_lastStep = 0;
    OpacityTool* m_tool;
    double m_sliderValue = 100.0;
};

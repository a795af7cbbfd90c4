#pragma once
// The properties panel of the move and resize tool: which key point of a selected effect is
// edited, the selection's position (X, Y, Z) as lengths in a unit picked per field, and its
// width and height (W, H) as percentages of the shown object's own size. Typing moves or
// scales the selection at once through the tool, one undoable step per accepted keystroke.

#include "foundation/VxGeometry.h"
#include "tools/KeyPointBlinkPanel.h"

class MoveResizeTool;

class KeyPointPropertiesControlsPanel : public KeyPointBlinkPanel
{
public:
    static constexpr int32_t kKeyPointID = 602;
    static constexpr int32_t kXFieldID = 600;
    static constexpr int32_t kYFieldID = 601;
    static constexpr int32_t kZFieldID = 632;
    static constexpr int32_t kXUnitsID = 603;
    static constexpr int32_t kYUnitsID = 604;
    static constexpr int32_t kZUnitsID = 630;
    static constexpr int32_t kWFieldID = 612;
    static constexpr int32_t kHFieldID = 613;
    static constexpr int32_t kXLabelID = 615;
    static constexpr int32_t kYLabelID = 616;
    static constexpr int32_t kZLabelID = 631;
    static constexpr int32_t kWLabelID = 617;
    static constexpr int32_t kHLabelID = 618;

    KeyPointPropertiesControlsPanel(UIContainer* container, const VxRect<long>& bounds,
                                    int32_t controlId, MoveResizeTool* tool);
    ~KeyPointPropertiesControlsPanel() override;

    void Create() override;
    void OnEditTextChanged(VxWidgets::ControlRef control) override;

    void SetXCoord(double inches);
    void SetYCoord(double inches);
    void SetZCoord(double inches);
    void SetXScale(double percent);
    void SetYScale(double percent);
    void ResetValues(const VxPoint3d<double>& position);
    // Bit 1: the position group, bit 2: the scale group.
    void EnableControls(int set);
    // Above 0: the number; otherwise the "none" text.
    void SetEditedKeyPoint(int number);

    double GetWPercent() const { return m_wPercent; }
    double GetHPercent() const { return m_hPercent; }

    static VxEvents::OSStatus ControlEvtHndlr(VxEvents::CallRef callRef,
                                              const VxEvents::EventRef& event, void* userData);
    // The tool is going: nothing the panel still receives may reach it.
    void ForgetTool() { m_tool = nullptr; }

private:
    void ResetScales();
    void TypedPosition();
    void TypedPercent(VxWidgets::ControlRef field, bool width);

    MoveResizeTool* m_tool;
    double m_wPercent = 100.0;
    double m_hPercent = 100.0;
    std::vector<VxEvents::HandlerRef> m_fieldHandlers;
};

#pragma once
// Area selection in the separation view: each lasso replaces, adds to or removes from the
// 2D-to-3D layer's selection mask, as the three buttons of the tool's panel say; a contextual
// click clears the selection. Selection edits are not undoable.

#include "tools/LassoTool.h"

class GraphicalObject2DTo3D;

class SelectionControlsPanel : public ControlsPanel
{
public:
    enum SelectionType : long
    {
        kNewSelection = 0,
        kAddToSelection = 1,
        kRemoveFromSelection = 2
    };

    SelectionControlsPanel(UIContainer* container, const VxRect<long>& rect, int32_t number);

    void Create() override;
    void OnEditTextChanged(VxWidgets::ControlRef) override {}
    // 'SelS' type 0, 'SelA' 1, 'SelR' 2; any other code keeps the type. The buttons then show it.
    VxEvents::OSStatus SelectionTypeCmdCB(VxEvents::HICommand command);

    long GetSelectionType() const { return m_type; }
    int32_t GetFirstButtonID() const { return m_firstButtonID; }

private:
    int32_t m_firstButtonID = 0;
    long m_type = kNewSelection;
};

class SelectionTool : public LassoTool
{
public:
    static constexpr uint32_t kToolID = VxEvents::FourCharCode("PxSl");
    // The drawing-context bit that makes the layer draw its selection outline.
    static constexpr long kSelectionOutlineBit = 64;

    SelectionTool();
    ~SelectionTool() override;

    bool CanBeActivated() override;
    void Activate() override;
    void Deactivate() override;
    bool DoClick(const VxWidgets::Point& point, VxPane* pane, bool contextual) override;
    std::shared_ptr<ControlsPanel> CreatePropertiesPanel(UIContainer* container,
                                                         const VxRect<long>& bounds,
                                                         int32_t controlId) override;
    // The panel's type as the operation, with the marker bit; type 0 without a panel.
    LassoParams GetLassoParamsForTrack() override;
    // The lasso is traced on the layer's own plane, where its pixels are.
    void FillLassoTrackParams(TrackData& data) override { PlaceOnLayerPlane(data); }

    // Renders the current vertex list (the layer's data coordinates) into the layer's selection
    // with the given parameters and empties the list.
    void ApplyLasso(GraphicalObject2DTo3D* object, LassoParams params);
    static void ClearSelection(GraphicalObject2DTo3D* object);

    SelectionControlsPanel* GetSelectionPanel() const { return m_selectionPanel.get(); }

private:
    GraphicalObject2DTo3D* GetLayerObject() const;
    void SetOutlineBit(bool on);

    std::shared_ptr<SelectionControlsPanel> m_selectionPanel;
};

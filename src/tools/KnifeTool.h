#pragma once
// The knife cuts the pixels inside a closed outline out of the working sub-layer and, when its
// panel names a target sub-layer, makes them fully opaque pixels of the target with the working
// sub-layer's colours. One cut is one undo step.

#include "foundation/MouseTracker.h"
#include "foundation/VxGeometry.h"
#include "tools/Tool.h"
#include "ui/ControlsPanel.h"

#include <memory>
#include <vector>

class GraphicalObject2DTo3D;
class TargetSectionSelector;

class KnifePropertiesControlsPanel : public ControlsPanel
{
public:
    KnifePropertiesControlsPanel(UIContainer* container, const VxRect<long>& rect, int32_t number);
    ~KnifePropertiesControlsPanel() override;

    void Create() override;
    void Show() override;
    TargetSectionSelector* GetTargetSelector() const { return m_targetSelector.get(); }

private:
    std::unique_ptr<TargetSectionSelector> m_targetSelector;
};

class KnifeTool : public Tool, public MouseTrackable
{
public:
    static constexpr uint32_t kToolID = VxEvents::FourCharCode("nIfT");

    KnifeTool();
    ~KnifeTool() override;

    bool CanBeActivated() override;
    void Activate() override;
    bool DoClick(const VxWidgets::Point& point, VxPane* pane, bool contextual) override;
    void NotifyChange() override {}
    void SetMouseCursor(const VxWidgets::Point& point) override;
    void Regenerate() override;
    std::shared_ptr<ControlsPanel> CreatePropertiesPanel(UIContainer* container,
                                                         const VxRect<long>& bounds,
                                                         int32_t controlId) override;

    // Collects the outline in data coordinates while the button is down.
    bool TrackedMouseMoved(VxPoint<long> point, MouseTracker::MouseTrackingOperation operation,
                           MouseTracker* tracker, MouseTracker::TrackCallBackInfo* info,
                           MouseTracker::TrackKeysDownInfo keys) override;

    // Cuts along a closed outline in data coordinates; false, with nothing recorded, when the
    // outline covers no pixel of the picture or there is no unlocked working sub-layer.
    bool Cut(const std::vector<VxPoint<double>>& outline);

private:
    GraphicalObject2DTo3D* GetLayerObject() const;
    TargetSectionSelector* GetSelector() const;

    std::shared_ptr<ControlsPanel> m_panel;
    std::vector<VxPoint<double>> m_vertices;
};

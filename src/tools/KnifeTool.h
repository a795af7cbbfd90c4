#pragma once
// The knife cuts the pixels inside a closed outline out of the working sub-layer and, when its
// panel names a target sub-layer, makes them fully opaque pixels of the target with the working
// sub-layer's colours. One cut is one undo step.

#include "foundation/VxGeometry.h"
#include "tools/LassoTool.h"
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

class KnifeTool : public LassoTool
{
public:
    static constexpr uint32_t kToolID = VxEvents::FourCharCode("nIfT");

    KnifeTool();
    ~KnifeTool() override;

    bool CanBeActivated() override;
    bool DoClick(const VxWidgets::Point& point, VxPane* pane, bool contextual) override;
    void Regenerate() override;
    std::shared_ptr<ControlsPanel> CreatePropertiesPanel(UIContainer* container,
                                                         const VxRect<long>& bounds,
                                                         int32_t controlId) override;
    LassoParams GetLassoParamsForTrack() override { return kMarker; }
    // The lasso is traced on the layer's own plane, where its pixels are.
    void FillLassoTrackParams(TrackData& data) override { PlaceOnLayerPlane(data); }

    // Cuts along a closed outline in data coordinates; false, with nothing recorded, when the
    // outline encloses no pixel of the picture or there is no unlocked working sub-layer.
    bool Cut(const std::vector<VxPoint<double>>& outline);

private:
    GraphicalObject2DTo3D* GetLayerObject() const;
    TargetSectionSelector* GetSelector() const;
};

#pragma once
// Fine edges inside an outline: the user encircles a region of a 2D-to-3D layer in the
// separation view, the layer re-solves its sub-layers' soft edges inside it on a worker, and
// the changed alphas with the label image become one undo step. A cancelled or failed solve
// leaves every alpha as it was and records nothing; a failure still reaches the user.

#include "tools/LassoTool.h"

class GraphicalObject2DTo3D;

class FineAlgorithmTool : public LassoTool
{
public:
    static constexpr uint32_t kToolID = VxEvents::FourCharCode("fAlg");
    // Pixels added around the outline's box: the solve needs some context beyond it.
    static constexpr long kMargin = 10;

    FineAlgorithmTool();
    ~FineAlgorithmTool() override;

    bool CanBeActivated() override;
    bool DoClick(const VxWidgets::Point& point, VxPane* pane, bool contextual) override;
    std::shared_ptr<ControlsPanel> CreatePropertiesPanel(UIContainer* container,
                                                         const VxRect<long>& bounds,
                                                         int32_t controlId) override;
    LassoParams GetLassoParamsForTrack() override { return kMarker; }
    // The lasso is traced on the layer's own plane, where its pixels are.
    void FillLassoTrackParams(TrackData& data) override { PlaceOnLayerPlane(data); }

    // Solves inside the current vertex list, a closed outline in the layer's data coordinates,
    // stroked lineWidth data units wide. True when an undo step was recorded.
    bool MatteInside(GraphicalObject2DTo3D* object, double lineWidth);

private:
    GraphicalObject2DTo3D* GetLayerObject() const;
};

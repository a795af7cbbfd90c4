#pragma once
// The separation brush: the user scribbles over part of the picture; on release the scribble
// grows over similar colours, a graph cut settles the border, the labels and every sub-layer's
// alpha follow, and the whole is one undo step. Moving the strength slider afterwards replaces
// that step by a run at the new strength.

#include "depth/DepthTraversal.h"
#include "document/Action.h"
#include "image/VxPixelTypes.h"
#include "tools/BrushTool.h"

#include <array>
#include <memory>
#include <vector>

class VxImage;

// Marks the newest undo step as a separation, so a strength change can find it, and names the
// stroke it was made from: the brush keeps that stroke's sketch on the picture for a strength
// change, and once the separation is taken back the sketch goes with it.
class CoarseMattingAction : public Action
{
public:
    explicit CoarseMattingAction(uint64_t stroke) : Action(tstring(), tstring()), m_stroke(stroke)
    {}
    void Do() override {}
    void Undo() override;
    uint64_t GetStroke() const { return m_stroke; }

private:
    uint64_t m_stroke;
};

// At each pixel of the rebuilt region: the pixel's new sub-layer opaque, everything in front
// of it and its former sub-layer transparent, the rest as it was. The alphas and the former
// labels are copies of the picture's rectangle crop (their pixel (0, 0) is the picture's
// (crop.left, crop.top)); labels is the picture's. Cells are clipped to crop.
class UpdateAlphaByLabelsFunctor : public DepthTraversalFunctor
{
public:
    using Labels = VxBaseImage<IntensityPix<unsigned char>>;
    UpdateAlphaByLabelsFunctor(int numLayers, std::vector<VxImage*>& alphas, const Labels& labels,
                               const Labels& oldLabels, const VxRect<long>& crop);
    void Apply(const VxRect<int>& cell, DPixel* list) override;

private:
    int m_numLayers;
    std::vector<VxImage*>& m_alphas;
    Labels m_labels;
    Labels m_oldLabels;
    VxRect<long> m_crop;
    // The list order the reach table was made for; by label, the last list position a pixel
    // of that label clears; rows of the alphas in the row at hand.
    std::vector<int> m_order;
    std::array<unsigned char, 256> m_reach{};
    std::vector<unsigned char*> m_rows;
    std::vector<unsigned char*> m_byLayer;
};

class CoarseMattingPropertiesControlsPanel;

class CoarseMattingTool : public BrushTool
{
public:
    static constexpr uint32_t kToolID = VxEvents::FourCharCode("crsM");

    CoarseMattingTool();
    ~CoarseMattingTool() override;

    void Activate() override;
    void Deactivate() override;
    void Regenerate() override;
    std::shared_ptr<ControlsPanel> CreatePropertiesPanel(UIContainer* container,
                                                         const VxRect<long>& bounds,
                                                         int32_t controlId) override;
    VxRGBColor GetSketchColor() override;

    // Replaces the newest separation by one at the panel's current strength.
    void StopCriterionChanged();
    // A separation was taken back: the sketch kept from its stroke no longer shows.
    static void SeparationUndone(uint64_t stroke);
    bool CanRerun() const { return m_canRerun; }

    // Without a panel (before the properties window made it) the panel's start values hold.
    double GetStopCriterion() const;
    bool SmoothEdges() const;
    unsigned long SmoothSize() const;

protected:
    void PostTracking() override;
    // Called once the label image has been changed in place, before the alphas follow.
    virtual void LabelsChanged() {}
    // The cut: settles the labels of layer's pixels that decide marks 1 (decide's pixel (0, 0)
    // is the picture's at) between label and what they were, in labels.
    virtual void Cut(const GraphicalObject2DTo3D& layer, UpdateAlphaByLabelsFunctor::Labels& labels,
                     const UpdateAlphaByLabelsFunctor::Labels& decide, VxPoint<int32_t> at,
                     unsigned char label);

private:
    void Separate();
    CoarseMattingPropertiesControlsPanel* Panel() const;
    // The number of a finished separation, whose sketch is now the kept one.
    static uint64_t KeepStroke();

    // The separation whose sketch the brushes keep; 0 for none.
    static uint64_t ms_keptStroke;
    static uint64_t ms_lastStroke;

    bool m_canRerun = false;
    bool m_isRunning = false;
    // Storage for the sub-layers' new alphas over a stroke's region, kept while the brush is
    // the current tool. The scribble and the decisions are made per stroke over the part of
    // the picture it reaches.
    struct Scratch;
    std::unique_ptr<Scratch> m_scratch;
};

class CoarseMattingPropertiesControlsPanel : public BrushPropertiesControlsPanel
{
public:
    CoarseMattingPropertiesControlsPanel(UIContainer* container, const VxRect<long>& rect,
                                         int32_t number, CoarseMattingTool* tool);

    void Create() override;

    // (strength / 52.5)²: 0 to about 3.628.
    double GetStopCriterion() const;
    bool SmoothEdges() const;
    unsigned long SmoothSize() const;

    // A released slider, or a key or wheel change: the new strength re-runs the separation once.
    void SetStrength(int strength);
    int GetStrength() const { return m_strength; }
    // The tool is going: nothing the panel still receives may reach it.
    void ForgetTool() { m_tool = nullptr; }

private:
    static VxEvents::OSStatus ControlEvtHndlr(VxEvents::CallRef callRef,
                                              const VxEvents::EventRef& event, void* userData);
    VxWidgets::ControlRef Control(int offset) const;

    CoarseMattingTool* m_tool;
    int m_strength = 50;
};

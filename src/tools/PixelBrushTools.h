#pragma once
// The two brushes that correct a separation by hand on the working sub-layer: remove-pixels
// makes brushed pixels transparent and may hand them to a target sub-layer; add-pixels makes
// them opaque and takes them from a source (one sub-layer, all of them, or none). Each stroke
// is one undoable step.

#include "tools/BrushTool.h"

#include <boost/shared_ptr.hpp>

class TargetSectionSelector;

class PixelBrushTool : public BrushTool
{
public:
    bool CanBeActivated() override;
    void Regenerate() override;

protected:
    explicit PixelBrushTool(bool offerAll) : BrushTool(false, true), m_offerAll(offerAll) {}
    TargetSectionSelector* GetSelector() const;
    // The sub-layer the panel names, checked against the layer: a sub-layer other than
    // workingIndex, TargetSectionSelector::kAll where offered, or n for none.
    int ChosenSubLayer(int numLayers, int workingIndex) const;
    // The stroke rectangle with its left edge moved down to a multiple of 16.
    VxRect<long> WorkRect();

    bool m_offerAll;
};

class RemovePixelsTool : public PixelBrushTool
{
public:
    static constexpr uint32_t kToolID = VxEvents::FourCharCode("rmPx");

    RemovePixelsTool();
    ~RemovePixelsTool() override;

    void Deactivate() override;
    std::shared_ptr<ControlsPanel> CreatePropertiesPanel(UIContainer* container,
                                                         const VxRect<long>& bounds,
                                                         int32_t controlId) override;
    VxRGBColor GetSketchColor() override;

protected:
    void AddMasks(MaskList& masks) override;
    void PostTracking() override;

private:
    boost::shared_ptr<const VxImage> m_workingTexture;
    boost::shared_ptr<const VxImage> m_targetAlpha;
    boost::shared_ptr<const VxImage> m_targetTexture;
};

class AddPixelsToLayerTool : public PixelBrushTool
{
public:
    static constexpr uint32_t kToolID = VxEvents::FourCharCode("adPx");

    AddPixelsToLayerTool();
    ~AddPixelsToLayerTool() override;

    std::shared_ptr<ControlsPanel> CreatePropertiesPanel(UIContainer* container,
                                                         const VxRect<long>& bounds,
                                                         int32_t controlId) override;
    VxRGBColor GetSketchColor() override;

protected:
    void AddMasks(MaskList& masks) override;
    void PostTracking() override;
};

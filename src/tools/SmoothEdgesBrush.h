#pragma once
// The smooth-edges brush: the user brushes along a border between sub-layers; on release the
// fine matting solves every unlocked sub-layer's alpha inside the brushed band on a worker,
// behind the progress window, and the changed alphas with the rebuilt labels become one undo
// step. A cancel or a failed task puts every alpha back and records nothing.

#include "tools/BrushTool.h"

class FineMattingByBrushTool : public BrushTool
{
public:
    static constexpr uint32_t kToolID = VxEvents::FourCharCode("fMbB");

    FineMattingByBrushTool();
    ~FineMattingByBrushTool() override;

    // An OpenGL pane in separation mode showing a 2D-to-3D layer of more than one sub-layer.
    bool CanBeActivated() override;
    void Activate() override;
    VxRGBColor GetSketchColor() override;

protected:
    void PostTracking() override;
};

#pragma once
// The brush-size element of the brush panels: a size selector labelled "Brush:" whose slider
// follows a power curve when the range is wider than 100, so small brushes stay easy to pick,
// and which makes the round brush cursor, a dashed black-and-white circle of the brush's
// diameter.

#include "tools/SizeSelector.h"

#include <memory>

class VxImage;

class BrushSizeSelector : public SizeSelector
{
public:
    BrushSizeSelector(ControlsPanel* panel, const VxRect<long>& rect, int32_t controlId);

    void SetMinMax(int minimum, int maximum) override;
    // Also asks the active document window to set its cursor again, so the brush cursor
    // shows the new size at once.
    void SetSize(int size) override;
    int SliderValueToSize(int position) override;

    // ARGB, 8 bits a sample.
    std::shared_ptr<VxImage> GetBrushCursorImage() const;
    // Builds the cursor only when the size differs from the cursor shown.
    void SetBrushCursor();

    double GetExponent() const { return m_exponent; }

private:
    double m_exponent = 0.0;
};

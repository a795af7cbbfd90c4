#pragma once
// The fall-off curve of the depth brushes inside their properties panels: a slider whose value
// s (0 to 100) gives the exponent 2^((s - 50) / 20) of the profile (1 - r^2/R^2)^p, and a small
// picture of that profile beside it. The exponent is read from the slider every time, so the
// slider is the only place the curve lives.

#include "foundation/MacCommandManager.h"
#include "foundation/VxGeometry.h"
#include "image/VxBaseImage.h"
#include "image/VxPixelTypes.h"
#include "platform/widgets/VxWindows.h"

#include <cstdint>
#include <memory>

class ControlsPanel;
class VxImage;

class CurveSelector : public MacCommandManager
{
public:
    using ShapeImage = VxBaseImage<IntensityPix<float>>;
    static constexpr int kIconWidth = 36;
    static constexpr int kIconHeight = 18;
    static constexpr int kNeutralValue = 50;

    CurveSelector(ControlsPanel* panel, const VxRect<long>& rect, int32_t controlId);
    ~CurveSelector() override;

    VxEvents::EventTarget* GetEventTarget() override;
    // The controls; the owner draws the first picture with RebuildCurveIcon.
    void Create();
    void RebuildCurveIcon();
    // Fills a square image with the profile for the slider's curve.
    void RebuildShapeImage(ShapeImage* shape);
    // The same profile for a given exponent; a shape under one pixel is left alone.
    static void FillShape(ShapeImage* shape, double exponent);

    static void CurveSliderAction(VxWidgets::ControlRef slider, int32_t part);

    // The slider's value, 50 before the slider exists.
    int GetSliderValue() const;
    double GetExponent() const;
    const VxRect<long>& GetRect() const { return m_rect; }
    // ARGB, alpha first.
    const std::shared_ptr<VxImage>& GetIcon() const { return m_icon; }
    VxWidgets::ControlRef GetSlider() const;
    VxWidgets::ControlRef GetImageWell() const;

private:
    ControlsPanel* m_panel;
    VxRect<long> m_rect;
    int32_t m_baseId;
    int32_t m_sliderId;
    int32_t m_wellId;
    std::shared_ptr<VxImage> m_icon;
};

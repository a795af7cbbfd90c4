/*
 * Puts the fall-off slider of a brush panel on screen and turns its value into pictures and
 * stamps. Create places a label, the slider and a picture well in the panel's window. A slider
 * move comes back through CurveSliderAction, which stores the value, refreshes the panel and
 * redraws the picture. Picture and stamp both work the exponent out when asked, so a new slider
 * value has to be stored before either is rebuilt. RebuildCurveIcon does nothing until Create has
 * made the icon image.
 */
#include "tools/CurveSelector.h"

#include "image/VxImage.h"
#include "platform/widgets/VxScrollBars.h"
#include "tools/SizeSelector.h"
#include "ui/ControlsPanel.h"
#include "ui/MacWindow.h"
#include "ui/UIContainer.h"

#include <algorithm>
#include <cmath>

using namespace VxWidgets;

namespace {

constexpr int kSliderMaximum = 100;
constexpr int kSliderPage = 10;

// Twenty slider steps double or halve the exponent: 50 gives 1, 70 gives 2 and 30 gives 0.5, while
// the ends 0 and 100 give about 0.18 and 5.7. It stays above zero, so a profile base of zero still
// gives zero.
double ExponentFor(int sliderValue)
{
    return std::pow(2.0, (sliderValue - CurveSelector::kNeutralValue) / 20.0);
}

} // namespace

CurveSelector::CurveSelector(ControlsPanel* panel, const VxRect<long>& rect, int32_t controlId)
    : m_panel(panel),
      m_rect(rect),
      m_baseId(controlId),
      m_sliderId(controlId + 1),
      m_wellId(controlId + 2)
{}

CurveSelector::~CurveSelector()
{
    // Create handed the slider a pointer to this object, so that tie is released before the object
    // goes.
    ReleaseSelectorSlider(GetSlider());
    if (m_handler) {
        RemoveHandler(m_handler);
        m_handler.reset();
    }
}

VxEvents::EventTarget* CurveSelector::GetEventTarget()
{
    return m_panel ? m_panel->GetEventTarget() : nullptr;
}

ControlRef CurveSelector::GetSlider() const
{
    return PanelControl(m_panel, m_sliderId);
}

ControlRef CurveSelector::GetImageWell() const
{
    return PanelControl(m_panel, m_wellId);
}

int CurveSelector::GetSliderValue() const
{
    ControlRef slider = GetSlider();
    return slider ? GetScrollBarValue(slider) : kNeutralValue;
}

double CurveSelector::GetExponent() const
{
    return ExponentFor(GetSliderValue());
}

void CurveSelector::Create()
{
    UIContainer* container = m_panel ? m_panel->GetContainer() : nullptr;
    WindowRef window = container ? container->GetWinRef() : nullptr;
    if (!window)
        return;
    InstallEvents();
    const int32_t left = int32_t(m_rect.left);
    const int32_t top = int32_t(m_rect.top);

    ControlSpec label;
    label.kind = kControlStaticText;
    label.title = L"Curve:";
    label.size = ControlSize::Mini;
    label.bounds = Rect{left, top + 9, left + 32, top + 20};
    ControlRef text = CreateControl(window, label);
    SetControlID(text, kVxControlSignature, m_baseId);
    m_panel->EmbedControlInPanel(text);

    AddSelectorSlider(window, m_panel, Rect{left + 40, top + 8, left + 146, top + 24}, m_sliderId,
                      kSliderMaximum, kNeutralValue, this, &CurveSelector::CurveSliderAction);

    m_icon =
        std::make_shared<VxImage>(VxSize<long>(kIconWidth, kIconHeight), ImageModel::ms_ARGB, 0);
    m_icon->Clear(0);
    ControlSpec well;
    well.kind = kControlStaticText;
    well.size = ControlSize::Mini;
    well.bounds = Rect{left + 152, top + 4, left + 194, top + 28};
    ControlRef picture = CreateControl(window, well);
    SetControlID(picture, kVxControlSignature, m_wellId);
    m_panel->EmbedControlInPanel(picture);
    // The panels place their next selector from this edge. Without a window Create returns earlier
    // and the constructor's value stays.
    m_rect.right = left + 202;
}

void CurveSelector::RebuildCurveIcon()
{
    if (!m_icon)
        return;
    const double p = GetExponent();
    const int radius = (kIconWidth + 1) / 2;
    m_icon->Clear(0);
    // Outermost column pair first, one column inward on each side per step.
    for (int i = radius - 1; i >= 0; --i) {
        const double r = double(i) / radius;
        const double v = std::pow(1.0 - std::min(r * r, 1.0), p);
        // Row 0 is the top of the icon, so a high profile value starts its column high. At the
        // neutral slider the outermost pair has r = 17/18 and v of about 0.11, which gives top =
        // 15 and fills rows 15 to 17; the middle pair has v = 1 and fills all 18 rows.
        const long top = std::lround((1.0 - v) * (kIconHeight - 1));
        const int inner = radius - 1 - i;
        for (int column : {inner, kIconWidth - 1 - inner})
            for (long row = top; row < kIconHeight; ++row) {
                unsigned char* pixel = m_icon->GetPixel(column, int(row));
                pixel[0] = 255;
                pixel[1] = 0;
                pixel[2] = 0;
                pixel[3] = 255;
            }
    }
    ControlRef well = GetImageWell();
    if (!well)
        return;
    // The well's picture wants alpha last while the icon keeps it first, so each pixel's bytes are
    // moved round.
    std::vector<uint8_t> rgba(size_t(kIconWidth) * kIconHeight * 4);
    for (int y = 0; y < kIconHeight; ++y)
        for (int x = 0; x < kIconWidth; ++x) {
            const unsigned char* argb = m_icon->GetPixel(x, y);
            uint8_t* out = &rgba[(size_t(y) * kIconWidth + size_t(x)) * 4];
            out[0] = argb[1];
            out[1] = argb[2];
            out[2] = argb[3];
            out[3] = argb[0];
        }
    SetControlPicture(well, kIconWidth, kIconHeight, rgba);
}

// Works out one quarter and mirrors it into the other three, taking the width for both axes, so
// the image must be square. With a width of 5 the radius is 3: the centre pixel gets 1, and a
// corner, two pixels off each way, gets (1 - 8/9)^exponent.
void CurveSelector::FillShape(ShapeImage* shape, double exponent)
{
    if (!shape)
        return;
    const int w = shape->GetWidth();
    const int radius = (w + 1) / 2;
    const int c = radius - 1;
    if (c < 0)
        return;
    const double r2 = double(radius) * radius;
    for (int j = 0; j <= c; ++j)
        for (int k = 0; k <= c; ++k) {
            // In larger stamps the corners lie outside the circle; the limit of 1 below keeps the
            // base of the power from going negative there.
            const double dx = c - k;
            const double dy = c - j;
            const float f =
                float(std::pow(1.0 - std::min((dx * dx + dy * dy) / r2, 1.0), exponent));
            shape->Pixel(k, j).v = f;
            shape->Pixel(w - 1 - k, j).v = f;
            shape->Pixel(k, w - 1 - j).v = f;
            shape->Pixel(w - 1 - k, w - 1 - j).v = f;
        }
}

void CurveSelector::RebuildShapeImage(ShapeImage* shape)
{
    FillShape(shape, GetExponent());
}

void CurveSelector::CurveSliderAction(ControlRef slider, int32_t part)
{
    auto* selector = static_cast<CurveSelector*>(SelectorOfSlider(slider));
    if (!selector)
        return;
    // The scroll bar leaves its arrow and page steps to its owner.
    SetScrollBarValue(slider, SteppedSliderValue(slider, part, kSliderPage, kSliderMaximum));
    // The refresh drops the panel's cached stamp, which was made with the old exponent.
    if (selector->m_panel)
        selector->m_panel->Refresh();
    selector->RebuildCurveIcon();
}

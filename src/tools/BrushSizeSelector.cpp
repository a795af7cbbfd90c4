/*
 * Maps slider positions to brush sizes and draws the matching cursor. The limits fix the exponent
 * of the curve, so they must be set before positions are converted. A size change does not touch
 * the cursor itself: it posts a cursor-change event to the active document window, and the picture
 * is rebuilt when SetBrushCursor is next called.
 */
#include "tools/BrushSizeSelector.h"

#include "image/ImageModel.h"
#include "image/VxDrawingContextQuartz.h"
#include "image/VxImage.h"
#include "platform/widgets/VxInput.h"
#include "ui/MacWindow.h"
#include "ui/PlatformUtils.h"
#include "ui/UIWindow.h"
#include "ui/WindowManager.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace VxEvents;
using namespace VxWidgets;

namespace {

// Below this size the circle alone is too small to aim with: a cross hair is added, and the
// cursor keeps the platform's smallest size.
constexpr int kCrossHairBelow = 10;
constexpr int kSmallCursor = 16;

} // namespace

BrushSizeSelector::BrushSizeSelector(ControlsPanel* panel, const VxRect<long>& rect,
                                     int32_t controlId)
    : SizeSelector(panel, rect, controlId, L"Brush:")
{}

void BrushSizeSelector::SetMinMax(int minimum, int maximum)
{
    SizeSelector::SetMinMax(minimum, maximum);
    const double range = double(maximum) - double(minimum);
    // Chosen so that position 100 reaches the maximum: 2 to this power is range - 100. Limits 1
    // and 501 give log2(400), about 8.64. Narrower ranges leave the exponent alone, as the base
    // class converts their positions.
    if (range > 100)
        m_exponent = std::log(range - 100) / std::log(2.0);
}

int BrushSizeSelector::SliderValueToSize(int position)
{
    const double range = double(m_maximum) - double(m_minimum);
    if (range <= 100)
        return SizeSelector::SliderValueToSize(position);
    // With limits 1 and 501, position 50 gives 50 + 1 + 1 = 52 and position 100 gives 100 + 400 +
    // 1 = 501.
    const double size = position + std::pow(position / 50.0, m_exponent) + m_minimum;
    // The top of the curve is the maximum exactly; the power lands a hair below it.
    return std::clamp(int(size + 1e-9), m_minimum, m_maximum);
}

void BrushSizeSelector::SetSize(int size)
{
    // The base class gets the size even when no document window is active; only the event is
    // skipped then.
    SizeSelector::SetSize(size);
    WindowManager* windows = WindowManager::GetInstance();
    DocWindow* window = windows ? windows->GetActiveDocWindow() : nullptr;
    if (!window)
        return;
    EventRef event = CreateEvent(kEventClassWindow, kEventWindowCursorChange);
    event->SetParameter(kParamDirectObject, FourCharCode("wind"), window->GetWinRef());
    event->SetParameter(kParamMouseLocation, kTypePoint, GetGlobalMouseLocation());
    window->PostEvent2Window(event);
}

std::shared_ptr<VxImage> BrushSizeSelector::GetBrushCursorImage() const
{
    const int s = m_size;
    const double r = s * 0.5;
    const bool small = s < kCrossHairBelow;
    const long side = small ? kSmallCursor : std::max(s, 1);
    const VxPoint<double> centre = small ? VxPoint<double>(8, 8) : VxPoint<double>(r, r);
    auto image = std::make_shared<VxImage>(VxSize<long>(side, side), ImageModel::ms_ARGB, 0);
    image->Clear(0);
    {
        // The block ends the context before the code below writes pixels directly.
        VxDrawingContextQuartz context(image.get());
        // Size 40 has radius 20 and dashes of 5. The white circle is shifted by one dash, so it
        // fills the gaps of the black one.
        const float dash = std::max(1.0f, float(r / 4));
        const float pattern[2] = {dash, dash};
        context.SetRGBAColor(0, 0, 0, 1);
        context.DrawDashedCircle(centre, r, 0, pattern, 2);
        context.SetRGBAColor(1, 1, 1, 1);
        context.DrawDashedCircle(centre, r, dash, pattern, 2);
    }
    if (small) {
        for (int i = 0; i < kSmallCursor; ++i) {
            // Two white pixels, then two dark ones: those get only full alpha, which leaves the
            // cleared black or whatever the circle drew there.
            const bool white = (i % 4) < 2;
            for (unsigned char* pixel : {image->GetPixel(i, 8), image->GetPixel(8, i)}) {
                if (white)
                    std::fill(pixel, pixel + 4, 255);
                else
                    pixel[0] = 255;
            }
        }
    }
    return image;
}

void BrushSizeSelector::SetBrushCursor()
{
    const tstring name = L"RoundBrush:" + std::to_wstring(m_size);
    if (VxGetCurCursorID() == name)
        return;
    std::shared_ptr<VxImage> image = GetBrushCursorImage();
    const int32_t width = image->GetWidth();
    const int32_t height = image->GetHeight();
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const unsigned char* argb = image->GetPixel(x, y);
            uint8_t* out = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            out[0] = argb[1];
            out[1] = argb[2];
            out[2] = argb[3];
            out[3] = argb[0];
        }
    }
    // The hot spot is the middle: 8 for the small cursor, where its circle and cross hair are
    // centred.
    VxSetCursor(name, rgba.data(), width, height, width / 2, height / 2);
}

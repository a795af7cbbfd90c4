/*
 * Maps between a pane's pixels and the data region it shows, and keeps optional scroll bars in
 * step with that region. The shared state is m_paneRect, m_dataRect and m_visibleRect: an axis's
 * scale is pane size over visible extent, and zooming or scrolling means changing m_visibleRect.
 * Zooming ends in RecalcScrollBars, which sets each bar's range and then its value through
 * ScrollAxis; a bar in turn calls ScrollBarActionProc, which moves the visible rect and redraws.
 * PaneResized and SetDataRect only store their rects, so the bars follow at the next
 * RecalcScrollBars.
 */
#include "ui/VxPane.h"

#include "ui/UIWindow.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace VxWidgets;

namespace {

constexpr uint32_t kPaneCreator = VxEvents::FourCharCode("VXtd");
constexpr uint32_t kPaneTag = VxEvents::FourCharCode("scrO");

// Lets a quotient be tested after the division: a zero divisor gives infinity or NaN, and both
// fail here as zero and negative values do.
bool Positive(double v)
{
    return std::isfinite(v) && v > 0.0;
}

// A bar value from a computed position: NaN leaves nothing to set, anything else is held to the
// bar's range before it is made whole.
bool BarValue(double position, int32_t minimum, int32_t maximum, int32_t* value)
{
    if (std::isnan(position))
        return false;
    position = std::clamp(position, double(minimum), double(maximum));
    *value = int32_t(std::trunc(position));
    return true;
}

// One axis of a scroll: the visible span [low, high] moves by position pane units (after being
// centred on the data first when not relative), and the bar, if any, follows its new centre.
void ScrollAxis(double position, bool relative, double paneSize, double dataLow, double dataHigh,
                double& low, double& high, ControlRef bar)
{
    // The visible extent turns pane units into data units. With a 100 pixel pane showing 0 to 50
    // of data 0 to 200, an absolute position of 20 gives a delta of 10, a centring shift of 75 and
    // a final span of 85 to 135.
    const double delta = position * (high - low) / paneSize;
    const double dataCentre = (dataLow + dataHigh) * 0.5;
    if (!relative) {
        const double shift = dataCentre - (low + high) * 0.5;
        low += shift;
        high += shift;
    }
    low += delta;
    high += delta;
    if (!bar)
        return;
    // The inverse of the move above: in that example the new centre 110 lies 10 units past the
    // data's centre, at 2 pixels per unit, so the bar gets 20 again.
    const double scroll = paneSize / (high - low) * ((low + high) * 0.5 - dataCentre);
    int32_t value = 0;
    if (scroll != double(GetScrollBarValue(bar)) &&
        BarValue(scroll, GetScrollBarMinimum(bar), GetScrollBarMaximum(bar), &value))
        SetScrollBarValue(bar, value);
}

// Half the range of a scroll bar. The negated test also sends NaN to 0, and a visible extent
// larger than the data gives a negative excess, which leaves the bar no travel.
int32_t SaturatedLimit(double excess)
{
    if (!(excess > 0.0))
        return 0;
    // Capped while still a double, because converting a value beyond int32_t's range is undefined.
    return int32_t(std::trunc(std::min(excess, double(std::numeric_limits<int32_t>::max()))));
}

// Only the low two bits choose the rounding, so the other flags can be combined with it: 34 is
// kRightBottomInside with kRoundNearest, and 34 & 3 is 2.
double MakeWhole(double v, int32_t type)
{
    switch (type & 3) {
    case VxPane::kRoundTowardZero:
        return std::trunc(v);
    case VxPane::kRoundNearest:
        return std::round(v);
    case VxPane::kRoundUp:
        return std::ceil(v);
    default:
        return v;
    }
}

double Snap(double v)
{
    const double whole = std::round(v);
    return std::fabs(v - whole) <= 1e-7 ? whole : v;
}

int32_t RoundToInt(double v)
{
    return int32_t(std::round(v));
}

} // namespace

const ControlActionProc VxPane::m_scrollBarActionProc = &VxPane::ScrollBarActionProc;

// No control exists until Create runs. The resolution factor starts at 0, so CanZoom refuses until
// a positive one is set.
VxPane::VxPane(UIWindow* window, int paneId, int hScrollId, int vScrollId)
    : m_window(window), m_paneId(paneId), m_hScrollId(hScrollId), m_vScrollId(vScrollId)
{}

VxPane::~VxPane() = default;

void VxPane::Create()
{
    WindowRef window = m_window ? m_window->GetWinRef() : nullptr;
    if (!window)
        return;
    auto makeBar = [&](int id, bool vertical) {
        // An id of 0 or less means the pane has no bar on that axis.
        if (id <= 0)
            return;
        ScrollBarSpec spec;
        spec.bounds = Rect{0, 0, 15, 15};
        spec.value = 0;
        spec.minimum = 0;
        // This range and the view size below hold only until RecalcScrollBars replaces them.
        spec.maximum = 100;
        spec.viewSize = vertical ? 420 : 587;
        spec.vertical = vertical;
        spec.liveTracking = true;
        ControlRef bar = CreateScrollBarControl(window, spec);
        SetControlID(bar, kPaneCreator, id);
        SetControlActionProc(bar, m_scrollBarActionProc);
        // The action procedure is static and receives only the control, so this property is how it
        // finds its pane; both sides must use the same creator and tag.
        SetControlPointerProperty(bar, kPaneCreator, kPaneTag, this);
    };
    makeBar(m_vScrollId, true);
    makeBar(m_hScrollId, false);
}

ControlRef VxPane::GetHScrollBar() const
{
    return m_hScrollId > 0 && m_window ? m_window->GetWinControlByID(m_hScrollId) : nullptr;
}

ControlRef VxPane::GetVScrollBar() const
{
    return m_vScrollId > 0 && m_window ? m_window->GetWinControlByID(m_vScrollId) : nullptr;
}

void VxPane::PaneResized()
{
    ControlRef control = m_window ? m_window->GetWinControlByID(m_paneId) : nullptr;
    if (!control)
        return;
    const Rect bounds = GetControlBounds(control);
    // The right and bottom edges are stored one less than the control's, so a control 101 pixels
    // wide gives a PaneWidth of 100.
    m_paneRect = VxRect<long>(bounds.left, bounds.top, bounds.right - 1, bounds.bottom - 1);
}

// Maps the data rect to pane pixels and clips it to the pane. For a pane from 10 to 110 showing 0
// to 50, the scale is 2 and data from 5 to 200 comes out as 20 to 110. An unusable scale, or data
// wholly out of view, gives a default Rect.
Rect VxPane::GetPaneContentRect()
{
    const double sx = PaneWidth() / VisibleWidth();
    const double sy = PaneHeight() / VisibleHeight();
    if (!Positive(sx) || !Positive(sy))
        return Rect{};
    const double left = std::max(double(m_paneRect.left),
                                 m_paneRect.left + (m_dataRect.left - m_visibleRect.left) * sx);
    const double right = std::min(double(m_paneRect.right),
                                  m_paneRect.left + (m_dataRect.right - m_visibleRect.left) * sx);
    const double top = std::max(double(m_paneRect.top),
                                m_paneRect.top + (m_dataRect.top - m_visibleRect.top) * sy);
    const double bottom = std::min(double(m_paneRect.bottom),
                                   m_paneRect.top + (m_dataRect.bottom - m_visibleRect.top) * sy);
    if (!(left < right) || !(top < bottom))
        return Rect{};
    return Rect{RoundToInt(left), RoundToInt(top), RoundToInt(right), RoundToInt(bottom)};
}

void VxPane::SetWorldRect(const VxRect<double>& rect)
{
    m_worldRect = rect;
}

void VxPane::SetDataRect(const VxRect<double>& rect)
{
    m_dataRect = rect;
}

// An empty, reversed or non-finite rect is ignored and the old visible rect stays. With keepAspect
// one axis may be widened, so all of rect remains in view at the same zoom on both axes.
void VxPane::SetVisibleRect(const VxRect<double>& rect, bool keepAspect)
{
    const double w = rect.right - rect.left;
    const double h = rect.bottom - rect.top;
    if (!Positive(w) || !Positive(h))
        return;
    VxRect<double> r = rect;
    if (keepAspect && Positive(PaneWidth()) && Positive(PaneHeight())) {
        // The resolution factor is common to both zoom factors, so their ratio needs only the
        // pane's and the rect's shapes.
        const double zh = PaneWidth() / w;
        const double zv = PaneHeight() / h;
        // Taking the smaller zoom means the rect can only grow. A 50 by 50 rect in a 200 by 100
        // pane has zooms 4 and 2, so its width is doubled to 100 and its height kept.
        const double m = std::min(zh, zv);
        const double cx = (r.left + r.right) * 0.5;
        const double cy = (r.top + r.bottom) * 0.5;
        r.left *= zh / m;
        r.right *= zh / m;
        r.top *= zv / m;
        r.bottom *= zv / m;
        // The scaling was about the data origin and so moved the rect as well; this brings it back
        // to its old centre.
        const double dx = cx - (r.left + r.right) * 0.5;
        const double dy = cy - (r.top + r.bottom) * 0.5;
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    }
    m_visibleRect = r;
    RecalcScrollBars();
}

// The clicked data point becomes the centre of the view instead of staying under the pointer. A
// click a quarter of the way across 0 to 60 hits 15, and the extent shrinks to 50, giving -10 to
// 40. The result is not held to the data rect.
void VxPane::ZoomInToPoint(Point point)
{
    if (!CanZoom())
        return;
    const double fx = (point.x - m_paneRect.left) / PaneWidth();
    const double fy = (point.y - m_paneRect.top) / PaneHeight();
    const double tx = m_visibleRect.left + fx * VisibleWidth();
    const double ty = m_visibleRect.top + fy * VisibleHeight();
    // This is 1 / 1.2, the reverse of ZoomOutToPoint's factor, so zooming in and out again
    // restores the extent.
    constexpr double k = 0.8333333333333334;
    VxRect<double> r(m_visibleRect.left * k, m_visibleRect.top * k, m_visibleRect.right * k,
                     m_visibleRect.bottom * k);
    const double dx = tx - (r.left + r.right) * 0.5;
    const double dy = ty - (r.top + r.bottom) * 0.5;
    m_visibleRect = VxRect<double>(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy);
    RecalcScrollBars();
}

void VxPane::ZoomOutToPoint(Point point)
{
    if (!CanZoom())
        return;
    const double fx = (point.x - m_paneRect.left) / PaneWidth();
    const double fy = (point.y - m_paneRect.top) / PaneHeight();
    // The click has to be mapped while m_visibleRect still holds the old view.
    const double tx = m_visibleRect.left + fx * VisibleWidth();
    const double ty = m_visibleRect.top + fy * VisibleHeight();
    constexpr double k = 1.2;
    VxRect<double> r(m_visibleRect.left * k, m_visibleRect.top * k, m_visibleRect.right * k,
                     m_visibleRect.bottom * k);
    const double dx = tx - (r.left + r.right) * 0.5;
    const double dy = ty - (r.top + r.bottom) * 0.5;
    m_visibleRect = VxRect<double>(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy);
    RecalcScrollBars();
}

// paneRect uses the same coordinates as m_paneRect. An empty or reversed one maps to an extent
// that SetVisibleRect ignores.
void VxPane::ZoomToPaneRect(VxRect<long> paneRect, bool keepAspect)
{
    if (!CanZoom())
        return;
    const double vw = VisibleWidth();
    const double vh = VisibleHeight();
    VxRect<double> mapped(
        m_visibleRect.left + (paneRect.left - m_paneRect.left) / PaneWidth() * vw,
        m_visibleRect.top + (paneRect.top - m_paneRect.top) / PaneHeight() * vh,
        m_visibleRect.left + (paneRect.right - m_paneRect.left) / PaneWidth() * vw,
        m_visibleRect.top + (paneRect.bottom - m_paneRect.top) / PaneHeight() * vh);
    SetVisibleRect(mapped, keepAspect);
}

void VxPane::ZoomToScreenResolution(double pixelsPerUnit)
{
    if (!CanZoom() || !Positive(pixelsPerUnit))
        return;
    // At 2 pixels per unit a 600 pixel pane shows 300 units. Both axes get the same scale, so the
    // aspect step has nothing left to widen.
    const double w = PaneWidth() / pixelsPerUnit;
    const double h = PaneHeight() / pixelsPerUnit;
    const double cx = (m_visibleRect.left + m_visibleRect.right) * 0.5;
    const double cy = (m_visibleRect.top + m_visibleRect.bottom) * 0.5;
    SetVisibleRect(VxRect<double>(cx - w * 0.5, cy - h * 0.5, cx + w * 0.5, cy + h * 0.5), true);
}

// False has two meanings: with an unusable scale the outputs are untouched, while for a point
// outside the data rect they have been written. Null output pointers are skipped.
bool VxPane::Pane2Data(double x, double y, double* dataX, double* dataY, double* dataZ,
                       int32_t type)
{
    const double sx = PaneWidth() / VisibleWidth();
    const double sy = PaneHeight() / VisibleHeight();
    if (!Positive(sx) || !Positive(sy))
        return false;
    double X = (x - (m_paneRect.left - m_visibleRect.left * sx)) / sx;
    double Y = (y - (m_paneRect.top - m_visibleRect.top * sy)) / sy;
    X = MakeWhole(Snap(X), type);
    Y = MakeWhole(Snap(Y), type);
    if (dataX)
        *dataX = X;
    if (dataY)
        *dataY = Y;
    if (dataZ)
        *dataZ = 0.0;
    // The rounded values are tested: with the data's right edge at 10, 9.6 under kRoundUp becomes
    // 10 and counts as inside only with kRightBottomInside.
    if (X < m_dataRect.left || Y < m_dataRect.top)
        return false;
    if (type & kRightBottomInside)
        return X <= m_dataRect.right && Y <= m_dataRect.bottom;
    return X < m_dataRect.right && Y < m_dataRect.bottom;
}

// Subtracting the mapped origin cancels the offsets and leaves a length: with 200 pixels showing
// 50 units, 8 pixels make 2. Without a usable scale both values stay 0, and so does the result.
double VxPane::Pane2DataScaleX(double dx)
{
    double x1 = 0.0;
    double x0 = 0.0;
    Pane2Data(dx, 0.0, &x1, nullptr, nullptr, kScaleOnly);
    Pane2Data(0.0, 0.0, &x0, nullptr, nullptr, kScaleOnly);
    return x1 - x0;
}

void VxPane::SetContent(GraphicalObject* content)
{
    // The pane keeps the bare pointer and does not delete it.
    m_content = content;
}

GraphicalObject* VxPane::GetContent()
{
    return m_content;
}

GraphicalObject* VxPane::GetShapeToTrack(const Point&)
{
    return nullptr;
}

double VxPane::GetHZoomFactor() const
{
    const double z = PaneWidth() / (VisibleWidth() * m_resolutionFactor);
    return Positive(z) ? z : 0.0;
}

double VxPane::GetVZoomFactor() const
{
    const double z = PaneHeight() / (VisibleHeight() * m_resolutionFactor);
    return Positive(z) ? z : 0.0;
}

void VxPane::SetHZoomFactor(double zoom)
{
    if (!CanZoom() || !Positive(zoom))
        return;
    // Going from zoom 2 to 4 makes k 0.5, which halves the visible width. Scaling also moves the
    // centre, hence the shift back to cx.
    const double k = GetHZoomFactor() / zoom;
    const double cx = (m_visibleRect.left + m_visibleRect.right) * 0.5;
    m_visibleRect.left *= k;
    m_visibleRect.right *= k;
    const double dx = cx - (m_visibleRect.left + m_visibleRect.right) * 0.5;
    m_visibleRect.left += dx;
    m_visibleRect.right += dx;
    RecalcScrollBars();
}

void VxPane::SetVZoomFactor(double zoom)
{
    if (!CanZoom() || !Positive(zoom))
        return;
    const double k = GetVZoomFactor() / zoom;
    const double cy = (m_visibleRect.top + m_visibleRect.bottom) * 0.5;
    m_visibleRect.top *= k;
    m_visibleRect.bottom *= k;
    const double dy = cy - (m_visibleRect.top + m_visibleRect.bottom) * 0.5;
    m_visibleRect.top += dy;
    m_visibleRect.bottom += dy;
    RecalcScrollBars();
}

void VxPane::SetZoomFactor(double zoom)
{
    SetHZoomFactor(zoom);
    SetVZoomFactor(zoom);
}

bool VxPane::CanZoom() const
{
    return Positive(PaneWidth()) && Positive(PaneHeight()) && Positive(VisibleWidth()) &&
           Positive(VisibleHeight()) && Positive(m_resolutionFactor) && HasData();
}

bool VxPane::HasData() const
{
    return Positive(m_dataRect.right - m_dataRect.left) &&
           Positive(m_dataRect.bottom - m_dataRect.top);
}

// Scrolling needs no resolution factor, so it can work while CanZoom still refuses.
bool VxPane::CanScrollH() const
{
    return HasData() && Positive(PaneWidth()) && Positive(VisibleWidth());
}

bool VxPane::CanScrollV() const
{
    return HasData() && Positive(PaneHeight()) && Positive(VisibleHeight());
}

// The range must be set before the value, because ScrollAxis clamps the value to the limits it
// reads back from the bar.
void VxPane::RecalcScrollBars()
{
    if (ControlRef bar = GetHScrollBar()) {
        SetScrollBarViewSize(bar, int32_t(m_paneRect.right - m_paneRect.left));
        // The farthest the view can move from the data's centre, in pixels. For data 200 wide with
        // 50 visible in 100 pixels it is 150 * 100 / 50 * 0.5 = 150, where the view's edge meets
        // the data's edge.
        const int32_t limit =
            CanScrollH() ? SaturatedLimit((m_dataRect.right - m_dataRect.left - VisibleWidth()) *
                                          PaneWidth() / VisibleWidth() * 0.5)
                         : 0;
        SetScrollBarMinimum(bar, -limit);
        SetScrollBarMaximum(bar, limit);
    }
    if (ControlRef bar = GetVScrollBar()) {
        SetScrollBarViewSize(bar, int32_t(m_paneRect.bottom - m_paneRect.top));
        const int32_t limit =
            CanScrollV() ? SaturatedLimit((m_dataRect.bottom - m_dataRect.top - VisibleHeight()) *
                                          PaneHeight() / VisibleHeight() * 0.5)
                         : 0;
        SetScrollBarMinimum(bar, -limit);
        SetScrollBarMaximum(bar, limit);
    }
    // A relative move by 0 leaves the visible rect in place and only brings the bar's value into
    // line.
    UpdateHScrollParameters(0, true, true);
    UpdateVScrollParameters(0, true, true);
}

void VxPane::UpdateHScrollParameters(double position, bool relative, bool updateBar)
{
    // A non-finite position would spread into m_visibleRect and stay there, so it is stopped here.
    if (!CanScrollH() || !std::isfinite(position))
        return;
    ScrollAxis(position, relative, PaneWidth(), m_dataRect.left, m_dataRect.right,
               m_visibleRect.left, m_visibleRect.right, updateBar ? GetHScrollBar() : nullptr);
}

void VxPane::UpdateVScrollParameters(double position, bool relative, bool updateBar)
{
    if (!CanScrollV() || !std::isfinite(position))
        return;
    ScrollAxis(position, relative, PaneHeight(), m_dataRect.top, m_dataRect.bottom,
               m_visibleRect.top, m_visibleRect.bottom, updateBar ? GetVScrollBar() : nullptr);
}

void VxPane::UpdateScrollParameters(VxPoint<double> position, bool relative, bool updateBar)
{
    UpdateHScrollParameters(position.x, relative, updateBar);
    UpdateVScrollParameters(position.y, relative, updateBar);
}

void VxPane::ScrollBarActionProc(ControlRef control, int32_t part)
{
    auto* pane = static_cast<VxPane*>(GetControlPointerProperty(control, kPaneCreator, kPaneTag));
    if (!pane)
        return;
    int32_t delta = 0;
    switch (part) {
    case kControlUpButtonPart:
        delta = -1;
        break;
    case kControlDownButtonPart:
        delta = 1;
        break;
    case kControlPageUpPart:
        delta = -GetScrollBarViewSize(control);
        break;
    case kControlPageDownPart:
        delta = GetScrollBarViewSize(control);
        break;
    case kControlIndicatorPart:
        delta = -1;
        break;
    default:
        break;
    }
    // In 64 bits, a value near the int32_t limit plus a whole page cannot overflow before it is
    // clamped.
    const int64_t wanted = int64_t(GetScrollBarValue(control)) + delta;
    const int64_t value = std::max<int64_t>(std::min<int64_t>(wanted, GetScrollBarMaximum(control)),
                                            GetScrollBarMinimum(control));
    // While the indicator is dragged the bar's value is not written; for the other parts the new
    // position reaches the bar through ScrollAxis.
    const bool writeBack = part != kControlIndicatorPart;
    if (control == pane->GetHScrollBar())
        pane->UpdateHScrollParameters(double(value), false, writeBack);
    else
        pane->UpdateVScrollParameters(double(value), false, writeBack);
    pane->RedrawPane();
}

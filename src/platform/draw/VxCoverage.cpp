/*
 * Decides which pixels a filled or stroked path covers, using Qt's painter without anti-aliasing.
 * VxDrawPath wraps a Qt path. VxFillCoverage passes that path straight to Rasterize, while
 * VxStrokeCoverage first turns it into the outline of its stroke. Rasterize cuts the shape's
 * bounds to the clip area, paints that rectangle into an 8-bit mask and copies the mask into a
 * VxCoverage block whose left and top place it on the device grid.
 */
#include "platform/draw/VxCoverage.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// Defined here so that the header needs no Qt types. Each constructor allocates one, and the
// declared copy operations suppress moves, so m_impl is not left null.
struct VxDrawPath::Impl
{
    QPainterPath path;
};

VxDrawPath::VxDrawPath() : m_impl(std::make_unique<Impl>()) {}

VxDrawPath::VxDrawPath(const VxDrawPath& other) : m_impl(std::make_unique<Impl>(*other.m_impl)) {}

VxDrawPath& VxDrawPath::operator=(const VxDrawPath& other)
{
    if (this != &other)
        *m_impl = *other.m_impl;
    return *this;
}

// Defaulted here rather than in the header, because unique_ptr needs the complete Impl to delete
// it.
VxDrawPath::~VxDrawPath() = default;

void VxDrawPath::MoveTo(double x, double y)
{
    m_impl->path.moveTo(x, y);
}

void VxDrawPath::LineTo(double x, double y)
{
    m_impl->path.lineTo(x, y);
}

void VxDrawPath::CubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y)
{
    m_impl->path.cubicTo(c1x, c1y, c2x, c2y, x, y);
}

void VxDrawPath::AddCircle(double cx, double cy, double r)
{
    // Starting a subpath at the arc's first point matters: arcTo would otherwise draw a line to it
    // from the current position.
    m_impl->path.moveTo(cx + r, cy);
    // Qt's positive angles turn toward -y on the y-down grid; the circle turns toward +y.
    m_impl->path.arcTo(QRectF(cx - r, cy - r, 2 * r, 2 * r), 0.0, -360.0);
    m_impl->path.closeSubpath();
}

void VxDrawPath::AddRect(double x, double y, double width, double height)
{
    m_impl->path.addRect(QRectF(x, y, width, height));
}

void VxDrawPath::CloseSubpath()
{
    m_impl->path.closeSubpath();
}

bool VxDrawPath::IsEmpty() const
{
    return m_impl->path.isEmpty();
}

namespace {

// Bounds inside this limit fit int32_t, so the casts in Rasterize cannot overflow.
constexpr double kMaxCoordinate = 1.0e7;

VxCoverage Rasterize(const QPainterPath& shape, Qt::FillRule rule, int32_t clipWidth,
                     int32_t clipHeight)
{
    VxCoverage coverage;
    if (shape.isEmpty() || clipWidth <= 0 || clipHeight <= 0)
        return coverage;
    QRectF bounds = shape.boundingRect();
    // Infinite or NaN bounds cannot be converted to pixel indices, so such a shape covers nothing.
    if (!std::isfinite(bounds.left()) || !std::isfinite(bounds.right()) ||
        !std::isfinite(bounds.top()) || !std::isfinite(bounds.bottom()))
        return coverage;
    QPainterPath area = shape;
    area.setFillRule(rule);
    if (!(bounds.left() > -kMaxCoordinate && bounds.right() < kMaxCoordinate &&
          bounds.top() > -kMaxCoordinate && bounds.bottom() < kMaxCoordinate)) {
        // Coordinates this far out come from a degenerate matrix; the area is clipped to the
        // drawable pixels before the engine rasterises it.
        QPainterPath clip;
        // The margin of one pixel keeps the edges made by the cut outside the drawable area.
        clip.addRect(QRectF(-1, -1, double(clipWidth) + 2, double(clipHeight) + 2));
        area = area.intersected(clip);
        // The intersection is a new path with its own fill rule, so the rule is set again.
        area.setFillRule(rule);
        bounds = area.boundingRect();
    }
    // Pixels whose centres can lie inside the bounds.
    const int32_t left = std::max<int32_t>(0, static_cast<int32_t>(std::floor(bounds.left())));
    const int32_t top = std::max<int32_t>(0, static_cast<int32_t>(std::floor(bounds.top())));
    const int32_t right =
        std::min<int32_t>(clipWidth, static_cast<int32_t>(std::ceil(bounds.right())) + 1);
    const int32_t bottom =
        std::min<int32_t>(clipHeight, static_cast<int32_t>(std::ceil(bounds.bottom())) + 1);
    // True for a shape wholly outside the clip: bounds from -20 to -10 give left 0 and right -9.
    if (right <= left || bottom <= top)
        return coverage;

    QImage mask(right - left, bottom - top, QImage::Format_Alpha8);
    if (mask.isNull())
        throw std::bad_alloc();
    // QImage does not initialise its pixels, and the painter touches only the covered ones.
    mask.fill(0);
    {
        // The inner scope ends the painter before the mask is read.
        QPainter painter(&mask);
        // Without anti-aliasing a pixel is either painted or left alone, so the mask holds only 0
        // and 255.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 255));
        // Moves device pixel (left, top) to the mask's first pixel.
        painter.translate(-left, -top);
        painter.drawPath(area);
    }

    coverage.left = left;
    coverage.top = top;
    coverage.width = right - left;
    coverage.height = bottom - top;
    coverage.values.resize(static_cast<size_t>(coverage.width) * coverage.height);
    // Copied row by row because QImage pads its rows to a multiple of 4 bytes: a mask 5 pixels
    // wide has rows of 8 bytes, while values is packed tightly.
    for (int32_t y = 0; y < coverage.height; ++y)
        std::memcpy(coverage.values.data() + static_cast<size_t>(y) * coverage.width,
                    mask.constScanLine(y), static_cast<size_t>(coverage.width));
    return coverage;
}

} // namespace

VxCoverage VxFillCoverage(const VxDrawPath& path, bool evenOdd, int32_t clipWidth,
                          int32_t clipHeight)
{
    return Rasterize(path.GetImpl().path, evenOdd ? Qt::OddEvenFill : Qt::WindingFill, clipWidth,
                     clipHeight);
}

// Strokes by building the outline of the pen's trace and filling it. The outline can overlap
// itself where the path crosses or bends sharply, so it is filled by the winding rule; even-odd
// would leave holes there.
VxCoverage VxStrokeCoverage(const VxDrawPath& path, const VxStrokeStyle& style, int32_t clipWidth,
                            int32_t clipHeight)
{
    const double width = style.width > 0.0 ? style.width : 1.0;
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    switch (style.cap) {
    case VxStrokeStyle::Cap::kButt:
        stroker.setCapStyle(Qt::FlatCap);
        break;
    case VxStrokeStyle::Cap::kRound:
        stroker.setCapStyle(Qt::RoundCap);
        break;
    case VxStrokeStyle::Cap::kSquare:
        stroker.setCapStyle(Qt::SquareCap);
        break;
    }
    switch (style.join) {
    case VxStrokeStyle::Join::kMiter:
        // Measures the miter limit as SVG does and falls back to a bevel when a corner exceeds it.
        stroker.setJoinStyle(Qt::SvgMiterJoin);
        break;
    case VxStrokeStyle::Join::kRound:
        stroker.setJoinStyle(Qt::RoundJoin);
        break;
    case VxStrokeStyle::Join::kBevel:
        stroker.setJoinStyle(Qt::BevelJoin);
        break;
    }
    stroker.setMiterLimit(style.miterLimit);
    // Dashes are laid along a flattened copy of the path; flattened finely, they stay on
    // the pixels the solid stroke covers.
    stroker.setCurveThreshold(0.01);
    if (!style.dashes.empty()) {
        // The stroker measures dashes in line widths.
        QList<qreal> pattern;
        double total = 0.0;
        for (double d : style.dashes) {
            // With a width of 2, dashes of 6 and 4 pixels become 3 and 2, and a phase of 3 pixels
            // becomes 1.5 below. A negative length counts as 0.
            pattern.append(std::max(0.0, d) / width);
            total += std::max(0.0, d);
        }
        if (pattern.size() % 2 == 1)
            pattern.append(pattern); // an odd list repeats with dashes and gaps swapped
        // A pattern whose lengths are all 0 would never advance along the path, so the line is
        // drawn solid instead.
        if (total > 0.0) {
            stroker.setDashPattern(pattern);
            stroker.setDashOffset(style.dashPhase / width);
        }
    }
    return Rasterize(stroker.createStroke(path.GetImpl().path), Qt::WindingFill, clipWidth,
                     clipHeight);
}

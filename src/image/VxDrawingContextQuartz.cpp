/*
 * Paints vector shapes, masks and pictures into an 8-bit gray, RGB or CMYK image. A shape is
 * mapped to device pixels, built as a path, turned into a map of coverage values from 0 to 255,
 * and handed to Paint, which blends the current colour by coverage times alpha. ClearRectangle
 * hands its coverage to Erase instead, and DrawImage leaves the pixel work to the picture's
 * TransformTo. Colour and stroke style are state kept between calls: the colour setters act on
 * later painting, and DrawLines changes the style that later outlines use.
 */
#include "image/VxDrawingContextQuartz.h"

#include "foundation/VxException.h"
#include "image/VxImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

unsigned char ToByte(double f)
{
    // Both range checks come before the scaling, so the cast only sees values from 0 to 255.
    // Rounding is to nearest: 0.5 becomes lround(127.5) = 128.
    if (!(f > 0.0))
        return 0; // NaN too
    if (f >= 1.0)
        return 255;
    return static_cast<unsigned char>(std::lround(f * 255.0));
}

double Clamp01(double f)
{
    // The negated test also catches NaN, which std::min(f, 1.0) would hand back unchanged.
    if (!(f > 0.0))
        return 0.0;
    return std::min(f, 1.0);
}

// Pixel-wise maximum of two coverages.
VxCoverage Union(const VxCoverage& a, const VxCoverage& b)
{
    // An empty coverage must not take part in the box below, where its left and top could stretch
    // the result.
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    VxCoverage u;
    u.left = std::min(a.left, b.left);
    u.top = std::min(a.top, b.top);
    // The width needs u.left already set. Spans 2 to 5 and 4 to 9 give left 2 and width 9 - 2 = 7.
    u.width = std::max(a.left + a.width, b.left + b.width) - u.left;
    u.height = std::max(a.top + a.height, b.top + b.height) - u.top;
    u.values.assign(static_cast<size_t>(u.width) * static_cast<size_t>(u.height), 0);
    for (const VxCoverage* c : {&a, &b})
        for (int32_t y = c->top; y < c->top + c->height; ++y)
            for (int32_t x = c->left; x < c->left + c->width; ++x) {
                uint8_t& v = u.values[static_cast<size_t>(y - u.top) * u.width +
                                      static_cast<size_t>(x - u.left)];
                // Taking the maximum instead of painting both coverages in turn means a
                // translucent colour is blended once where they overlap.
                v = std::max(v, c->At(x, y));
            }
    return u;
}

// Bézier arcs of a quarter ellipse: half the circle constant 0.5522847498 times the full
// width and height.
constexpr double kEllipseKappa = 0.2761423749153967;

} // namespace

// Accepts only 8-bit gray, RGB and CMYK images and throws for the rest. The painting code relies
// on this: it treats samples as single bytes, and DeviceColor takes whatever is neither gray nor
// RGB for CMYK.
VxDrawingContextQuartz::VxDrawingContextQuartz(VxImage* image) : m_image(image)
{
    const ImageModel& model = image->GetModel();
    const ImageModel::ColorSpace space = model.GetColorSpace();
    if ((space != ImageModel::kGray && space != ImageModel::kRGB && space != ImageModel::kCMYK) ||
        image->GetBitsPerSample() != 8)
        throw PictureFormatError(VX_LOC, model, image->GetBitsPerSample());
    m_deviceHeight = image->GetHeight();
    m_deviceRect = VxRect<double>(0.0, 0.0, image->GetWidth(), image->GetHeight());
}

VxDrawingContextQuartz::~VxDrawingContextQuartz() = default;

VxDrawingContext* VxDrawingContextQuartz::CreateDrawingContextForImage(VxImage* image,
                                                                       const VxMatrix3x3& m)
{
    // The caller receives the object made by new and has to delete it. The constructor's exception
    // for an unsupported image passes through to the caller.
    auto* context = new VxDrawingContextQuartz(image);
    VxMatrix3x3 inverse = m;
    inverse.Inverse();
    context->SetData2DeviceContextMatrix(inverse);
    return context;
}

void VxDrawingContextQuartz::DrawFileFromReader(ImageFileReader*, const VxMatrix3x3&) {}

void VxDrawingContextQuartz::SetGrayColor(double gray, double alpha)
{
    m_colorKind = ColorKind::kGray;
    // Components are narrowed to float before clamping, so the stored colour has float precision
    // at most. The colour stays in the space it was given in until DeviceColor converts it for
    // painting.
    m_color = {Clamp01(static_cast<float>(gray)), 0.0, 0.0, 0.0};
    m_alpha = Clamp01(static_cast<float>(alpha));
}

void VxDrawingContextQuartz::SetRGBAColor(double red, double green, double blue, double alpha)
{
    m_colorKind = ColorKind::kRGB;
    m_color = {Clamp01(static_cast<float>(red)), Clamp01(static_cast<float>(green)),
               Clamp01(static_cast<float>(blue)), 0.0};
    m_alpha = Clamp01(static_cast<float>(alpha));
}

void VxDrawingContextQuartz::SetCMYKAColor(double cyan, double magenta, double yellow, double black,
                                           double alpha)
{
    m_colorKind = ColorKind::kCMYK;
    m_color = {Clamp01(static_cast<float>(cyan)), Clamp01(static_cast<float>(magenta)),
               Clamp01(static_cast<float>(yellow)), Clamp01(static_cast<float>(black))};
    m_alpha = Clamp01(static_cast<float>(alpha));
}

// Turns the current colour into bytes in the image's colour space, going through RGB when the
// spaces differ. A gray colour on a gray image and a CMYK colour on a CMYK image bypass RGB, which
// for CMYK keeps the caller's own split between black and the other inks. Slots the image's space
// does not use stay 0.
std::array<unsigned char, 4> VxDrawingContextQuartz::DeviceColor() const
{
    // The device conversions between the spaces: no profiles, as a bitmap context in a
    // device space does.
    double r = 0.0, g = 0.0, b = 0.0;
    switch (m_colorKind) {
    case ColorKind::kGray:
        r = g = b = m_color[0];
        break;
    case ColorKind::kRGB:
        r = m_color[0];
        g = m_color[1];
        b = m_color[2];
        break;
    case ColorKind::kCMYK:
        // Each ink and the black darken independently: cyan 0.5 with black 0.5 leaves red at 0.5 ×
        // 0.5 = 0.25.
        r = (1.0 - m_color[0]) * (1.0 - m_color[3]);
        g = (1.0 - m_color[1]) * (1.0 - m_color[3]);
        b = (1.0 - m_color[2]) * (1.0 - m_color[3]);
        break;
    }
    std::array<unsigned char, 4> out{0, 0, 0, 0};
    switch (m_image->GetModel().GetColorSpace()) {
    case ImageModel::kGray:
        // The weights add up to 1, so white stays white. Pure red gives 0.299, which is byte 76.
        out[0] = ToByte(m_colorKind == ColorKind::kGray ? m_color[0]
                                                        : 0.299 * r + 0.587 * g + 0.114 * b);
        break;
    case ImageModel::kRGB:
        out[0] = ToByte(r);
        out[1] = ToByte(g);
        out[2] = ToByte(b);
        break;
    default: // CMYK
        if (m_colorKind == ColorKind::kCMYK) {
            for (int i = 0; i < 4; ++i)
                out[static_cast<size_t>(i)] = ToByte(m_color[static_cast<size_t>(i)]);
        } else {
            // Black takes the part common to all three inks, and the rest is rescaled to what
            // black leaves over. RGB 0.2, 0.4, 0.5 gives k = 0.5, cyan 0.3 / 0.5 = 0.6, magenta
            // 0.2 and yellow 0.
            const double k = 1.0 - std::max({r, g, b});
            out[3] = ToByte(k);
            // For pure black the divisor 1 - k would be 0; the three inks then keep their initial
            // 0.
            if (k < 1.0) {
                out[0] = ToByte((1.0 - r - k) / (1.0 - k));
                out[1] = ToByte((1.0 - g - k) / (1.0 - k));
                out[2] = ToByte((1.0 - b - k) / (1.0 - k));
            }
        }
        break;
    }
    return out;
}

// Blends the current colour over the image, pixel by pixel, with one formula for each way the
// image stores its extra byte. The coverage must lie inside the image, because rows and pixels are
// addressed without a bounds check.
void VxDrawingContextQuartz::Paint(const VxCoverage& coverage)
{
    if (coverage.IsEmpty())
        return;
    const ImageModel& model = m_image->GetModel();
    const int ps = m_image->GetSamplesPerPixel();
    const int ap = model.GetAlphaPosInt();
    const int kind = model.GetAlphaType() & 6; // 0 none, 2 straight, 4 premultiplied, 6 ignored
    // With the extra byte first, colour begins at sample 1; with it last or absent, at sample 0.
    // Four samples with the extra byte at position 0 give colorStart 1 and colors 3.
    const int colorStart = (ap == 0) ? 1 : 0;
    const int colors = ps - (ap != -1 ? 1 : 0);
    const std::array<unsigned char, 4> color = DeviceColor();
    const unsigned alpha = ToByte(m_alpha);

    for (int32_t y = coverage.top; y < coverage.top + coverage.height; ++y) {
        unsigned char* row = m_image->GetRow(y);
        for (int32_t x = coverage.left; x < coverage.left + coverage.width; ++x) {
            // Adding 127 before dividing by 255 rounds to nearest. Alpha 128 under coverage 128
            // gives 16511 / 255 = 64, and full coverage gives exactly alpha.
            const unsigned a = (alpha * coverage.At(x, y) + 127) / 255;
            if (a == 0)
                continue;
            const unsigned ia = 255 - a;
            unsigned char* p = row + static_cast<ptrdiff_t>(x) * ps;
            unsigned char* c = p + colorStart;
            // Stored samples already contain their alpha, so the new colour is weighted by a and
            // added to the old sample scaled by ia. Colour and alpha use the same weights and
            // rounding, so a sample that was not above its alpha before is not above it
            // afterwards.
            if (kind == 4) {
                for (int k = 0; k < colors; ++k)
                    c[k] =
                        static_cast<unsigned char>((color[size_t(k)] * a + c[k] * ia + 127) / 255);
                p[ap] = static_cast<unsigned char>((255 * a + p[ap] * ia + 127) / 255);
            } else if (kind == 2) {
                // The old alpha is needed for every colour sample, so it is read first and p[ap]
                // is written last.
                const unsigned dA = p[ap];
                // Since a is at least 1 here, outA is at least 1 too, and the division below
                // cannot be by zero.
                const unsigned outA = (255 * a + dA * ia + 127) / 255;
                for (int k = 0; k < colors; ++k) {
                    // Straight samples are weighted by their alphas, then divided by the resulting
                    // alpha. Colour 200 with a = 100 over sample 50 with alpha 100 gives outA 161
                    // and num 5875000, and so the new sample 143. Over alpha 0 the old sample
                    // drops out and the colour is stored as it is. The sum stays within 255 cubed,
                    // which fits in 32 bits.
                    const unsigned num = color[size_t(k)] * a * 255 + c[k] * dA * ia;
                    c[k] = static_cast<unsigned char>((num + outA * 255 / 2) / (outA * 255));
                }
                p[ap] = static_cast<unsigned char>(outA);
            } else {
                // Without an alpha in use the pixel counts as opaque. If there is an ignored extra
                // byte, it lies outside the colour samples and keeps its value.
                for (int k = 0; k < colors; ++k)
                    c[k] =
                        static_cast<unsigned char>((color[size_t(k)] * a + c[k] * ia + 127) / 255);
            }
        }
    }
}

// Scales every sample towards 0 by the coverage, the extra byte included; the current colour and
// alpha play no part. Full coverage leaves the same zero bytes as Clear, and coverage 0 leaves the
// pixel unchanged. As in Paint, the coverage must lie inside the image.
void VxDrawingContextQuartz::Erase(const VxCoverage& coverage)
{
    if (coverage.IsEmpty())
        return;
    const int ps = m_image->GetSamplesPerPixel();
    for (int32_t y = coverage.top; y < coverage.top + coverage.height; ++y) {
        unsigned char* row = m_image->GetRow(y);
        for (int32_t x = coverage.left; x < coverage.left + coverage.width; ++x) {
            const unsigned keep = 255 - coverage.At(x, y);
            unsigned char* p = row + static_cast<ptrdiff_t>(x) * ps;
            for (int k = 0; k < ps; ++k)
                p[k] = static_cast<unsigned char>((p[k] * keep + 127) / 255);
        }
    }
}

void VxDrawingContextQuartz::Fill(const VxDrawPath& path)
{
    Paint(VxFillCoverage(path, false, m_image->GetWidth(), m_image->GetHeight()));
}

void VxDrawingContextQuartz::Stroke(const VxDrawPath& path, const VxStrokeStyle& style)
{
    Paint(VxStrokeCoverage(path, style, m_image->GetWidth(), m_image->GetHeight()));
}

VxDrawPath VxDrawingContextQuartz::RectPath(const VxRect<double>& r)
{
    // The mapped corners are not put in order, so a matrix that flips y makes the height passed to
    // AddRect negative.
    const VxRect<double> d = Data2DeviceContext(r);
    VxDrawPath path;
    path.AddRect(d.left, d.top, d.right - d.left, d.bottom - d.top);
    return path;
}

VxDrawPath VxDrawingContextQuartz::CirclePath(const VxPoint<double>& centre, double radius)
{
    // A mirroring matrix gives a negative scale, and fabs keeps the radius positive. Only the x
    // scale counts, so the shape stays a circle even where x and y scale differently.
    const double r = std::fabs(Data2DeviceContextScaleX(radius));
    const VxPoint<double> c = Data2DeviceContext(centre);
    VxDrawPath path;
    path.AddCircle(c.x, c.y, r);
    return path;
}

VxDrawPath VxDrawingContextQuartz::EllipsePath(const VxRect<double>& r)
{
    const VxRect<double> d = Data2DeviceContext(r);
    const double w = d.right - d.left;
    const double h = d.bottom - d.top;
    const double cx = d.left + w * 0.5;
    const double cy = d.top + h * 0.5;
    // These offsets take the sign of w and h, so the curves stay consistent when the mapped
    // corners are in reverse order. A width of 100 gives kx of about 27.6 against a half width of
    // 50.
    const double kx = w * kEllipseKappa;
    const double ky = h * kEllipseKappa;
    VxDrawPath path;
    // Four quarter arcs run from the middle of the top edge through the right, bottom and left
    // ones, each starting where the last ended. The final arc returns to the start before the
    // subpath is closed.
    path.MoveTo(cx, d.top);
    path.CubicTo(cx + kx, d.top, d.right, cy - ky, d.right, cy);
    path.CubicTo(d.right, cy + ky, cx + kx, d.bottom, cx, d.bottom);
    path.CubicTo(cx - kx, d.bottom, d.left, cy + ky, d.left, cy);
    path.CubicTo(d.left, cy - ky, cx - kx, d.top, cx, d.top);
    path.CloseSubpath();
    return path;
}

void VxDrawingContextQuartz::DrawRectangle(const VxRect<double>& r, double)
{
    Stroke(RectPath(r), m_style);
}

void VxDrawingContextQuartz::DrawFilledRectangle(const VxRect<double>& r)
{
    Fill(RectPath(r));
}

void VxDrawingContextQuartz::Clear()
{
    // Only the pixel bytes of a row are cleared, and each row is found through GetRow, so nothing
    // is assumed about the distance between rows.
    const int64_t bytes = int64_t(m_image->GetWidth()) * m_image->GetSamplesPerPixel();
    for (int32_t y = 0; y < m_image->GetHeight(); ++y)
        std::memset(m_image->GetRow(y), 0, static_cast<size_t>(bytes));
}

void VxDrawingContextQuartz::ClearRectangle(const VxRect<double>& r)
{
    Erase(VxFillCoverage(RectPath(r), false, m_image->GetWidth(), m_image->GetHeight()));
}

void VxDrawingContextQuartz::DrawCircle(const VxPoint<double>& centre, double radius)
{
    Stroke(CirclePath(centre, radius), m_style);
}

void VxDrawingContextQuartz::DrawFilledCircle(const VxPoint<double>& centre, double radius)
{
    Fill(CirclePath(centre, radius));
}

void VxDrawingContextQuartz::DrawDashedCircle(const VxPoint<double>& centre, double radius,
                                              double phase, const float* lengths, int count)
{
    // The dashes go into a copy, so later outlines drawn with m_style are not dashed by this call.
    // Phase and lengths are used as given, without the data-to-device scale that the radius gets.
    VxStrokeStyle style = m_style;
    style.dashPhase = static_cast<float>(phase);
    style.dashes.clear();
    // A null lengths leaves the dash list empty, whatever count says.
    for (int i = 0; lengths != nullptr && i < count; ++i)
        style.dashes.push_back(lengths[i]);
    Stroke(CirclePath(centre, radius), style);
}

void VxDrawingContextQuartz::DrawEllipseInRect(const VxRect<double>& r, double, double, double)
{
    Stroke(EllipsePath(r), m_style);
}

void VxDrawingContextQuartz::DrawFilledEllipseInRect(const VxRect<double>& r)
{
    Fill(EllipsePath(r));
}

void VxDrawingContextQuartz::DrawLines(const std::vector<VxPoint<double>>& points, double width,
                                       bool closed)
{
    // The path is built in device coordinates, so the width has to be scaled to match. Width, join
    // and cap stay in m_style after the call, even when the list of points is empty, and later
    // outlines are stroked with them.
    m_style.width = Data2DeviceContextScaleX(width);
    m_style.join = VxStrokeStyle::Join::kRound;
    m_style.cap = VxStrokeStyle::Cap::kRound;
    if (points.empty())
        return;
    VxDrawPath path;
    const VxPoint<double> first = Data2DeviceContext(points.front());
    path.MoveTo(first.x, first.y);
    for (size_t i = 1; i < points.size(); ++i) {
        const VxPoint<double> p = Data2DeviceContext(points[i]);
        path.LineTo(p.x, p.y);
    }
    const int32_t w = m_image->GetWidth();
    const int32_t h = m_image->GetHeight();
    if (closed) {
        path.CloseSubpath();
        // The stroke runs along the edge of the fill and overlaps it, so both are merged and
        // painted in one pass; two passes would show a darker or denser band with a translucent
        // colour.
        Paint(Union(VxFillCoverage(path, false, w, h), VxStrokeCoverage(path, m_style, w, h)));
    } else {
        Paint(VxStrokeCoverage(path, m_style, w, h));
    }
}

void VxDrawingContextQuartz::DrawLine(const VxPoint<double>& from, const VxPoint<double>& to,
                                      double width)
{
    // A closed path from one point to the other and back has no caps: at its two ends the
    // path turns back on itself, and the join decides the shape there. A round join gives a
    // round end; a miter exceeds any limit at a half turn and falls back to a bevel, which
    // ends the line flat at the point.
    VxStrokeStyle style = m_style;
    style.width = Data2DeviceContextScaleX(width);
    // The join left in m_style picks the cap, so after DrawLines, which sets a round join, single
    // lines get round ends.
    style.cap = (m_style.join == VxStrokeStyle::Join::kRound) ? VxStrokeStyle::Cap::kRound
                                                              : VxStrokeStyle::Cap::kButt;
    const VxPoint<double> a = Data2DeviceContext(from);
    const VxPoint<double> b = Data2DeviceContext(to);
    VxDrawPath path;
    path.MoveTo(a.x, a.y);
    path.LineTo(b.x, b.y);
    Stroke(path, style);
}

void VxDrawingContextQuartz::DrawSquareAtPoint(const VxPoint<double>& centre, double size)
{
    // The size is in device pixels. Converting it to data units cancels the scaling done later by
    // DrawRectangle, so the square keeps its size at any zoom: with scale 2, size 3 becomes 1.5
    // and is drawn 3 pixels to each side of the centre, 6 across.
    const double s = DeviceContext2DataScaleX(size);
    DrawRectangle(VxRect<double>(centre.x - s, centre.y - s, centre.x + s, centre.y + s), 0.0);
}

void VxDrawingContextQuartz::DrawCrossAtPoint(const VxPoint<double>& centre, double size)
{
    // As in DrawSquareAtPoint, size is a device length, here the reach of each arm from the
    // centre. The two lines are painted one after the other, so a translucent colour is blended
    // twice where they cross.
    const double s = DeviceContext2DataScaleX(size);
    DrawLine(VxPoint<double>(centre.x, centre.y - s), VxPoint<double>(centre.x, centre.y + s), 2.0);
    DrawLine(VxPoint<double>(centre.x - s, centre.y), VxPoint<double>(centre.x + s, centre.y), 2.0);
}

// Paints the current colour through a mask whose samples are inverted coverage: 0 paints fully and
// 255 leaves the pixel alone. Columns are addressed one byte apart, so the mask must have a single
// 8-bit sample per pixel.
void VxDrawingContextQuartz::DrawMask(VxImage* mask, const VxPoint<long>& at)
{
    const int64_t w = m_image->GetWidth();
    const int64_t h = m_image->GetHeight();
    // The mask is clipped to the image in 64 bits, so adding its size to the position does not
    // overflow 32 bits. A mask 10 wide at x = -3 covers columns 0 to 7, end excluded, and is read
    // from its column 3.
    const int64_t left = std::max<int64_t>(0, at.x);
    const int64_t top = std::max<int64_t>(0, at.y);
    const int64_t right = std::min<int64_t>(w, int64_t(at.x) + mask->GetWidth());
    const int64_t bottom = std::min<int64_t>(h, int64_t(at.y) + mask->GetHeight());
    // Without this exit a mask entirely off the image would give a negative width or height, which
    // becomes a huge size in the resize below.
    if (right <= left || bottom <= top)
        return;
    VxCoverage coverage;
    coverage.left = static_cast<int32_t>(left);
    coverage.top = static_cast<int32_t>(top);
    coverage.width = static_cast<int32_t>(right - left);
    coverage.height = static_cast<int32_t>(bottom - top);
    coverage.values.resize(static_cast<size_t>(coverage.width) * coverage.height);
    for (int64_t y = top; y < bottom; ++y) {
        const unsigned char* samples = mask->GetRow(static_cast<int32_t>(y - at.y)) + (left - at.x);
        uint8_t* out = coverage.values.data() + (y - top) * coverage.width;
        for (int64_t x = 0; x < coverage.width; ++x)
            out[x] = static_cast<uint8_t>(255 - samples[x]);
    }
    Paint(coverage);
}

void VxDrawingContextQuartz::DrawImage(VxImage* image, const VxMatrix3x3& m, const VxRect<double>&,
                                       const VxRect<double>& destination, tstring, int)
{
    // The width and height are divisors in the placement scale below, so an empty picture has to
    // stop here.
    if (image == nullptr || image->GetWidth() <= 0 || image->GetHeight() <= 0)
        return;
    VxMatrix3x3 t = m_data2Device;
    t.MultBy(m, true);
    // The destination rectangle is mapped by m combined with the data-to-device matrix. Only the
    // position and size of the result are used from here on.
    VxRect<double> d = destination;
    t.Apply(d);
    VxMatrix3x3 place;
    place.Translate(d.left, d.top, true);
    // The picture's full width and height are stretched over the rectangle: 100 pixels across a
    // rectangle 50 wide scale by 0.5. The current colour and alpha are not used for pictures.
    place.Scale((d.right - d.left) / image->GetWidth(), (d.bottom - d.top) / image->GetHeight(),
                true);
    // Only the rectangle is drawn: the renderer's frame of replicated edge pixels around the
    // picture would otherwise paint outside it for pictures without alpha.
    const VxRect<long> area(
        static_cast<long>(std::floor(std::max(d.left, -1.0))),
        static_cast<long>(std::floor(std::max(d.top, -1.0))),
        static_cast<long>(std::ceil(std::min(d.right, m_deviceRect.right + 1))),
        static_cast<long>(std::ceil(std::min(d.bottom, m_deviceRect.bottom + 1))));
    // The area is the rectangle rounded outwards, cut at most one pixel beyond the image's edges,
    // so a rectangle reaching far past them does not enlarge the work. A span from -40.5 to 20.3
    // becomes -1 to 21.
    image->TransformTo(m_image, place, area, -1, false, false);
}

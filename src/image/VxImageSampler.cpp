// The row samplers of the renderer: nearest-pixel and bilinear sampling of one row segment
// through the inverse of the render matrix. Positions advance in fixed point (8 fractional
// bits) and are recomputed exactly every 64 pixels; a row whose fixed-point entries are too
// coarse is sampled in double precision instead.

#include "image/VxImage.h"
#include "image/VxImageRendering.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Fixed-point steps add integers, so a restart there gives the same position as stepping on. In
// double precision it discards the rounding error gathered over the previous steps.
constexpr int kResyncInterval = 64;
constexpr double kMaxFixedError = 0.2;

// Rounded half away from zero, saturating far beyond any image coordinate.
int64_t RoundHalfAway64(double v)
{
    // Clamping lets NaN through and converting it to an integer is undefined, so it is handled
    // first.
    if (std::isnan(v))
        return 0;
    // The limit lies below 2^52, where a double can still hold halves, so adding 0.5 below stays
    // exact enough to round by.
    const double limit = 4.0e15;
    v = std::clamp(v, -limit, limit);
    return static_cast<int64_t>(std::trunc(v >= 0.0 ? v + 0.5 : v - 0.5));
}

int64_t Floor64(double v)
{
    if (std::isnan(v))
        return 0;
    const double limit = 4.0e15;
    // Floor rather than a plain cast, which would round toward zero: -0.25 must give pixel -1, not
    // 0.
    return static_cast<int64_t>(std::floor(std::clamp(v, -limit, limit)));
}

// Reads stay inside the padded area: a neighbour beyond the last border column or row is
// taken from that column or row.
class PaddedSource
{
public:
    explicit PaddedSource(const VxImage& image)
        : m_image(image),
          m_minX(-int64_t(image.GetBorder())),
          m_minY(-int64_t(image.GetBorder())),
          m_maxX(int64_t(image.GetWidth()) + image.GetBorder() - 1),
          m_maxY(int64_t(image.GetHeight()) + image.GetBorder() - 1)
    {}

    const unsigned char* At(int64_t col, int64_t row) const
    {
        // Clamped in 64 bits before narrowing, so a far-off position cannot wrap into a
        // valid-looking column. With width 10 and border 4, column 14 reads column 13.
        col = std::clamp(col, m_minX, m_maxX);
        row = std::clamp(row, m_minY, m_maxY);
        return m_image.GetPixel(static_cast<int32_t>(col), static_cast<int32_t>(row));
    }

private:
    // Held by reference, so the image must outlive this object.
    const VxImage& m_image;
    int64_t m_minX, m_minY, m_maxX, m_maxY;
};

// Whether the fixed-point inverse strays more than 0.2 pixel at either end of the row.
bool RowNeedsDoubles(const VxImage::RenderingData& d)
{
    // For an affine inverse the error changes linearly along the row, so its largest size is at
    // one of the two ends and the pixels between need no test.
    for (int x : {d.firstX, d.lastX}) {
        double ex = x;
        double ey = d.y;
        d.errorMatrix.Apply(ex, ey);
        // Written as negated comparisons so that a NaN error also selects double precision.
        if (!(std::fabs(ex) <= kMaxFixedError) || !(std::fabs(ey) <= kMaxFixedError))
            return true;
    }
    return false;
}

struct FixedEntries
{
    // Entries are in 1/256 units and are widened to 64 bits so that products with coordinates have
    // room.
    int64_t f[3][3];
    explicit FixedEntries(const VxMatrix3x3FP& m)
    {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                f[i][j] = m.GetFixed(i, j);
    }
    // For an affine inverse this is the source column in 1/256 pixel: 640 means 2.5. In a
    // projective inverse it is only the numerator.
    int64_t X(int64_t x, int64_t y) const { return f[0][0] * x + f[0][1] * y + f[0][2]; }
    int64_t Y(int64_t x, int64_t y) const { return f[1][0] * x + f[1][1] * y + f[1][2]; }
    // The projective position (X / W) × 256, in 1/256 pixel.
    void Projective(int64_t x, int64_t y, int64_t& px, int64_t& py) const
    {
        // X and W carry the same scale, so it cancels in the quotient: 1280 / 512 = 2.5 pixels, or
        // 640 after the multiplication. A zero W gives infinity or NaN, which RoundHalfAway64
        // turns into a bounded number.
        const double w = static_cast<double>(f[2][0] * x + f[2][1] * y + f[2][2]);
        px = RoundHalfAway64(static_cast<double>(X(x, y)) / w * 256.0);
        py = RoundHalfAway64(static_cast<double>(Y(x, y)) / w * 256.0);
    }
};

void SetNeighbours(VxImage::RenderingData& d, const PaddedSource& src, int64_t col, int64_t row)
{
    // Each neighbour is clamped by itself, so at the last border column the right neighbours are
    // the same pixels as the left ones.
    d.sourcePixel = src.At(col, row);
    d.topRight = src.At(col + 1, row);
    d.bottomLeft = src.At(col, row + 1);
    d.bottomRight = src.At(col + 1, row + 1);
}

// Bilinear interpolation in double precision (the fallback rows), truncating toward zero.
void InterpolatePixelsDouble(const VxImage::RenderingData& d, unsigned char* out)
{
    const double fx = d.fractionX;
    const double fy = d.fractionY;
    auto lerp = [fx, fy](double tl, double tr, double bl, double br) {
        return (tl * (1.0 - fx) + tr * fx) * (1.0 - fy) + (bl * (1.0 - fx) + br * fx) * fy;
    };
    auto toByte = [](double v) {
        return static_cast<unsigned char>(std::clamp(std::trunc(v), 0.0, 255.0));
    };
    const unsigned char* tl = d.sourcePixel;
    const unsigned char* tr = d.topRight;
    const unsigned char* bl = d.bottomLeft;
    const unsigned char* br = d.bottomRight;
    const int kind = d.model.GetAlphaType() & 6;
    const int ap = d.alphaPos;
    // Without an alpha byte, or with masked types 0 and 6, every byte is interpolated alike,
    // including any extra one.
    if (ap < 0 || kind == 0 || kind == 6) {
        for (int b = 0; b < d.pixelBytes; ++b)
            out[b] = toByte(lerp(tl[b], tr[b], bl[b], br[b]));
        return;
    }
    const double A = lerp(tl[ap], tr[ap], bl[ap], br[ap]);
    out[ap] = toByte(A);
    for (int b = 0; b < d.pixelBytes; ++b) {
        if (b == ap)
            continue;
        // A fully transparent result has no defined colour; writing 0 also avoids the division by
        // zero below.
        if (A == 0.0) {
            out[b] = 0;
        } else if (kind == 2) {
            // Colours are weighted by their alpha. Halfway between 200 at alpha 255 and 0 at alpha
            // 0 this gives 25500 / 127.5 = 200, where a plain average would darken to 100.
            out[b] = toByte(lerp(double(tl[b]) * tl[ap], double(tr[b]) * tr[ap],
                                 double(bl[b]) * bl[ap], double(br[b]) * br[ap]) /
                            A);
        } else {
            // Premultiplied samples can be averaged directly; dividing by the alpha then gives
            // straight colour, the form TransformToInner announces to the colour transform.
            out[b] = toByte(lerp(tl[b], tr[b], bl[b], br[b]) / (A / 255.0));
        }
    }
}

} // namespace

void VxImage::InterpolatePixelsfp(RenderingData& d, unsigned char* out)
{
    const int64_t wx1 = d.fixedFractionX;
    // Each pair of weights adds up to 256, so a full product is scaled by 65536 and is shifted
    // down by 16. A fraction of 64 between 100 and 200 gives (100 * 192 + 200 * 64) / 256 = 125.
    const int64_t wx0 = 256 - wx1;
    const int64_t wy1 = d.fixedFractionY;
    const int64_t wy0 = 256 - wy1;
    const unsigned char* tl = d.sourcePixel;
    const unsigned char* tr = d.topRight;
    const unsigned char* bl = d.bottomLeft;
    const unsigned char* br = d.bottomRight;
    auto plain = [&](int b) {
        return ((tl[b] * wx0 + tr[b] * wx1) * wy0 + (bl[b] * wx0 + br[b] * wx1) * wy1) >> 16;
    };
    const int kind = d.model.GetAlphaType() & 6;
    const int ap = d.alphaPos;
    if (ap < 0 || kind == 0 || kind == 6) {
        for (int b = 0; b < d.pixelBytes; ++b)
            out[b] = static_cast<unsigned char>(plain(b));
        return;
    }
    const int64_t A = plain(ap);
    // A reciprocal in 16-bit fixed point, so each colour needs a multiplication instead of a
    // division. Using A + 1 keeps it defined for alpha 0 and makes it exactly 256 for alpha 255.
    const int64_t k = 65536 / (A + 1);
    out[ap] = static_cast<unsigned char>(A);
    for (int b = 0; b < d.pixelBytes; ++b) {
        if (b == ap)
            continue;
        int64_t v;
        if (kind == 2) {
            // The sum of colour times alpha, scaled back to 16 bits in two steps. Multiplying by k
            // and shifting by 16 divides by A + 1 and rounds down: an even 200 at alpha 255 gives
            // 51000 * 256 >> 16 = 199.
            const int64_t s = ((((tl[b] * tl[ap] * wx0 + tr[b] * tr[ap] * wx1) >> 8) * wy0 +
                                ((bl[b] * bl[ap] * wx0 + br[b] * br[ap] * wx1) >> 8) * wy1) >>
                               8);
            v = (s * k) >> 16;
        } else {
            // The samples already contain their alpha, so the sum is an 8-bit value and the shift
            // is 8: colour 100 at alpha 127 gives k = 512 and 100 * 512 >> 8 = 200.
            const int64_t s = ((((tl[b] * wx0 + tr[b] * wx1) >> 8) * wy0 +
                                ((bl[b] * wx0 + br[b] * wx1) >> 8) * wy1) >>
                               8);
            v = (s * k) >> 8;
        }
        // Colours above their alpha (not valid premultiplied data) saturate.
        out[b] = static_cast<unsigned char>(std::min<int64_t>(v, 255));
    }
}

void VxImage::Transform1LineNearestPix(unsigned char* line, VxMatrix3x3FP&, VxMatrix3x3FP& inverse,
                                       RenderingData& d)
{
    const PaddedSource src(*this);
    const FixedEntries f(inverse);
    const int ps = d.pixelBytes;
    int mode = d.mode;
    // Only the local mode changes, so the choice is made afresh for each row and d.mode keeps the
    // value the renderer set.
    if (mode == 3 && RowNeedsDoubles(d))
        mode = 1;
    const int64_t y = d.y;
    int64_t col = 0, row = 0;
    int64_t accX = 0, accY = 0;
    double dAccX = 0.0, dAccY = 0.0;
    int count = 0;
    for (d.x = d.firstX; d.x <= d.lastX; ++d.x, ++count) {
        const int64_t x = d.x;
        if (mode == 2) {
            int64_t px, py;
            f.Projective(x, y, px, py);
            // Adding half a pixel and shifting rounds to the nearest column, with halves going up:
            // 640 (2.5) gives 3 and -640 (-2.5) gives -2.
            col = (px + 128) >> 8;
            row = (py + 128) >> 8;
        } else if (mode == 3) {
            if (count % kResyncInterval == 0) {
                accX = f.X(x, y);
                accY = f.Y(x, y);
                col = (accX + 128) >> 8;
                row = (accY + 128) >> 8;
            } else {
                // Rounded afresh at every step: keeping the column while the position
                // is exactly half a pixel away would repeat a column and skip the next
                // one at half-pixel offsets.
                accX += f.f[0][0];
                accY += f.f[1][0];
                col = (accX + 128) >> 8;
                row = (accY + 128) >> 8;
            }
        } else {
            if (count % kResyncInterval == 0) {
                double sx = static_cast<double>(x);
                double sy = static_cast<double>(y);
                inverse.Apply(sx, sy);
                dAccX = sx;
                dAccY = sy;
                col = Floor64(sx + 0.5);
                row = Floor64(sy + 0.5);
            } else {
                // A constant step is valid here because this branch is only entered from mode 3,
                // whose inverse is affine.
                dAccX += inverse.Get(0, 0);
                dAccY += inverse.Get(1, 0);
                col = Floor64(dAccX + 0.5);
                row = Floor64(dAccY + 0.5);
            }
        }
        d.sourcePixel = src.At(col, row);
        // Pixels are packed from the start of line, whole and with their alpha, so line needs room
        // for lastX - firstX + 1 of them.
        std::memcpy(line + static_cast<ptrdiff_t>(count) * ps, d.sourcePixel, size_t(ps));
    }
}

void VxImage::Transform1LineLinearInterpolate(unsigned char* line, VxMatrix3x3FP&,
                                              VxMatrix3x3FP& inverse, RenderingData& d)
{
    const PaddedSource src(*this);
    const FixedEntries f(inverse);
    const int ps = d.pixelBytes;
    int mode = d.mode;
    if (mode == 3 && RowNeedsDoubles(d))
        mode = 1;
    const int64_t y = d.y;
    int64_t col = 0, row = 0;
    int64_t fx = 0, fy = 0;
    int count = 0;
    for (d.x = d.firstX; d.x <= d.lastX; ++d.x, ++count) {
        const int64_t x = d.x;
        unsigned char* out = line + static_cast<ptrdiff_t>(count) * ps;
        if (mode == 1) {
            if (count % kResyncInterval == 0) {
                double sx = static_cast<double>(x);
                double sy = static_cast<double>(y);
                inverse.Apply(sx, sy);
                // Floor gives the left and upper neighbour, which leaves both fractions at 0 or
                // above for negative positions too.
                col = Floor64(sx);
                row = Floor64(sy);
                d.fractionX = sx - static_cast<double>(col);
                d.fractionY = sy - static_cast<double>(row);
            } else {
                d.fractionX += inverse.Get(0, 0);
                d.fractionY += inverse.Get(1, 0);
                // Whole pixels move from the fraction to the column: 2.2 adds 2 and leaves 0.2,
                // while -0.3 subtracts 1 and leaves 0.7. Exactly 1.0 may stay, as it puts the full
                // weight on the right neighbour.
                if (d.fractionX > 1.0 || d.fractionX < 0.0) {
                    const double whole = std::floor(d.fractionX);
                    col += Floor64(whole);
                    d.fractionX -= whole;
                }
                if (d.fractionY > 1.0 || d.fractionY < 0.0) {
                    const double whole = std::floor(d.fractionY);
                    row += Floor64(whole);
                    d.fractionY -= whole;
                }
            }
            SetNeighbours(d, src, col, row);
            InterpolatePixelsDouble(d, out);
            continue;
        }
        bool exact = (mode == 2) || (count % kResyncInterval == 0);
        if (exact) {
            int64_t px, py;
            if (mode == 2) {
                f.Projective(x, y, px, py);
            } else {
                px = f.X(x, y);
                py = f.Y(x, y);
            }
            // The shift and the mask split a negative position consistently: -64 (-0.25) becomes
            // column -1 with fraction 192, which is -1 + 0.75.
            col = px >> 8;
            fx = px & 255;
            row = py >> 8;
            fy = py & 255;
        } else {
            fx += f.f[0][0];
            fy += f.f[1][0];
            // The column must be advanced before the mask drops the whole part: 300 adds one
            // column and leaves 44. A fraction of 256 may stay, since it gives the left neighbour
            // weight 0 and the right one 256.
            if (fx > 256 || fx < 0) {
                col += fx >> 8;
                fx &= 255;
            }
            if (fy > 256 || fy < 0) {
                row += fy >> 8;
                fy &= 255;
            }
        }
        d.fixedFractionX = static_cast<int>(fx);
        d.fixedFractionY = static_cast<int>(fy);
        SetNeighbours(d, src, col, row);
        InterpolatePixelsfp(d, out);
    }
}

/*
 * Finds the bounding boxes of masks, dilates and erodes them, and marks their boundaries. A box
 * comes from a scan of the pixels or, when the caller passes an integral image, from block sums,
 * which also drive the rectangle morphology. The boxes and boundary count inner rows and columns
 * from 0, while morphRect and dilate work in origin coordinates and may look into the border, so
 * border pixels can affect their results.
 */
#include "image/BinaryVxBaseImage.h"

#include "foundation/VxException.h"

#include <algorithm>

namespace BinaryVxBaseImage {

namespace {

template <typename P>
bool RowHasSet(const P* row, int32_t from, int32_t to)
{
    for (int32_t x = from; x < to; ++x)
        if (row[x].v != 0)
            return true;
    return false;
}

// Finds the top and bottom rows first, then scans only the rows between them for the left and
// right edges.
template <typename P>
VxRect<int> ScanBoundingBox(const VxBaseImage<P>& mask)
{
    const int32_t w = mask.GetWidth();
    const int32_t h = mask.GetHeight();
    if (h < 1 || w < 1)
        return VxRect<int>(0, 0, 0, 0);
    int32_t top = 0;
    while (top < h && !RowHasSet(mask.GetInnerRow(top), 0, w))
        ++top;
    if (top == h)
        return VxRect<int>(0, 0, 0, 0);
    int32_t bottom = h;
    // Needs no lower limit: row top has a set pixel, so the loop stops at bottom = top + 1 at the
    // latest.
    while (!RowHasSet(mask.GetInnerRow(bottom - 1), 0, w))
        --bottom;
    int32_t left = w;
    int32_t right = 0;
    for (int32_t y = top; y < bottom; ++y) {
        const P* row = mask.GetInnerRow(y);
        // Only columns that could widen the box are looked at. After a row with columns 4 and 7
        // set, left is 4 and right is 8, so later rows are searched in columns 0 to 3 and from 8
        // up.
        for (int32_t x = 0; x < left; ++x)
            if (row[x].v != 0) {
                left = x;
                break;
            }
        for (int32_t x = w - 1; x >= right; --x)
            if (row[x].v != 0) {
                right = x + 1;
                break;
            }
    }
    return VxRect<int>(left, top, right, bottom);
}

} // namespace

VxRect<int> boundingBox(const ByteMask& mask)
{
    return ScanBoundingBox(mask);
}

VxRect<int> boundingBox(const ShortMask& mask)
{
    return ScanBoundingBox(mask);
}

// Since no value is negative, a strip whose sum equals the total leaves only zeros outside it.
// That lets each edge be found by halving instead of by visiting pixels.
VxRect<int> boundingBox(const ShortMask& mask, ShortMaskIntegral& integral)
{
    const int32_t w = mask.GetWidth();
    const int32_t h = mask.GetHeight();
    if (w < 1 || h < 1)
        return VxRect<int>(0, 0, w, h);
    // An integral that is already initialised is used as it is, so it must describe the present
    // pixels of this mask.
    if (!integral.IsInitialised())
        integral.Init(mask, nullptr);
    const int32_t x0 = mask.GetMinX();
    const int32_t y0 = mask.GetMinY();
    auto rows = [&](int32_t from, int32_t to) {
        return integral.SumBlock(w, to - from, x0, y0 + from);
    };
    auto cols = [&](int32_t from, int32_t to) {
        return integral.SumBlock(to - from, h, x0 + from, y0);
    };
    const int32_t total = rows(0, h);

    // Each search narrows [lo, hi] while the half nearer the far edge keeps the whole sum.
    int32_t lo = 0, hi = h;
    // With 8 rows and only row 5 set, mid takes the values 4, 6 and 5, ending at lo = 5 and hi =
    // 6. Row 5 has a sum, so top is 5. The search for bottom passes the same values and ends at 6,
    // one past the row.
    while (hi - lo >= 2) {
        const int32_t mid = (lo + hi + 1) / 2;
        (rows(mid, h) == total ? lo : hi) = mid;
    }
    int32_t top = rows(lo, lo + 1) != 0 ? lo : hi;

    lo = 0, hi = h;
    while (hi - lo >= 2) {
        const int32_t mid = (lo + hi + 1) / 2;
        (rows(0, mid) == total ? hi : lo) = mid;
    }
    int32_t bottom = rows(lo, lo + 1) == 0 ? lo : hi;

    lo = 0, hi = w;
    while (hi - lo >= 2) {
        const int32_t mid = (lo + hi + 1) / 2;
        (cols(mid, w) == total ? lo : hi) = mid;
    }
    int32_t left = cols(lo, lo + 1) != 0 ? lo : hi;

    lo = 0, hi = w;
    while (hi - lo >= 2) {
        const int32_t mid = (lo + hi + 1) / 2;
        (cols(0, mid) == total ? hi : lo) = mid;
    }
    int32_t right = cols(lo, lo + 1) != 0 ? hi : lo;

    // Only an empty mask crosses over, and it comes out as the whole image.
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    return VxRect<int>(left, top, right, bottom);
}

template <typename Functor>
ByteMask morphRect(const ByteMask& mask, const VxRect<int>& rect, const Functor& functor,
                   bool inPlace, const VxRect<int>* region, IntensityPix<unsigned char> value)
{
    VxRect<int> area(mask.GetMinX(), mask.GetMinY(), mask.GetEndX(), mask.GetEndY());
    if (region)
        area.Intersect(area, *region);
    if (area.right <= area.left || area.bottom <= area.top)
        return inPlace ? mask : mask.CloneProperties();
    const int ew = rect.right - rect.left + 1;
    const int eh = rect.bottom - rect.top + 1;
    // The block sums read one column and row before each window; all of it must lie in the
    // bordered area.
    const int32_t b = mask.GetBorder();
    // For the whole image, a rectangle from -1 to 1 needs a border of 2 at the left and top,
    // because of the extra column and row, but only 1 at the right and bottom.
    if (ew < 1 || eh < 1 || area.left + rect.left - 1 < mask.GetMinX() - b ||
        area.top + rect.top - 1 < mask.GetMinY() - b ||
        area.right - 1 + rect.right > mask.GetEndX() - 1 + b ||
        area.bottom - 1 + rect.bottom > mask.GetEndY() - 1 + b)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);

    const IntegralImage<ByteMask, SumTable> sums(mask);
    // The functor is given sums from the table made above, not pixels of result, so writing in
    // place does not disturb the windows still to come.
    ByteMask result = inPlace ? mask : mask.CloneProperties();
    for (int32_t y = area.top; y < area.bottom; ++y) {
        IntensityPix<unsigned char>* row = result.GetRow(y);
        for (int32_t x = area.left; x < area.right; ++x)
            row[x] = functor(sums.SumBlock(ew, eh, x + rect.left, y + rect.top))
                         ? value
                         : IntensityPix<unsigned char>{0};
    }
    return result;
}

// The template's body is in this source file, so a new functor type needs its own instantiation
// here or callers elsewhere will not link.
template ByteMask morphRect(const ByteMask&, const VxRect<int>&, const DilateFunctor&, bool,
                            const VxRect<int>*, IntensityPix<unsigned char>);
template ByteMask morphRect(const ByteMask&, const VxRect<int>&,
                            const ErodeFunctor<IntensityPix<long>>&, bool, const VxRect<int>*,
                            IntensityPix<unsigned char>);

// The element is not mirrored: pixel (x, y) looks at (x + i, y + j). An element with only (1, 0)
// set therefore turns a set pixel in column 5 into one in column 4.
ByteMask dilate(const ByteMask& mask, const ByteMask& element)
{
    const int32_t b = mask.GetBorder();
    if (element.GetMinX() < -b || element.GetMinY() < -b || element.GetEndX() - 1 > b ||
        element.GetEndY() - 1 > b)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    ByteMask result = mask.CloneProperties();
    for (int32_t y = mask.GetMinY(); y < mask.GetEndY(); ++y) {
        for (int32_t x = mask.GetMinX(); x < mask.GetEndX(); ++x) {
            bool hit = false;
            for (int32_t j = element.GetMinY(); j < element.GetEndY() && !hit; ++j)
                for (int32_t i = element.GetMinX(); i < element.GetEndX(); ++i)
                    if (element.Pixel(i, j).v != 0 && mask.Pixel(x + i, y + j).v != 0) {
                        hit = true;
                        break;
                    }
            result.Pixel(x, y).v = hit ? 1 : 0;
        }
    }
    return result;
}

ByteMask boundary(const ByteMask& mask, int edgeMode)
{
    const int32_t w = mask.GetWidth();
    const int32_t h = mask.GetHeight();
    ByteMask result;
    if (edgeMode == 1) {
        result = mask.Clone();
        for (int32_t y = 1; y < h - 1; ++y)
            std::fill(result.GetInnerRow(y) + 1, result.GetInnerRow(y) + (w - 1),
                      IntensityPix<unsigned char>{0});
    } else {
        result = ByteMask(w, h, 64);
    }
    const int32_t s = edgeMode == -1 ? 0 : 1;
    // Compares each pixel with its right neighbour, hence the end at w - 1. In mode -1 the row 0 0
    // 1 1 0 gets marks in columns 1 and 3: outside the shape on its left, inside it on its right.
    // Two different non-zero values also count as a change.
    for (int32_t y = s; y < h - s; ++y) {
        const IntensityPix<unsigned char>* m = mask.GetInnerRow(y);
        IntensityPix<unsigned char>* r = result.GetInnerRow(y);
        for (int32_t x = s; x < w - 1; ++x)
            if (m[x + 1].v != m[x].v)
                r[x].v = 1;
    }
    for (int32_t y = s; y < h - 1; ++y) {
        const IntensityPix<unsigned char>* m = mask.GetInnerRow(y);
        const IntensityPix<unsigned char>* below = mask.GetInnerRow(y + 1);
        IntensityPix<unsigned char>* r = result.GetInnerRow(y);
        for (int32_t x = s; x < w - s; ++x)
            if (below[x].v != m[x].v)
                r[x].v = 1;
    }
    return result;
}

} // namespace BinaryVxBaseImage

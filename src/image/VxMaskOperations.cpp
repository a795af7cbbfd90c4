/*
 * Compares, outlines, measures and smooths byte masks by walking their rows directly; no state is
 * kept between calls. Outlines come from two separate scans: one shifts every segment by the same
 * amount and can redo a few rows or columns alone, the other moves each label's boundary by its
 * own offset and makes the ends meet. Both read pixels outside the image, so a mask with too
 * narrow a border is first copied into a wider, zero-filled one and the function calls itself on
 * the copy. JoinCollinearEdges can then merge the unit segments into long runs.
 */
#include "image/VxMaskOperations.h"

#include "image/LogOpBuffers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// An owned copy of the image's bordered area inside a border of at least newBorder pixels;
// the added ring is 0.
std::unique_ptr<VxImage> CopyWithBorder(const VxImage& image, int newBorder)
{
    const int32_t b = image.GetBorder();
    auto copy =
        std::make_unique<VxImage>(image.GetSize(), image.GetModel(), std::max(b, newBorder));
    // Clearing comes before the row copies, so whatever they do not reach stays 0, which the scans
    // read as "no label" and make no segment from.
    copy->Clear(0);
    const size_t rowBytes = static_cast<size_t>(image.GetRowLength());
    for (int32_t y = -b; y < image.GetHeight() + b; ++y)
        std::memcpy(copy->GetPixel(-b, y), image.GetPixel(-b, y), rowBytes);
    return copy;
}

// Bytes after a row segment that still lie in the image's own bordered row.
int64_t RoomAfter(const VxImage& image, int64_t segmentEndBytes)
{
    // Only the right-hand border counts, as the steps run forward. With width 10, border 2 and one
    // sample the row ends at byte 12, so a segment ending at byte 10 has 2 bytes of room.
    const int64_t rowEnd =
        (int64_t(image.GetWidth()) + image.GetBorder()) * image.GetSamplesPerPixel();
    return std::max<int64_t>(0, rowEnd - segmentEndBytes);
}

unsigned char Label(const VxImage& image, int32_t x, int32_t y)
{
    // Only the first sample of a pixel carries its label.
    return image.GetPixel(x, y)[0];
}

} // namespace

void XorVxImages(const VxImage& first, const VxPoint<long>& firstOffset, const VxImage& second,
                 const VxPoint<long>& secondOffset, VxImage& output)
{
    const int spp = output.GetSamplesPerPixel();
    const int64_t n = int64_t(output.GetWidth()) * spp;
    if (n <= 0)
        return;
    // The 16-byte steps may run past the row's end, but never past any image's bordered row:
    // beyond it lie another image's pixels (a view) or the end of the buffer.
    int64_t slack = std::min<int64_t>(output.GetBorder(), RoomAfter(output, n));
    // The offsets move each source's segment, so its room differs from the output's; the smallest
    // of all the limits holds for the three buffers at once.
    slack = std::min(slack, RoomAfter(first, firstOffset.x * spp + n));
    slack = std::min(slack, RoomAfter(second, secondOffset.x * spp + n));
    for (int32_t y = 0; y < output.GetHeight(); ++y) {
        const unsigned char* a =
            first.GetRow(static_cast<int32_t>(y + firstOffset.y)) + firstOffset.x * spp;
        const unsigned char* b =
            second.GetRow(static_cast<int32_t>(y + secondOffset.y)) + secondOffset.x * spp;
        LogOpBuffers<XorLogOp>(a, b, output.GetRow(y), static_cast<int>(n),
                               static_cast<int>(slack));
    }
}

void XorVxImages(const VxImage& first, const VxImage& second, VxImage& output)
{
    XorVxImages(first, VxPoint<long>(0, 0), second, VxPoint<long>(0, 0), output);
}

void ExtractContourFromMask(VxImage* mask, std::vector<VxLine<double>>& lines, double offset)
{
    lines.clear();
    // The end row is exclusive: height + 1 takes in scan row height, which compares the last image
    // row with the border row below it.
    ExtractContourRows(*mask, 0, mask->GetHeight() + 1, offset, lines, nullptr);
}

void ExtractContourRows(const VxImage& mask, int32_t y0, int32_t y1, double offset,
                        std::vector<VxLine<double>>& lines, std::vector<size_t>* rowStarts)
{
    // Columns -1 to the width inclusive, so edges at the left and right rims of the image are
    // found when the border holds labels.
    ExtractContourRows(mask, y0, y1, -1, mask.GetWidth() + 1, offset, lines, rowStarts);
}

void ExtractContourRows(const VxImage& mask, int32_t y0, int32_t y1, int32_t x0, int32_t x1,
                        double offset, std::vector<VxLine<double>>& lines,
                        std::vector<size_t>* rowStarts)
{
    // The scan reads one row above and below and two columns to the right of the inner area.
    if (mask.GetBorder() < 2) {
        // The copy has a border of at least 2, so this call goes one level deep. Coordinates stay
        // the same because the border lies outside pixel (0, 0).
        auto copy = CopyWithBorder(mask, 2);
        ExtractContourRows(*copy, y0, y1, x0, x1, offset, lines, rowStarts);
        return;
    }
    const double o = offset;
    const ptrdiff_t spp = mask.GetSamplesPerPixel();
    const int32_t w = mask.GetWidth();
    // The clipping keeps x + 1 at or below w + 1, the second border column, and y - 1 at or above
    // -1.
    const int32_t from = std::max(x0, -1);
    const int32_t to = std::min(x1, w + 1);
    for (int32_t y = std::max(y0, 0); y < std::min(y1, mask.GetHeight() + 1); ++y) {
        // Recorded before the row's columns are scanned, so a row without segments still gets an
        // entry, equal to the next row's. Indices count from the start of lines, including what
        // the caller already had in it.
        if (rowStarts)
            rowStarts->push_back(lines.size());
        const unsigned char* above = mask.GetRow(y - 1);
        const unsigned char* here = mask.GetRow(y);
        for (int32_t x = from; x < to; ++x) {
            // Most of a row lies inside one label or outside every label: eight pixels at a
            // time are passed over where they give no segment (the row above 0 there, or it
            // and the next pixel on the right the same as the row below).
            if (spp == 1) {
                // When a equals right, each of the nine bytes from x to x + 8 equals its
                // neighbour, so all carry one label; when a also equals below, nothing changes
                // downwards either. The last byte read is x + 8, which is at most w + 1. After a
                // mismatch one pixel is handled singly and the test is tried again from the next.
                while (x + 8 <= to) {
                    uint64_t a, right, below;
                    std::memcpy(&a, above + x, sizeof a);
                    if (a != 0) {
                        std::memcpy(&right, above + x + 1, sizeof right);
                        std::memcpy(&below, here + x, sizeof below);
                        if (a != right || a != below)
                            break;
                    }
                    x += 8;
                }
                // The skip can end exactly at the limit, where no pixel is left to look at.
                if (x >= to)
                    break;
            }
            const unsigned char p = above[x * spp];
            if (p == 0)
                continue;
            const unsigned char c = here[x * spp];
            const unsigned char r = above[(x + 1) * spp];
            // Label 1 at (3, 4) above label 2 at (3, 5) is seen at y = 5, x = 3 and gives (3, 5)
            // to (4, 5) before the offset.
            if (c != 0 && c != p)
                lines.push_back({{x + o, y + o}, {x + 1 + o, y + o}});
            if (r != 0 && r != p)
                lines.push_back({{x + 1 + o, y - 1 + o}, {x + 1 + o, y + o}});
        }
    }
}

void ExtractContourFromMask(VxImage* mask, std::vector<VxLine<double>>& lines, double* offsets)
{
    // One pixel of border is enough here: the code below looks at most one row or column outside
    // the image.
    if (mask->GetBorder() < 1) {
        auto copy = CopyWithBorder(*mask, 1);
        ExtractContourFromMask(copy.get(), lines, offsets);
        return;
    }
    lines.clear();
    const int32_t w = mask->GetWidth();
    const int32_t h = mask->GetHeight();
    // A private copy even when the mask borrows its pixels, so the mask stays as it was.
    auto flags = CopyWithBorder(*mask, mask->GetBorder());
    // Labels are replaced by edge bits in place: 1 for an edge under the pixel, 2 for one on its
    // right. This works only in this order, since the pixels below and to the right must still
    // hold labels when they are read. An unlabelled pixel keeps its 0, which means no edges.
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            unsigned char* f = flags->GetPixel(x, y);
            const unsigned char v = f[0];
            if (v == 0)
                continue;
            const unsigned char below = Label(*flags, x, y + 1);
            const unsigned char right = Label(*flags, x + 1, y);
            f[0] = static_cast<unsigned char>((below != 0 && below != v ? 1 : 0) |
                                              (right != 0 && right != v ? 2 : 0));
        }
    }
    // Labels are looked up in the mask because flags no longer holds them for the image's pixels.
    auto off = [&](int32_t x, int32_t y) { return offsets ? offsets[Label(*mask, x, y)] : -0.5; };
    auto flag = [&](int32_t x, int32_t y) { return Label(*flags, x, y); };
    // The smallest (largest) offset among the neighbours whose flags have the bit; 0 when none.
    auto lowest = [&](int bit, int32_t xa, int32_t ya, int32_t xb, int32_t yb) {
        double best = 0;
        // Without found, the initial 0 would take part in the comparison: offsets 0.3 and 0.5 must
        // give 0.3, not 0.
        bool found = false;
        for (auto [x, y] : {std::pair{xa, ya}, std::pair{xb, yb}})
            if ((flag(x, y) & bit) && off(x, y) < 200) {
                best = found ? std::min(best, off(x, y)) : off(x, y);
                found = true;
            }
        return best;
    };
    auto highest = [&](int bit, int32_t xa, int32_t ya, int32_t xb, int32_t yb) {
        double best = 0;
        bool found = false;
        for (auto [x, y] : {std::pair{xa, ya}, std::pair{xb, yb}})
            if ((flag(x, y) & bit) && off(x, y) > -200) {
                best = found ? std::max(best, off(x, y)) : off(x, y);
                found = true;
            }
        return best;
    };
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t x = 0; x < w; ++x) {
            const unsigned char f = flag(x, r);
            // The edge under the pixel. Its left end moves to the leftmost of the vertical edges
            // meeting there, its right end to the rightmost; where none meets it, the end stays on
            // the pixel corner. With every offset -0.5, pixel (4, 2) gives y = 2.5, and x runs
            // from 4 to 4.5 if that pixel also has a right edge but none joins on the left.
            if (f & 1) {
                const double start = lowest(2, x - 1, r, x - 1, r + 1);
                const double end = highest(2, x, r, x, r + 1);
                const double y = r + 1 + off(x, r);
                lines.push_back({{x + start, y}, {x + 1 + end, y}});
            }
            // The same for the edge on the right, with the roles swapped: its ends follow the
            // horizontal edges above and below. In the example it lies at x = 4.5, where the
            // horizontal edge ends.
            if (f & 2) {
                const double start = lowest(1, x, r - 1, x + 1, r - 1);
                const double end = highest(1, x, r, x + 1, r);
                const double xx = x + 1 + off(x, r);
                lines.push_back({{xx, r + start}, {xx, r + 1 + end}});
            }
        }
    }
}

std::vector<VxLine<double>> JoinCollinearEdges(const std::vector<VxLine<double>>& edges)
{
    // (line, from, to): y and the xs of a horizontal segment, x and the ys of a vertical one.
    struct Span
    {
        double line, from, to;
        bool operator<(const Span& o) const
        {
            return line != o.line ? line < o.line : from != o.from ? from < o.from : to < o.to;
        }
    };
    std::vector<Span> across, down;
    std::vector<VxLine<double>> sloped;
    for (const VxLine<double>& e : edges) {
        // Coordinates are compared exactly, so edges join only if their shared line and ends were
        // computed to the same value. A segment of zero length counts as horizontal.
        if (e.start.y == e.end.y)
            across.push_back(
                {e.start.y, std::min(e.start.x, e.end.x), std::max(e.start.x, e.end.x)});
        else if (e.start.x == e.end.x)
            down.push_back({e.start.x, std::min(e.start.y, e.end.y), std::max(e.start.y, e.end.y)});
        else
            sloped.push_back(e);
    }
    std::vector<VxLine<double>> runs;
    runs.reserve(edges.size());
    auto join = [&runs](std::vector<Span>& spans, bool horizontal) {
        // Sorting by line and then by start puts everything that can lengthen a run directly after
        // it, so one pass suffices. On one line, 0 to 1, 1 to 2 and 3 to 4 become 0 to 2 and 3 to
        // 4.
        std::sort(spans.begin(), spans.end());
        for (size_t i = 0; i < spans.size();) {
            Span run = spans[i];
            // Segments that start inside the run or where it ends lengthen it.
            for (++i; i < spans.size() && spans[i].line == run.line && spans[i].from <= run.to; ++i)
                run.to = std::max(run.to, spans[i].to);
            runs.push_back(horizontal ? VxLine<double>{{run.from, run.line}, {run.to, run.line}}
                                      : VxLine<double>{{run.line, run.from}, {run.line, run.to}});
        }
    };
    join(across, true);
    join(down, false);
    runs.insert(runs.end(), sloped.begin(), sloped.end());
    return runs;
}

VxRect<long> FindBoundingBox(const VxImage& image, const VxRect<long>* searchRect)
{
    const VxRect<long> none(-1, -1, -1, -1);
    const int64_t spp = image.GetSamplesPerPixel();
    if (spp < 1 || image.GetBitsPerSample() != 8)
        return none;
    // Work on bytes: a pixel of several samples is spp byte columns.
    const int64_t widthBytes = int64_t(image.GetWidth()) * spp;
    int64_t left = 0, top = 0, right = widthBytes, bottom = image.GetHeight();
    if (searchRect) {
        // spp is 64 bits wide, so the products are too, whatever the platform's long.
        left = std::max<int64_t>(left, searchRect->left * spp);
        right = std::min<int64_t>(right, searchRect->right * spp);
        top = std::max<int64_t>(top, searchRect->top);
        bottom = std::min<int64_t>(bottom, searchRect->bottom);
    }
    // Also catches an empty, inverted or wholly outside search rectangle before any row is read.
    if (left >= right || top >= bottom)
        return none;
    auto row = [&](int64_t y) { return image.GetRow(static_cast<int32_t>(y)); };
    // The first (last) non-zero byte of a row within [from, to), or -1.
    auto firstSet = [&](int64_t y, int64_t from, int64_t to) -> int64_t {
        const unsigned char* p = row(y);
        for (int64_t x = from; x < to; ++x)
            if (p[x])
                return x;
        return -1;
    };
    auto lastSet = [&](int64_t y, int64_t from, int64_t to) -> int64_t {
        const unsigned char* p = row(y);
        for (int64_t x = to - 1; x >= from; --x)
            if (p[x])
                return x;
        return -1;
    };

    // Rows without a set byte, most of a sketch or a difference, are passed a word at a time.
    auto clear = [&](int64_t y) {
        const unsigned char* p = row(y) + left;
        const int64_t n = right - left;
        uint64_t any = 0;
        int64_t x = 0;
        // The words are only combined with OR, so byte order does not matter; the loop after this
        // takes the last n % 8 bytes singly.
        for (; x + 8 <= n; x += 8) {
            uint64_t v;
            std::memcpy(&v, p + x, 8);
            any |= v;
        }
        for (; x < n; ++x)
            any |= p[x];
        return any == 0;
    };
    int64_t y0 = top;
    int64_t firstLeft = -1;
    for (; y0 < bottom; ++y0)
        if (!clear(y0) && (firstLeft = firstSet(y0, left, right)) >= 0)
            break;
    if (y0 == bottom)
        return none;
    int64_t y1 = bottom - 1;
    int64_t lastRight = -1;
    // Row y0 is known to hold a set byte, so this search ends there at the latest and lastRight is
    // found.
    for (; y1 >= y0; --y1)
        if (!clear(y1) && (lastRight = lastSet(y1, left, right)) >= 0)
            break;
    // The two come from different rows and may be crossed: a first set byte at 50 and a last one
    // at 10 give 50 and 11, hence a starting box of 11 to 50. That box lies inside the true one,
    // so the loops below need only widen it, here to 10 and 51.
    const int64_t candidateA = firstLeft;
    const int64_t candidateB = lastRight + 1;
    int64_t boxLeft = std::min(candidateA, candidateB);
    int64_t boxRight = std::max(candidateA, candidateB);
    const int64_t boxTop = y0;
    const int64_t boxBottom = y1 + 1;
    // Each row is searched only left of the best column so far, so the range shrinks with every
    // find and the loop stops at the search limit.
    for (int64_t y = boxTop; y < boxBottom && boxLeft > left; ++y) {
        const int64_t x = firstSet(y, left, boxLeft);
        if (x >= 0)
            boxLeft = x;
    }
    for (int64_t y = boxBottom - 1; y >= boxTop && boxRight < right; --y) {
        const int64_t x = lastSet(y, boxRight, right);
        if (x >= 0)
            boxRight = x + 1;
    }
    // Back from bytes to pixels, left rounded down and right rounded up: with 3 samples, bytes 4
    // to 8 (exclusive) become pixels 1 to 3 (exclusive).
    if (spp > 1 && boxRight > boxLeft) {
        boxLeft /= spp;
        boxRight = (boxRight + spp - 1) / spp;
    }
    return VxRect<long>(boxLeft, boxTop, boxRight, boxBottom);
}

void SmoothGrayImg(VxImage& image, const VxRect<long>& rect)
{
    const int64_t left = std::max<int64_t>(rect.left, 0);
    const int64_t top = std::max<int64_t>(rect.top, 0);
    const int64_t right = std::min<int64_t>(rect.right, image.GetWidth());
    const int64_t bottom = std::min<int64_t>(rect.bottom, image.GetHeight());
    if (left >= right || top >= bottom || image.GetBitsPerSample() != 8)
        return;
    const int64_t w = right - left;
    const int64_t h = bottom - top;
    auto p = [&](int64_t x, int64_t y) -> unsigned char& {
        return image.GetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y))[0];
    };
    // The horizontal pass goes into a working copy of the rectangle, the vertical pass back.
    std::vector<unsigned char> work(static_cast<size_t>(w * h));
    auto wk = [&](int64_t x, int64_t y) -> unsigned char& {
        return work[size_t((y - top) * w + (x - left))];
    };
    // The sum is formed in int and is at most 4 * 255, so the result fits a byte. For 0, 100, 50
    // it is 250 >> 2 = 62.
    auto smooth = [](int a, int c, int b) {
        return static_cast<unsigned char>((a + 2 * c + b) >> 2);
    };
    // The edge pixel stands in for its missing neighbour, so it counts three times.
    auto edge = [](int c, int n) { return static_cast<unsigned char>((3 * c + n) >> 2); };
    for (int64_t y = top; y < bottom; ++y) {
        // With no neighbour on either side the kernel gives the pixel itself, and reading left + 1
        // would leave the rectangle.
        if (w == 1) {
            wk(left, y) = p(left, y);
            continue;
        }
        wk(left, y) = edge(p(left, y), p(left + 1, y));
        for (int64_t x = left + 1; x < right - 1; ++x)
            wk(x, y) = smooth(p(x - 1, y), p(x, y), p(x + 1, y));
        wk(right - 1, y) = edge(p(right - 1, y), p(right - 2, y));
    }
    // Reads come from work alone, so pixels already written back cannot affect those still to be
    // smoothed.
    for (int64_t x = left; x < right; ++x) {
        if (h == 1) {
            p(x, top) = wk(x, top);
            continue;
        }
        p(x, top) = edge(wk(x, top), wk(x, top + 1));
        for (int64_t y = top + 1; y < bottom - 1; ++y)
            p(x, y) = smooth(wk(x, y - 1), wk(x, y), wk(x, y + 1));
        p(x, bottom - 1) = edge(wk(x, bottom - 1), wk(x, bottom - 2));
    }
}

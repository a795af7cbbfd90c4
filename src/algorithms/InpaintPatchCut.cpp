/*
 * Fills missing picture regions by repeatedly copying well-matching blocks from the known part of
 * the same picture. The VxImage overload checks the formats, optionally shrinks everything to a
 * square working copy, converts to working images and calls the other FillHole, then brings the
 * result back to the caller's images. That inner routine keeps the front, the confidence and the
 * known masks in step: every round picks a front window by gradScore times confidence, asks
 * FindMatchingBlock for a source, has MinCutStitch paste it and refreshes the front around it.
 * Both masks are inputs and outputs, and their meaning changes on return.
 */
#include "algorithms/InpaintPatchCut.h"

#include "algorithms/BlockMatch.h"
#include "algorithms/MinCutStitch.h"
#include "algorithms/WorkerPool.h"
#include "foundation/ProgressUpdater.h"
#include "foundation/VxCancellation.h"
#include "foundation/VxException.h"
#include "foundation/VxMatrix3x3.h"
#include "foundation/VxMessageIds.h"
#include "foundation/VxTimer.h"
#include "image/BinaryVxBaseImage.h"
#include "image/VxBaseImageIO.h"
#include "image/VxBaseImagePyramid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <type_traits>
#include <vector>

namespace {

using Mask = VxBaseImage<IntensityPix<unsigned char>>;
using GrayF = VxBaseImage<IntensityPix<float>>;

// The weights add up to 1024 and are left unnormalised: gradScore divides the resulting gradient
// by its length, so their scale cancels out.
constexpr float kMaskBlurKernel[11] = {1, 10, 45, 120, 210, 252, 210, 120, 45, 10, 1};
// These weights add up to 1 and are zero outside the middle five, so only the 5 × 5 pixels around
// the centre contribute to the gradient average.
constexpr float kGradBlurKernel[11] = {0, 0, 0, 0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f, 0, 0, 0};
// gradScore reads up to 6 pixels to each side, 5 for the kernel and 1 for the difference.
// Requiring more than 6 pixels to the edge keeps those reads inside: at x = 7 they span 1 to 13.
constexpr int kEdgeMargin = 6;
constexpr int kFrontMargin = 3;
constexpr int kMaxWindow = 64; // the border of the working images
constexpr unsigned char kThreshold = 128;

// A new mask of a's geometry, op applied to each pair of inner pixels.
template <typename Op>
Mask Combine(const Mask& a, const Mask& b, Op op)
{
    Mask out = a.CloneProperties();
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x)
            out.Pixel(x, y).v = op(a.Pixel(x, y).v != 0, b.Pixel(x, y).v != 0) ? 1 : 0;
    return out;
}

// Walks raw row pointers without clipping, so the rectangle must lie inside the mask. Callers
// clamp the corner first or pass whole rows.
int64_t CountBlock(const Mask& m, int x, int y, int w, int h)
{
    int64_t n = 0;
    for (int r = 0; r < h; ++r) {
        const auto* row = &m.Pixel(x, y + r);
        for (int c = 0; c < w; ++c)
            n += row[c].v != 0;
    }
    return n;
}

template <typename P>
float LuminanceOf(const P& p)
{
    if constexpr (std::is_same_v<P, IntensityPix<float>>) {
        return p.v;
    } else if constexpr (std::is_same_v<P, RgbPix<float>>) {
        return VxLuminance(p.r, p.g, p.b);
    } else {
        // Expands (255 - c) * (255 - k) / 255, where the two inks darken one after the other. Full
        // black gives 0 whatever the colour ink: c = 100 and k = 255 make 255 - 100 - 255 + 100 =
        // 0.
        const float r = 255.0f - p.c - p.k + p.c * p.k / 255.0f;
        const float g = 255.0f - p.m - p.k + p.m * p.k / 255.0f;
        const float b = 255.0f - p.y - p.k + p.y * p.k / 255.0f;
        return VxLuminance(r, g, b);
    }
}

template <typename P>
constexpr ImageModel::ColorSpace SpaceOf()
{
    if constexpr (std::is_same_v<P, IntensityPix<float>>)
        return ImageModel::kGray;
    else if constexpr (std::is_same_v<P, RgbPix<float>>)
        return ImageModel::kRGB;
    else
        return ImageModel::kCMYK;
}

// Every byte of the buffer, border included, becomes 1 when it is at least the threshold.
void Threshold(Mask& mask)
{
    IntensityPix<unsigned char>* p = mask.GetAlignedStart();
    for (int64_t i = 0; i < mask.GetSize(); ++i)
        p[i].v = p[i].v >= kThreshold ? 1 : 0;
}

// Writes a 0/1 mask into a gray byte image as 0/255.
void WriteMask(VxImage& image, const Mask& mask)
{
    for (int32_t y = 0; y < mask.GetHeight(); ++y) {
        unsigned char* row = image.GetRow(y);
        for (int32_t x = 0; x < mask.GetWidth(); ++x)
            row[x] = mask.Pixel(x, y).v != 0 ? 255 : 0;
    }
}

// Threads for a setting of SetSearchThreads: 0 is every core the process may use.
int ThreadsFor(int setting)
{
    return setting > 0 ? setting : UsableCores();
}

// The front pixel of rows [y0, y1) that the fill takes next: the first, in scan order, of the
// highest priority among those whose window is partly known.
struct FrontChoice
{
    // Starts below 0 so that a front pixel whose priority is exactly 0 can still be chosen.
    float score = -1.0f;
    std::pair<int, int> corner{0, 0};
};

// Guards g_diagnostics, which may be replaced while another thread is filling. Diagnose copies the
// hook under the lock and calls the copy after releasing it, so a hook may itself install another
// without deadlock.
std::mutex g_diagnosticsLock;
InpaintDiagnostics g_diagnostics;

// One diagnostic line made of the arguments, through the installed hook or to standard error.
template <typename... Parts>
void Diagnose(const Parts&... parts)
{
    std::ostringstream line;
    (line << ... << parts);
    InpaintDiagnostics hook;
    {
        std::lock_guard<std::mutex> guard(g_diagnosticsLock);
        hook = g_diagnostics;
    }
    if (hook)
        hook(line.str());
    else
        std::cerr << line.str() << '\n';
}

} // namespace

// An empty hook sends the lines to standard error again.
void SetInpaintDiagnostics(InpaintDiagnostics hook)
{
    std::lock_guard<std::mutex> guard(g_diagnosticsLock);
    g_diagnostics = std::move(hook);
}

// Measures how strongly lines in the picture run into the edge of the known region at (x, y). The
// blurred known mask gives the direction across the edge; the luminance gradients around the pixel
// are then reduced to their part along the edge and averaged. It returns 0 near the picture's
// border, and the result is never negative, which leaves -1 free as the marker for a value not yet
// computed.
float gradScore(const GrayF& lum, const Mask& known, int x, int y)
{
    const int w = lum.GetWidth();
    const int h = lum.GetHeight();
    if (std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y)) <= kEdgeMargin)
        return 0.0f;
    auto smoothed = [&](int u, int v) {
        float s = 0.0f;
        for (int r = 0; r < 11; ++r) {
            float row = 0.0f;
            for (int c = 0; c < 11; ++c)
                row += kMaskBlurKernel[c] * static_cast<float>(known.Pixel(u - 5 + c, v - 5 + r).v);
            s += row * kMaskBlurKernel[r];
        }
        return s;
    };
    float nx = (smoothed(x + 1, y) - smoothed(x - 1, y)) * 0.5f;
    float ny = (smoothed(x, y + 1) - smoothed(x, y - 1)) * 0.5f;
    const float len = std::sqrt(nx * nx + ny * ny);
    nx /= len;
    ny /= len;
    float sum = 0.0f;
    float weights = 0.0f;
    for (int r = 0; r < 11; ++r)
        for (int c = 0; c < 11; ++c) {
            const int u = x - 5 + c;
            const int v = y - 5 + r;
            // A central difference needs all four neighbours known; otherwise the content of the
            // hole would show up as a false gradient.
            if (!known.Pixel(u + 1, v).v || !known.Pixel(u - 1, v).v || !known.Pixel(u, v + 1).v ||
                !known.Pixel(u, v - 1).v)
                continue;
            const float wgt = kGradBlurKernel[r] * kGradBlurKernel[c];
            const float gx = (lum.Pixel(u + 1, v).v - lum.Pixel(u - 1, v).v) * 0.5f * wgt;
            const float gy = (lum.Pixel(u, v + 1).v - lum.Pixel(u, v - 1).v) * 0.5f * wgt;
            // Cross product of gradient and normal. With the normal (1, 0), a gradient (0, 4), as
            // from a horizontal line meeting the hole head-on, gives 4, while (4, 0), a line
            // parallel to the edge, gives 0.
            const float t = std::fabs(gy * nx - gx * ny);
            sum = static_cast<float>(static_cast<double>(sum) +
                                     static_cast<double>(t) * static_cast<double>(wgt));
            weights += wgt;
        }
    // The weights are 0 when no pixel with a nonzero kernel weight had four known neighbours; the
    // score is then 0 instead of a division by zero.
    return weights != 0.0f ? sum / weights : 0.0f;
}

// Widens the pasted block by the front margin on each side and clips it to the mask; both corners
// are inclusive. A 9 × 9 block at (10, 0) in a large mask gives (7, 0) to (21, 11).
template <typename T>
void InpaintPatchCut<T>::calcAreaForUpdateBoundary(const Mask& mask, const Position& position,
                                                   int width, int height, Position& topLeft,
                                                   Position& bottomRight)
{
    topLeft = {std::max(position.first - kFrontMargin, 0),
               std::max(position.second - kFrontMargin, 0)};
    bottomRight = {std::min(position.first + width + kFrontMargin - 1, mask.GetWidth() - 1),
                   std::min(position.second + height + kFrontMargin - 1, mask.GetHeight() - 1)};
}

// Marks the front between known and unknown pixels inside the given rectangle. A mark goes on the
// left or upper pixel of a pair in which one is known and the other is unknown and to be filled,
// so the front holds known pixels as well as missing ones. Pairs reach one pixel to the right or
// down, which is why the loops stop before the last column, and the vertical pass before the last
// row.
template <typename T>
void InpaintPatchCut<T>::updateHoleBoundary(Mask& boundary, const Mask& known,
                                            const Mask& fillRegion, const Position& topLeft,
                                            const Position& bottomRight)
{
    const int x0 = topLeft.first, y0 = topLeft.second;
    const int x1 = bottomRight.first, y1 = bottomRight.second;
    auto k = [&](int x, int y) { return known.Pixel(x, y).v; };
    auto f = [&](int x, int y) { return fillRegion.Pixel(x, y).v; };
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const bool edge = (k(x, y) == 0 && k(x + 1, y) == 1 && f(x, y) == 1) ||
                              (k(x, y) == 1 && k(x + 1, y) == 0 && f(x + 1, y) == 1);
            boundary.Pixel(x, y).v = edge ? 1 : 0;
        }
    // The first pass overwrites old marks with 0 or 1, while this one only adds marks for vertical
    // pairs. Swapping them would erase what this pass found.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            if (boundary.Pixel(x, y).v != 0)
                continue;
            if ((k(x, y) == 0 && k(x, y + 1) == 1 && f(x, y) == 1) ||
                (k(x, y) == 1 && k(x, y + 1) == 0 && f(x, y + 1) == 1))
                boundary.Pixel(x, y).v = 1;
        }
}

// Cancellation is an exception, so it leaves the fill at once from whichever stage calls this.
// Without a progress task nothing can be cancelled.
template <typename T>
void InpaintPatchCut<T>::Check() const
{
    if (m_progressTask && m_progressTask->IsCanceled())
        throw VxException(USER_CANCELED_ERR, VxException::kError, L"inpainting");
}

template <typename T>
void InpaintPatchCut<T>::Message(const wchar_t* text) const
{
    if (m_progressTask)
        m_progressTask->SetMessage(text);
}

template <typename T>
void InpaintPatchCut<T>::Progress(double percent) const
{
    if (m_progressTask)
        m_progressTask->UpdateProgress(percent, true);
}

// Fills picture in place, one window-sized block per round. On entry known marks the usable pixels
// and target the pixels that may be painted. On return the masks mean something else: target marks
// the pixels now known, limited to those known or due for filling at the start, and known marks
// the changed pixels, that is the original target plus everything taken from a source block.
// Failing to find a match or reaching the step limit is reported in the outcome, not thrown.
template <typename T>
VX_CATCHES_FORCED_UNWIND InpaintOutcome InpaintPatchCut<T>::FillHole(T& picture, Mask& known,
                                                                     Mask& target, int window,
                                                                     int dilation, int levels,
                                                                     float kmeansWeight)
{
    const int W = picture.GetWidth();
    const int H = picture.GetHeight();
    // All images share one set of coordinates. The two masks must also agree in border, and the
    // dilation is limited to the border size of the working images.
    if (known.GetWidth() != W || known.GetHeight() != H || target.GetWidth() != W ||
        target.GetHeight() != H || known.GetBorder() != target.GetBorder() || window < 1 ||
        levels < 1 || dilation > kMaxWindow)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);

    InpaintOutcome outcome;
    // Every block must lie inside the picture and the working images' border.
    const int fitting = std::min({window, W, H, kMaxWindow});
    // A 40 × 100 picture asked for a window of 65 gets 40. An empty picture gives 0, which does no
    // harm to the division by area because total is then 0 and the loop is skipped.
    if (fitting < window) {
        Diagnose("Window reduced to ", fitting, " (asked for ", window, ")");
        outcome.windowReduced = true;
        window = fitting;
    }
    outcome.window = window;

    Message(L"Entering Base Routine...");
    Message(L"Inpainting an VxBaseImage.");
    Progress(6);
    Message(L"Cloning for match...");
    T matchPicture = picture;
    Check();
    Progress(7);

    Message(L"Cloning for dilation...");
    // A separate copy with a border wider than the dilation, since the caller's mask need not have
    // that much room. A negative dilation counts as none.
    Mask dilationCopy(W, H, std::max(dilation, 0) + 2);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            dilationCopy.Pixel(x, y) = known.Pixel(x, y);
    Check();

    Mask fillRegion;
    double base = 0;
    if (dilation >= 1) {
        Progress(8);
        Check();
        Diagnose("Dilation: ", dilation);
        Message(L"Performing dilation...");
        Mask element(2 * dilation + 1, 2, 0);
        element.Fill(IntensityPix<unsigned char>{1});
        element.SetOrigin(dilation + 1, 0);
        const Mask dilated = BinaryVxBaseImage::dilate(dilationCopy, element);
        Progress(9);
        Check();
        Message(L"Preparing Mask...");
        fillRegion = target.CloneProperties();
        // With dilation only target pixels within reach of the known region are painted, so a deep
        // hole is filled no further than the dilated mask extends.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                fillRegion.Pixel(x, y).v = dilated.Pixel(x, y).v && target.Pixel(x, y).v ? 1 : 0;
        Progress(10);
        Check();
        Message(L"Mask dilated.");
        base = 11;
    } else {
        Message(L"Preparing Mask (no dilation)...");
        // Without dilation every target pixel belongs to the region, together with the known ones,
        // which total leaves out again below.
        fillRegion = Combine(known, target, [](bool a, bool b) { return a || b; });
        Progress(8);
        Check();
        base = 9;
    }

    Message(L"Preparing Final Mask...");
    // Taken before the loop, while known still describes the starting state. At the end it limits
    // the mask handed back through target.
    const Mask finalMask = Combine(known, fillRegion, [](bool a, bool b) { return a || b; });
    Progress(base);
    Check();

    Diagnose("Padding: ", picture.GetBorder(), ", winsize=", window);
    Diagnose(kmeansWeight != 0.0f ? "Using KMeans" : "Not using KMeans");

    Message(L"Preparing Boundary Mask...");
    Progress(base + 1);
    Check();
    // Starts as the whole target, so those pixels count as changed on return even where the fill
    // stopped early.
    Mask changed = target.Clone();

    Message(L"Preparing N2F Mask...");
    Progress(base + 2);
    Check();

    Message(L"Preparing confidence Mask...");
    GrayF confidence(W, H, known.GetBorder());
    {
        // Runs over the raw buffers, border included, and relies on both images having the same
        // size and border so that an index means the same pixel in each.
        const IntensityPix<unsigned char>* k = known.GetAlignedStart();
        IntensityPix<float>* c = confidence.GetAlignedStart();
        for (int64_t i = 0; i < known.GetSize(); ++i)
            c[i].v = k[i].v != 0 ? 1.0f : 0.0f;
    }
    Progress(base + 3);
    Check();

    Message(L"Preparing 4F Mask...");
    Progress(base + 4);
    Check();

    int64_t total = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            total += fillRegion.Pixel(x, y).v && !known.Pixel(x, y).v;

    VxTimer continueTimer, findBlockTimer, findMatchTimer, internalTimer, otherTimer;
    int steps = 0;
    int64_t remaining = total;
    // Nothing to paint needs no search structures (and an empty picture cannot have them).
    if (total >= 1) {
        Message(L"Preparing pyramid...");
        // The matcher shares this pyramid's levels and stitchPatch is handed the same object, so
        // what the stitcher writes there is what the matcher reads in later rounds. A separate
        // copy for either would break that link.
        VxBaseImagePyramid<Mask> knownPyramid(known, levels, false, true);
        Progress(base + 5);
        Check();

        Message(L"Preparing matching service...");
        FindMatchingBlock<T> matcher(matchPicture, known, knownPyramid, window, window, levels,
                                     kmeansWeight);
        const int threads = ThreadsFor(m_searchThreads);
        matcher.SetThreadCount(threads);
        Progress(base + 6);
        Check();

        Message(L"Preparing stitching service...");
        const MinCutStitch<T> stitcher;
        Progress(base + 7);
        Check();

        Message(L"Preparing gray images...");
        GrayF luminance;
        if constexpr (std::is_same_v<T, GrayF>) {
            luminance = picture;
        } else {
            luminance = GrayF(W, H, kWorkBorder);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    luminance.Pixel(x, y).v = LuminanceOf(picture.Pixel(x, y));
        }
        Progress(base + 8);
        Check();

        GrayF dataTerm(W, H, kWorkBorder);
        // The value -1 means not computed yet. An entry is filled when its pixel is first scanned
        // as part of the front and is never reset, so later pastes do not change a data term
        // already cached.
        dataTerm.Fill(IntensityPix<float>{-1.0f});
        Mask boundary(W, H, kWorkBorder);
        Message(L"Preparing current boundary...");
        updateHoleBoundary(boundary, known, fillRegion, {0, 0}, {W - 1, H - 1});
        Progress(base + 9);
        Check();

        Diagnose("Total missing pixels: ", total);
        Diagnose("Entering inpainting loop");
        Diagnose("Pixels to paint: ", total);
        Message(L"Filling...");

        const int half = window / 2;
        const int area = window * window;
        // The comparison below is strict: with a window of 5, 10 known pixels out of 25 are too
        // few and 11 are enough.
        const double minKnown = static_cast<double>(0.4f);
        std::vector<FrontChoice> fronts;
        for (;;) {
            findBlockTimer.Start();
            // Stretches of rows are scanned apart (each caches the data terms of its own
            // rows) and joined in scan order, which picks what one scan of all rows picks.
            auto scanFront = [&](int y0, int y1) {
                FrontChoice choice;
                for (int y = y0; y < y1; ++y) {
                    const auto* brow = boundary.GetRow(y);
                    for (int x = 0; x < W; ++x) {
                        if (brow[x].v != 1)
                            continue;
                        float& cached = dataTerm.Pixel(x, y).v;
                        // Writing the cache from several threads works because each stretch
                        // touches only the entries of its own rows.
                        if (cached == -1.0f)
                            cached = gradScore(luminance, known, x, y);
                        const float priority = cached * confidence.Pixel(x, y).v;
                        // The strict comparison keeps the first pixel of equal priority, and the
                        // negated form also skips a priority that is NaN.
                        if (!(priority > choice.score))
                            continue;
                        // Centres the window on the front pixel and pushes it back inside the
                        // picture. For W = 100 and a window of 9, x = 2 gives corner 0 and x = 98
                        // gives min(94, 91) = 91.
                        const int cx = std::min(std::max(x - half, 0), W - window);
                        const int cy = std::min(std::max(y - half, 0), H - window);
                        const double fraction =
                            static_cast<double>(CountBlock(known, cx, cy, window, window)) / area;
                        // Too little known content gives the matcher nothing to compare, and a
                        // fully known window has nothing left to fill. Such pixels are passed
                        // over, even when their priority is the highest.
                        if (fraction > minKnown && fraction < 1.0) {
                            choice.corner = {cx, cy};
                            choice.score = priority;
                        }
                    }
                }
                return choice;
            };
            // When no front pixel qualifies, the corner stays at (0, 0). If the block there has
            // nothing to fill, the round ends the loop through the toFill test, and the outcome
            // becomes incomplete should pixels remain.
            Position best{0, 0};
            if (threads == 1) {
                best = scanFront(0, H).corner;
            } else {
                // Aims at about eight stretches per thread so that uneven rows even out, but at
                // least 8 rows each. With H = 1000 and 4 threads a stretch has 31 rows, which
                // makes 33 stretches, the last one holding rows 992 to 999.
                const int stretch = std::max(8, H / (8 * threads));
                const int count = (H + stretch - 1) / stretch;
                fronts.assign(static_cast<size_t>(count), FrontChoice());
                auto item = [&](int i) {
                    fronts[static_cast<size_t>(i)] =
                        scanFront(i * stretch, std::min(H, (i + 1) * stretch));
                };
                RunShared(threads, count, item);
                float bestScore = -1.0f;
                // Stretches are visited from top to bottom with a strict comparison, so of equal
                // scores the uppermost wins, as in the single scan.
                for (const FrontChoice& f : fronts)
                    if (f.score > bestScore) {
                        bestScore = f.score;
                        best = f.corner;
                    }
            }
            findBlockTimer.End();

            otherTimer.Start();
            const T targetBlock = getBlock(picture, best, window, window);
            const Mask knownBlock = getBlock(known, best, window, window);
            const Mask fillBlock = getBlock(fillRegion, best, window, window);
            // Counted from the block copies before the paste: these are the pixels this round is
            // expected to settle, and the count is taken off remaining once a source is found.
            int64_t toFill = 0;
            for (int r = 0; r < window; ++r)
                for (int c = 0; c < window; ++c)
                    toFill += fillBlock.Pixel(c, r).v && !knownBlock.Pixel(c, r).v;
            otherTimer.End();

            findMatchTimer.Start();
            Position source{-1, -1};
            try {
                source = matcher.findBestBlockPyramid(targetBlock, knownBlock, known, area / 4,
                                                      0.01f, best.first, levels, &internalTimer);
            } catch (abi::__forced_unwind&) {
                // On glibc, thread cancellation unwinds the stack with this exception, and a
                // handler that swallows it makes the runtime abort the process. It therefore has
                // to be caught and rethrown ahead of the general handler.
                throw;
            } catch (...) {
                // Any other failure inside the search counts as finding no source, so the pixels
                // pasted so far are kept instead of being lost to an exception.
                source = {-1, -1};
            }
            findMatchTimer.End();
            // No source block: what was pasted so far stays, consistently marked, and the
            // ending says the fill is not complete.
            if (source.first < 0 || source.second < 0) {
                Diagnose("Failed to match");
                outcome.status = InpaintOutcome::kMatchFailed;
                break;
            }
            remaining -= toFill;

            otherTimer.Start();
            // The source is cut from the current picture, which includes earlier pastes, while the
            // matcher compared against the content held in its own pyramid.
            const T sourceBlock = getBlock(picture, source, window, window);
            const Mask sourceKnown = getBlock(known, source, window, window);
            const GrayF confidenceBlock = getBlock(confidence, best, window, window);
            const Mask cut = stitcher.stitchPatch(picture, known, knownPyramid, known, sourceBlock,
                                                  sourceKnown, best.first, best.second);
            Mask taken(window, window, kWorkBorder);
            for (int r = 0; r < window; ++r)
                for (int c = 0; c < window; ++c)
                    if (cut.Pixel(c, r).v == 0) {
                        // A 0 in cut marks a pixel taken from the source. Those pixels get the new
                        // confidence and count as changed, even if they were known before and only
                        // the seam replaced them.
                        taken.Pixel(c, r).v = 1;
                        changed.Pixel(best.first + c, best.second + r).v = 1;
                    }
            Position topLeft, bottomRight;
            calcAreaForUpdateBoundary(known, best, window, window, topLeft, bottomRight);
            // Runs after the paste because the front has to be derived from the updated known
            // mask. Only the surroundings of the block are redone; the rest of the front is still
            // valid.
            updateHoleBoundary(boundary, known, fillRegion, topLeft, bottomRight);
            float confidenceSum = 0.0f;
            for (int r = 0; r < window; ++r)
                for (int c = 0; c < window; ++c)
                    confidenceSum += confidenceBlock.Pixel(c, r).v;
            // The mean covers the whole window, missing pixels counting as 0: with 50 of 81 pixels
            // at confidence 1 the pasted ones get about 0.62. Confidence thus falls towards the
            // middle of the hole, which favours fronts close to original content.
            const float meanConfidence = confidenceSum / static_cast<float>(area);
            setBlockMask(confidence, taken, best, IntensityPix<float>{meanConfidence});
            // Maps the filled share onto what is left of the progress bar. With base 11 and half
            // the pixels remaining it reports 21 + 0.5 * 79 = 60.5.
            Progress(base + 10 +
                     (1.0 - static_cast<double>(remaining) / static_cast<double>(total)) *
                         (100.0 - (base + 10)));
            Check();
            otherTimer.End();

            // A round that had nothing to fill would repeat itself, so the loop ends here without
            // counting it as a step.
            if (toFill == 0)
                break;
            ++steps;
            if (steps >= kMaxSteps) {
                // Reaching the limit in the very round that fills the last pixel still counts as
                // complete.
                if (remaining >= 1)
                    outcome.status = InpaintOutcome::kStepLimit;
                break;
            }
            if (remaining < 1)
                break;
        }
    }

    Diagnose("Continue: ", continueTimer.GetTotalTime());
    Diagnose("Find Block: ", findBlockTimer.GetTotalTime());
    Diagnose("Find Match: ", findMatchTimer.GetTotalTime());
    Diagnose("Internal Match Timer: ", internalTimer.GetTotalTime());
    Diagnose("Other: ", otherTimer.GetTotalTime());

    // The result is gathered before known is overwritten, because it needs the mask as the fill
    // left it. Reversing the two assignments below it would be harmless, but this line must stay
    // ahead of both.
    Mask knownAfter = Combine(known, finalMask, [](bool a, bool b) { return a && b; });
    target = knownAfter;
    known = changed;
    outcome.steps = steps;
    outcome.total = total;
    outcome.remaining = std::max<int64_t>(remaining, 0);
    // Catches the loop ending early through the toFill test; a failed match and the step limit
    // have already set their own status.
    if (outcome.status == InpaintOutcome::kComplete && outcome.remaining > 0)
        outcome.status = InpaintOutcome::kIncomplete;
    if (m_progressTask)
        m_progressTask->End();
    return outcome;
}

// Runs the fill on 8-bit images. If the longer side exceeds maxDimension, the work is done on a
// square copy of that size and only changed pixels are brought back, so untouched ones keep their
// full-resolution values; a maxDimension of 0 turns this off. On return targetMask holds the known
// pixels and sourceMask the changed ones, following the swap made by the inner routine.
template <typename T>
InpaintOutcome InpaintPatchCut<T>::FillHole(VxImage& picture, VxImage& sourceMask,
                                            VxImage& targetMask, int window, int dilation,
                                            int levels, float kmeansWeight, float maxDimension)
{
    constexpr int channels = static_cast<int>(PixelType::Channels().size());
    const int w = picture.GetWidth();
    const int h = picture.GetHeight();
    const ImageModel& model = picture.GetModel();
    auto isGrayMask = [&](const VxImage& m) {
        return m.GetWidth() == w && m.GetHeight() == h && m.GetSamplesPerPixel() == 1 &&
               m.GetBitsPerSample() == 8;
    };
    if (model.GetColorSpace() != SpaceOf<PixelType>() || picture.GetSamplesPerPixel() != channels ||
        picture.GetBitsPerSample() != 8 || !isGrayMask(sourceMask) || !isGrayMask(targetMask))
        throw PictureFormatError(VX_LOC, model, picture.GetBitsPerSample());

    Message(L"Fill Hole (VxImage)");
    Progress(0);
    const bool resample = maxDimension != 0.0f && static_cast<float>(std::max(w, h)) > maxDimension;
    // Truncation turns a limit between 0 and 1 into 0, and a negative limit is below 1 as well;
    // both are rejected before the divisions by s.
    const int s = resample ? static_cast<int>(maxDimension) : 0;
    if (resample && s < 1)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    VxMatrix3x3 forward, backward;
    if (resample) {
        // Width and height are scaled separately, since the working copy is square: 4000 × 3000 at
        // a limit of 1000 shrinks by 0.25 and 0.333 and grows back by 4 and 3. The caller's window
        // is replaced because it was meant for full-size pixels.
        forward.Scale(double(s) / w, double(s) / h, true);
        backward.Scale(double(w) / s, double(h) / s, true);
        Diagnose("Resizing images to ", static_cast<double>(maxDimension), "^2 pixels");
        window = kResampledWindow;
    }
    const int threads = ThreadsFor(m_searchThreads);
    // Full-size copies of the three images, border cleared: rendering writes the border of
    // the image it reads, and the caller's images (border included) are not touched before
    // the fill has succeeded. The return to full size renders into the same copies, so their
    // pages are faulted in once.
    std::unique_ptr<VxImage> fullPicture, fullSource, fullTarget;
    std::unique_ptr<VxImage> smallPicture, smallSource, smallTarget;
    if (resample) {
        fullPicture = std::make_unique<VxImage>(VxSize<long>(w, h), model, 4);
        fullSource = std::make_unique<VxImage>(VxSize<long>(w, h), ImageModel::ms_GRAY, 4);
        fullTarget = std::make_unique<VxImage>(VxSize<long>(w, h), ImageModel::ms_GRAY, 4);
        // Bands of buffer rows (border rows included) of the three copies, copied side by
        // side: each buffer row is written once, whole, as a cleared image with the rows
        // copied in.
        const std::pair<const VxImage*, VxImage*> copies[3] = {{&picture, fullPicture.get()},
                                                               {&sourceMask, fullSource.get()},
                                                               {&targetMask, fullTarget.get()}};
        const int32_t border = fullTarget->GetBorder();
        const int32_t bufferRows = h + 2 * border;
        // Bands have at least 64 rows where the image allows it, and there are at most four per
        // thread: 1008 buffer rows and 4 threads give min(15, 16) = 15. One threaded run uses a
        // single band per image.
        const int32_t bands =
            threads == 1 ? 1 : std::max(1, std::min(bufferRows / 64, 4 * threads));
        auto copyItem = [&](int i) {
            const auto& [from, to] = copies[i % 3];
            const int32_t band = i / 3;
            // Both ends use the same formula with consecutive band numbers, so neighbouring bands
            // meet without gap or overlap. The 64-bit product avoids overflow, and subtracting the
            // border turns buffer rows into image rows.
            const int32_t top = static_cast<int32_t>(int64_t(bufferRows) * band / bands) - border;
            const int32_t bottom =
                static_cast<int32_t>(int64_t(bufferRows) * (band + 1) / bands) - border;
            const size_t stride = static_cast<size_t>(to->GetStride());
            const size_t rowBytes = static_cast<size_t>(w) * from->GetSamplesPerPixel();
            // Distance from the start of a buffer row to its first image pixel: the offset of row
            // 0 in the buffer, less the border rows above it.
            const size_t leftBytes = static_cast<size_t>(to->GetRow(0) - to->GetAlignedStart()) -
                                     static_cast<size_t>(border) * stride;
            for (int32_t y = top; y < bottom; ++y) {
                unsigned char* row =
                    to->GetAlignedStart() + static_cast<size_t>(y + border) * stride;
                if (y < 0 || y >= h) {
                    std::memset(row, 0, stride);
                    continue;
                }
                std::memset(row, 0, leftBytes);
                std::memcpy(row + leftBytes, from->GetRow(y), rowBytes);
                std::memset(row + leftBytes + rowBytes, 0, stride - leftBytes - rowBytes);
            }
        };
        RunShared(threads, 3 * bands, copyItem);

        // The three renders at the working size run side by side: each reads its own copy.
        const VxRect<long> workRect(0, 0, s, s);
        // Each item reads its own full-size copy and fills its own pointer, so the three need no
        // lock.
        auto shrinkItem = [&](int i) {
            VxImage* full = copies[i].second;
            auto small = std::make_unique<VxImage>(VxSize<long>(s, s), full->GetModel(), 4);
            small->Clear(0);
            full->TransformTo(small.get(), forward, workRect, -1, false, false);
            (i == 0 ? smallPicture : i == 1 ? smallSource : smallTarget) = std::move(small);
        };
        RunShared(threads, 3, shrinkItem);
    }

    Message(L"Converting Image...");
    T work;
    if (resample) {
        ConvertToVxBaseImage(work, smallPicture.get(), true);
    } else {
        ConvertToVxBaseImage(work, &picture, true);
    }
    Check();
    Progress(1);

    Message(L"Converting Source...");
    Mask known;
    if (resample) {
        ConvertToVxBaseImage(known, smallSource.get(), true);
    } else {
        ConvertToVxBaseImage(known, &sourceMask, true);
    }
    Check();
    Progress(2);

    Message(L"Converting Target...");
    Mask target;
    if (resample) {
        // Interpolation must never shrink the hole.
        for (int y = 0; y < s; ++y) {
            // An interpolated edge value such as 40 would fall below the limit of 128 in Threshold
            // and drop out of the hole, so every nonzero value is raised to 255 first.
            unsigned char* row = smallTarget->GetRow(y);
            for (int x = 0; x < s; ++x)
                if (row[x] != 0)
                    row[x] = 255;
        }
        ConvertToVxBaseImage(target, smallTarget.get(), true);
    } else {
        ConvertToVxBaseImage(target, &targetMask, true);
    }
    Check();
    Progress(3);

    Message(L"Threshing Source...");
    Threshold(known);
    Check();
    Progress(4);
    Message(L"Threshing Target...");
    Threshold(target);
    Check();
    Progress(5);

    Message(L"Calling Base Routine...");
    InpaintOutcome outcome = FillHole(work, known, target, window, dilation, levels, kmeansWeight);
    outcome.resampled = resample;

    // Without resampling the working images match the caller's pixel for pixel, so they are
    // written back whole and no merging is needed.
    if (!resample) {
        VxBaseImageIO2::ConvertFromVxBaseImageT(&picture, work);
        WriteMask(targetMask, target);
        WriteMask(sourceMask, known);
        return outcome;
    }

    VxBaseImageIO2::ConvertFromVxBaseImageT(smallPicture.get(), work);
    WriteMask(*smallSource, known);
    WriteMask(*smallTarget, target);

    // Back to full size. The known pixels are wanted everywhere; the changed pixels and their
    // content only in the rows that the changed pixels of the copy reach, two rows of the copy
    // on either side (bilinear sampling reads one), the rest of the changed mask being 0. A
    // copy resampled down in either direction gets every row. Every row is rendered exactly
    // as a render of the whole picture renders it, so the bytes do not depend on the band.
    int32_t bandTop = 0;
    int32_t bandBottom = h;
    if (s <= w && s <= h) {
        // Here known already holds the changed pixels. The two loops find the first and last rows
        // that contain any; if there are none, the band is empty and no picture rows are rendered.
        int32_t first = s, last = -1;
        for (int32_t y = 0; y < s && first == s; ++y)
            if (CountBlock(known, 0, y, s, 1) != 0)
                first = y;
        for (int32_t y = s - 1; y >= first && last < 0; --y)
            if (CountBlock(known, 0, y, s, 1) != 0)
                last = y;
        if (last < 0) {
            bandTop = bandBottom = 0;
        } else {
            const double rowsPerRow = static_cast<double>(h) / s;
            // With h = 3000 and s = 1000 one row of the copy covers 3 rows. Changed rows 100 to
            // 200 give a band from 98 * 3 - 2 = 292 up to, but not including, 203 * 3 + 2 = 611.
            bandTop = std::clamp(static_cast<int32_t>(std::floor((first - 2) * rowsPerRow)) - 2,
                                 0, h);
            bandBottom = std::clamp(
                static_cast<int32_t>(std::ceil((last + 3) * rowsPerRow)) + 2, bandTop, h);
        }
    }
    // The full-size copies take the rendering; only the rows rendered are cleared and read.
    struct Piece
    {
        VxImage* small;
        VxImage* full;
        int32_t top;
        int32_t bottom;
    };
    std::vector<Piece> pieces;
    auto split = [&](VxImage* small, VxImage* full, int32_t top, int32_t bottom) {
        const int32_t rows = bottom - top;
        // Pieces follow the same idea as the bands above, with at most two per thread. An empty
        // range still computes a count of 1, and the rows test in the loop keeps it from adding a
        // piece.
        const int32_t count = threads == 1 ? 1 : std::max(1, std::min(rows / 64, 2 * threads));
        for (int32_t k = 0; k < count && rows > 0; ++k)
            pieces.push_back({small, full, top + static_cast<int32_t>(int64_t(rows) * k / count),
                              top + static_cast<int32_t>(int64_t(rows) * (k + 1) / count)});
    };
    // The known mask is rendered for all rows because it is written out everywhere, while the
    // other two are needed only inside the band.
    split(smallTarget.get(), fullTarget.get(), 0, h);
    split(smallPicture.get(), fullPicture.get(), bandTop, bandBottom);
    split(smallSource.get(), fullSource.get(), bandTop, bandBottom);
    auto render = [&](int i) {
        const Piece& p = pieces[static_cast<size_t>(i)];
        const size_t rowBytes = static_cast<size_t>(w) * p.full->GetSamplesPerPixel();
        for (int32_t y = p.top; y < p.bottom; ++y)
            std::memset(p.full->GetRow(y), 0, rowBytes);
        // Rendering writes the border of the image it reads: a piece that may run beside
        // another of the same image reads a copy of its own.
        std::unique_ptr<VxImage> own;
        VxImage* small = p.small;
        if (threads > 1) {
            own = std::make_unique<VxImage>(*p.small);
            small = own.get();
        }
        small->TransformTo(p.full, backward, VxRect<long>(0, p.top, w, p.bottom), -1, false,
                           false);
    };
    RunShared(threads, static_cast<int>(pieces.size()), render);

    // Only hole pixels and pixels that seams changed take the resampled content.
    auto write = [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            const unsigned char* tgt = fullTarget->GetRow(y);
            unsigned char* outSource = sourceMask.GetRow(y);
            unsigned char* outTarget = targetMask.GetRow(y);
            for (int32_t x = 0; x < w; ++x)
                outTarget[x] = tgt[x] != 0 ? 255 : 0;
            // Outside the band fullSource still holds the copy of the caller's mask and was never
            // rendered, so it must not be read there. No pixel changed in these rows, hence 0.
            if (y < bandTop || y >= bandBottom) {
                std::memset(outSource, 0, static_cast<size_t>(w));
                continue;
            }
            const unsigned char* src = fullSource->GetRow(y);
            const unsigned char* from = fullPicture->GetRow(y);
            unsigned char* to = picture.GetRow(y);
            for (int32_t x = 0; x < w; ++x) {
                // The changed mask is written as interpolated, not as 0 or 255. Any nonzero value
                // takes the filled content, so the soft rim of a changed area is replaced as well.
                outSource[x] = src[x];
                if (src[x] != 0)
                    std::copy_n(from + x * channels, channels, to + x * channels);
            }
        }
    };
    // The row ranges do not overlap, so the items write to separate parts of the caller's images.
    // With fewer rows than items some ranges are simply empty.
    const int writes = threads == 1 ? 1 : 2 * threads;
    auto writeItem = [&](int i) {
        write(static_cast<int32_t>(int64_t(h) * i / writes),
              static_cast<int32_t>(int64_t(h) * (i + 1) / writes));
    };
    RunShared(threads, writes, writeItem);
    return outcome;
}

// Both FillHole overloads are compiled here for these three pixel types. LuminanceOf and SpaceOf
// treat whatever is neither gray nor RGB as CMYK, so another type would need its own branch in
// each.
template class InpaintPatchCut<VxBaseImage<IntensityPix<float>>>;
template class InpaintPatchCut<VxBaseImage<RgbPix<float>>>;
template class InpaintPatchCut<VxBaseImage<CmykPix<float>>>;

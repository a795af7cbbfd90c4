#pragma once

// Exemplar-based filling of the holes of a picture: the fill front is walked in priority
// order (confidence times an isophote data term), each chosen block of the hole is matched
// against fully known blocks of the same picture and the source block is stitched in along a
// minimum-cost seam.

#include "image/VxBaseImage.h"
#include "image/VxImage.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

class ProgressUpdater;

// Receives the fill's diagnostic lines (sizes, settings, stage timings), one line at a time
// without its line break. It may be called from any thread that fills, so it must be safe to
// call concurrently.
using InpaintDiagnostics = std::function<void(const std::string& line)>;

// Routes the diagnostic lines of every later fill, in the whole process. An empty function
// restores the default, standard error.
void SetInpaintDiagnostics(InpaintDiagnostics hook);

// How a fill ended. Only kComplete means that every pixel to paint was painted; the other
// endings leave a consistent partial fill (pasted pixels are known, the masks say which)
// that the caller must report.
struct InpaintOutcome
{
    enum Status : int32_t
    {
        kComplete = 0,
        kStepLimit = 1,   // the most fill steps ran and pixels were still missing
        kMatchFailed = 2, // the block search failed or found no source block
        kIncomplete = 3,  // no block of the front could take more pixels
    };
    Status status = kComplete;
    int32_t window = 0;         // the window the fill worked with
    bool windowReduced = false; // the picture was smaller than the window asked for
    bool resampled = false;     // the entry filled a resampled copy
    int32_t steps = 0;          // fill steps run
    int64_t total = 0;          // pixels to paint at the start
    int64_t remaining = 0;      // of those, still missing at the end
};

template <typename T>
class InpaintPatchCut
{
public:
    using PixelType = typename T::PixelType;
    using Mask = VxBaseImage<IntensityPix<unsigned char>>;
    using Position = std::pair<int, int>;

    static constexpr int32_t kMaxSteps = 8000;
    static constexpr int32_t kResampledWindow = 30;
    static constexpr int32_t kWorkBorder = 64;

    explicit InpaintPatchCut(ProgressUpdater* progressTask = nullptr) : m_progressTask(progressTask)
    {}
    void SetProgressTask(ProgressUpdater* task) { m_progressTask = task; }
    // Threads of the block search (1, the default: the calling thread; 0: every hardware
    // thread); the fill does not depend on it.
    void SetSearchThreads(int count) { m_searchThreads = count; }

    // The byte-image entry: picture (gray, RGB or CMYK to match T, no alpha), source mask
    // (pixels that may serve as exemplars) and target mask (pixels to fill), gray and of one
    // size. A non-zero maximum dimension below the picture's larger side fills a square
    // resampled copy of that side with window 30. On return the picture is filled, the
    // source image holds the changed pixels and the target image the known pixels, as 0 or
    // 255. On cancellation (USER_CANCELED_ERR) the three images are unchanged.
    InpaintOutcome FillHole(VxImage& picture, VxImage& sourceMask, VxImage& targetMask, int window,
                            int dilation, int levels, float kmeansWeight, float maxDimension);

    // The core fill on a float picture and two 0/1 masks of its size and one border. On
    // return known holds the changed pixels (target plus every pixel a seam took from a
    // source block) and target the known pixels within the fill's reach. On cancellation the
    // picture and known mask keep what was pasted so far.
    InpaintOutcome FillHole(T& picture, Mask& known, Mask& target, int window, int dilation,
                            int levels, float kmeansWeight);

    // The inclusive rectangle in which the front changes after a width × height block was
    // pasted at position.
    static void calcAreaForUpdateBoundary(const Mask& mask, const Position& position, int width,
                                          int height, Position& topLeft, Position& bottomRight);
    // Recomputes the front (1 on the left or upper pixel of every known/missing pair whose
    // missing pixel lies in the fill region) inside the inclusive rectangle.
    static void updateHoleBoundary(Mask& boundary, const Mask& known, const Mask& fillRegion,
                                   const Position& topLeft, const Position& bottomRight);

private:
    void Check() const;
    void Message(const wchar_t* text) const;
    void Progress(double percent) const;

    ProgressUpdater* m_progressTask = nullptr;
    int m_searchThreads = 1;
};

// The data term of front pixel (x, y): how strongly an isophote of the luminance flows into
// the hole there. 0 within 6 pixels of the picture's edge.
float gradScore(const VxBaseImage<IntensityPix<float>>& luminance,
                const VxBaseImage<IntensityPix<unsigned char>>& known, int x, int y);

// A new width × height image (border 64, origin (0, 0)) of the pixels at position onward.
template <typename I>
I getBlock(const I& image, std::pair<int, int> position, int width, int height)
{
    I block(width, height, 64);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            block.Pixel(c, r) = image.Pixel(position.first + c, position.second + r);
    return block;
}

// Writes value into every pixel (x + c, y + r) whose mask pixel (c, r) is set.
template <typename I>
void setBlockMask(I& image, const VxBaseImage<IntensityPix<unsigned char>>& mask,
                  std::pair<int, int> position, typename I::PixelType value)
{
    for (int r = 0; r < mask.GetHeight(); ++r)
        for (int c = 0; c < mask.GetWidth(); ++c)
            if (mask.Pixel(c, r).v != 0)
                image.Pixel(position.first + c, position.second + r) = value;
}

extern template class InpaintPatchCut<VxBaseImage<IntensityPix<float>>>;
extern template class InpaintPatchCut<VxBaseImage<RgbPix<float>>>;
extern template class InpaintPatchCut<VxBaseImage<CmykPix<float>>>;

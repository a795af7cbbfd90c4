#pragma once

// The best fully known source block for a partly missing target block of the same picture,
// searched coarse to fine: the bounding box of the known region at the coarsest level over a
// thinned set of candidates, then a small window around the doubled position at each finer
// level. Candidates may be scored on several threads; the choice follows the scan order, so
// the result is the one a single thread gives.

#include "foundation/VxTimer.h"
#include "image/VxBaseImage.h"
#include "image/VxBaseImagePyramid.h"

#include <cstdint>
#include <utility>
#include <vector>

template <typename T>
class FindMatchingBlock
{
public:
    using PixelType = typename T::PixelType;
    using Mask = VxBaseImage<IntensityPix<unsigned char>>;
    using MaskPyramid = VxBaseImagePyramid<Mask>;

    // A search rectangle with inclusive extents: width = right - left + 1.
    struct ClipROI
    {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    // The picture is copied into the image pyramid, so later pasting does not change the
    // candidates' content; the known-mask pyramid's levels stay shared with the caller's.
    FindMatchingBlock(const T& picture, const Mask& known, MaskPyramid& knownPyramid,
                      int blockWidth, int blockHeight, int numLevels, float kmeansWeight);

    // Top-left corner (x, y) of the best source block at full resolution, or (-1, -1).
    std::pair<int, int> findBestBlockPyramid(const T& block, const Mask& blockMask,
                                             const Mask& known, int coverage, float earlyAccept,
                                             int hint, int numLevels, VxTimer* timer);

    // Best corner at the current level, or (-1, -1).
    std::pair<int, int> findBestBlock(const T& picture, const ClipROI& rect, const T& block,
                                      const Mask& blockMask, const Mask& coverageMask, int coverage,
                                      float earlyAccept, int hint);

    // Block positions where the block mask is 0 and the coverage mask at (x + c, y + r) is 1.
    int countAddedPixels(const Mask& coverageMask, const Mask& blockMask, int x, int y) const;
    ClipROI findBoundingBox(const Mask& mask) const;
    void preProcessFilters();
    Mask GetSparseMask(const T& picture, const Mask& candidates, int blockWidth,
                       int blockHeight) const;

    // Threads that score candidates: 1 (the default) scores on the calling thread, 0 uses
    // every hardware thread. The result does not depend on it. Only the scans of the coarse
    // levels can be shared, less than half of a fill, so more threads rarely pay.
    void SetThreadCount(int count) { m_threadCount = count; }

    const Mask& GetCandidateMask(int level) const { return m_candidateMasks.at(size_t(level)); }
    const ClipROI& GetSearchRect(int level) const { return m_searchRects.at(size_t(level)); }
    int GetBlockWidth(int level) const { return m_blockWidths.at(size_t(level)); }

private:
    VxBaseImagePyramid<T> m_imagePyramid;
    Mask m_knownMask;
    std::vector<ClipROI> m_searchRects;
    std::vector<int> m_blockWidths;
    std::vector<int> m_blockHeights;
    std::vector<Mask> m_candidateMasks;
    int m_currentLevel = 0;
    int m_numLevels = 0;
    float m_kmeansWeight = 0.0f;
    MaskPyramid m_knownPyramid;
    int m_threadCount = 1;
};

extern template class FindMatchingBlock<VxBaseImage<IntensityPix<float>>>;
extern template class FindMatchingBlock<VxBaseImage<RgbPix<float>>>;
extern template class FindMatchingBlock<VxBaseImage<CmykPix<float>>>;

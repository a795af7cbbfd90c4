#pragma once

// Coarse-to-fine graph-cut segmentation of the pixels a scribble asks about: the coarsest
// pyramid level of the region is cut whole, and every finer level inherits the result and
// re-cuts only a band around the coarse boundary. Each cut is a minimum cut on an 8-connected
// pixel graph whose edge weights fall with colour difference.

#include "algorithms/MaxFlowGraph.h"
#include "foundation/VxGeometry.h"
#include "image/VxBaseImage.h"
#include "image/VxBaseImagePyramid.h"

#include <array>
#include <cstdint>
#include <future>
#include <memory>
#include <vector>

// Edge weight by colour distance d (0..255): exp(-d² / (2 × 12.75²)) × 1000 + 1, so 1001 for
// equal colours down to 1.
extern const std::array<int32_t, 256> weight_lookup_table;

template <class ImageT>
class Segmentation
{
public:
    using LabelImage = VxBaseImage<IntensityPix<unsigned char>>;
    using Pyramid = VxBaseImagePyramid<ImageT>;

    // Working codes of the per-level label images.
    static constexpr unsigned char NO_SEGMENT = 0; // undecided: gets a graph node
    static constexpr unsigned char FOREGROUND = 1; // fixed, pulls towards the source
    static constexpr unsigned char BACKGROUND = 2; // fixed, pulls towards the sink
    static constexpr unsigned char EXCLUDED = 3;   // no node, no edges, no pull

    // Scribble values.
    static constexpr unsigned char SCRIBBLE_KEEP = 0;
    static constexpr unsigned char SCRIBBLE_DECIDE = 1;
    static constexpr unsigned char SCRIBBLE_LOCKED = 2;

    Segmentation() = default;
    ~Segmentation();
    Segmentation(const Segmentation&) = delete;
    Segmentation& operator=(const Segmentation&) = delete;

    // Decides the pixels whose scribble is 1: those that end on the source side receive the
    // foreground value in the label image; nothing else changes. The label and scribble images
    // have the size of pyramid level 0 (LOGICAL_ERROR otherwise). Running out of memory raises
    // OUT_OF_MEM_ERR and leaves the label image unchanged.
    void DoSegmentation(const Pyramid& pyramid, LabelImage& labels, const LabelImage& scribble,
                        unsigned char foreground);
    // The same with a scribble that covers only the part of the picture whose top-left pixel
    // is at: every pixel outside it is to be kept. It must lie inside the picture and have a
    // zero border of at least 2 pixels, which the cut's region may reach (LOGICAL_ERROR
    // otherwise). A stroke that asks about a small part of a large picture then needs no
    // picture-sized scribble, nor a search through one.
    void DoSegmentation(const Pyramid& pyramid, LabelImage& labels, const LabelImage& scribble,
                        VxPoint<int32_t> at, unsigned char foreground);

    // The steps, public for tests; an object serves one DoSegmentation.
    void Init(const Pyramid& pyramid, const LabelImage& labels, const LabelImage& scribble,
              VxPoint<int32_t> at = VxPoint<int32_t>(0, 0));
    void SegmentOneLevel(int level);
    void UpSampleSegmentation(int level);
    void HandleIsolatedPixels();
    void SetOutput(LabelImage& labels) const;

    // What the cuts cost, for measurements: the time spent finding the flows and the size of
    // the graphs, summed over the levels.
    struct Statistics
    {
        double flowSeconds = 0.0;
        int64_t nodes = 0;
        int64_t edgePairs = 0;
        int64_t largestLevelNodes = 0;
    };
    const Statistics& GetStatistics() const { return m_stats; }

    int GetTopLevel() const { return m_topLevel; }
    const std::vector<VxRect<int>>& GetRects() const { return m_rects; }
    const std::vector<LabelImage>& GetLevelLabels() const { return m_levelLabels; }

private:
    // The colour of pixel (x, y) of a level's region. The region of a coarse level can reach
    // one column or row past its pyramid level; such pixels read the level's border, or black
    // when the level has none.
    RgbPix<short> LevelColor(int level, int32_t x, int32_t y) const
    {
        const LevelView& v = m_levelImages[size_t(level)];
        if (x >= v.readableW || y >= v.readableH)
            return RgbPix<short>{};
        return v.image.GetInnerRow(v.top + y)[v.left + x];
    }

    struct LevelView
    {
        ImageT image;     // shares the pyramid level's pixels
        int32_t left = 0; // region's top-left in the level's inner pixels
        int32_t top = 0;
        int32_t readableW = 0; // columns from left that lie inside the bordered buffer
        int32_t readableH = 0;
    };

    std::vector<VxRect<int>> m_rects;
    std::vector<LevelView> m_levelImages;
    std::vector<LabelImage> m_levelLabels;
    int m_topLevel = 0;
    unsigned char m_foreground = 0;
    // The caller's scribble, shared: only pixels it asks about may change after the last cut.
    // Its top-left pixel lies at picture pixel m_scribbleAt.
    LabelImage m_scribble;
    VxPoint<int32_t> m_scribbleAt{0, 0};
    Statistics m_stats;
    std::unique_ptr<SegGraph::Arena> m_arena;
    // Room for the copy of a level that an upsampling marks its band in, as large as the
    // largest level upsampled, and the pages of it and of the level label images that a second
    // thread brings in from Init on (see BringInAhead).
    LabelImage m_bandScratch;
    std::future<void> m_ahead;

    void BringInAhead(LabelImage& base);
    void AwaitAhead();
    LabelImage BandCopy(const LabelImage& level);
};

extern template class Segmentation<VxBaseImage<RgbPix<short>>>;

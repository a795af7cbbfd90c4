#include "algorithms/BlockMatch.h"

#include "algorithms/InpaintPatchCut.h"
#include "test_inpaint_pictures.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace inpaint_test;
using Pos = std::pair<int, int>;
using MaskPyramid = VxBaseImagePyramid<Mask>;

template <typename I>
struct Search
{
    I picture;
    Mask known;
    MaskPyramid pyramid;
    int window;
    int levels;

    Search(I p, Mask k, int win, int lev)
        : picture(std::move(p)), known(std::move(k)), window(win), levels(lev)
    {
        pyramid = MaskPyramid(known, levels, false, true);
    }
    FindMatchingBlock<I> Make(float kmeans = 0.0f)
    {
        return FindMatchingBlock<I>(picture, known, pyramid, window, window, levels, kmeans);
    }
    Pos Find(FindMatchingBlock<I>& finder, const I& block, const Mask& blockMask,
             float accept = 0.01f)
    {
        return finder.findBestBlockPyramid(block, blockMask, known, window * window / 4, accept, 0,
                                           levels, nullptr);
    }
};

// The block at pos with every known pixel raised by offset, and its mask with the
// bottom-right quarter missing.
template <typename I>
std::pair<I, Mask> TargetFrom(const I& picture, Pos pos, int window, float offset)
{
    I block = getBlock(picture, pos, window, window);
    for (int y = 0; y < window; ++y)
        for (int x = 0; x < window; ++x)
            for (auto m : I::PixelType::Channels())
                block.Pixel(x, y).*m += offset;
    Mask mask = FilledMask(window, window, 1);
    SetRect(mask, window / 2, window / 2, window - window / 2, window - window / 2, 0);
    return {block, mask};
}

TEST(BlockMatch, UniqueBestBlockIsFoundAtEveryPyramidDepth)
{
    const Pos source{20, 12};
    for (int levels : {1, 2, 3}) {
        Mask known = FilledMask(96, 96, 1);
        SetRect(known, 64, 64, 20, 20, 0);
        Search<GrayF> s(CellPicture<GrayF>(96, 96, 4), known, 16, levels);
        auto finder = s.Make();
        const auto [block, mask] = TargetFrom(s.picture, source, 16, 1.0f);
        EXPECT_EQ(s.Find(finder, block, mask), source) << levels << " levels";
    }
}

TEST(BlockMatch, EqualCostsGoToTheFirstBlockInTheRotatedScanOrder)
{
    // Two identical sources, rows 10 and 40; the coarsest scan starts at row (hint - 6) mod 52
    // and never visits the row just before its start.
    const Pos first{8, 10};
    const Pos second{40, 40};
    GrayF picture = NoisePicture<GrayF>(64, 64, 21);
    CopyRect(picture, first.first, first.second, 12, 12, second.first, second.second);
    Search<GrayF> s(picture, FilledMask(64, 64, 1), 12, 1);
    auto finder = s.Make();
    GrayF block = getBlock(picture, first, 12, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            block.Pixel(x, y).v += 1.0f;
    Mask blockMask = FilledMask(12, 12, 1);
    blockMask.Pixel(5, 5).v = 0;
    const auto& rect = finder.GetSearchRect(0);

    struct Case
    {
        int hint;
        Pos expected;
    };
    const Case cases[] = {
        {6, first},       // start row 0
        {26, second},     // start row 20: row 40 comes before the wrap
        {6 + 11, second}, // start row 11: row 10 is the one row never visited
        {6 + 41, first},  // start row 41: row 40 is never visited
    };
    for (const Case& c : cases)
        EXPECT_EQ(finder.findBestBlock(picture, rect, block, blockMask, s.known, 10, 0.01f, c.hint),
                  c.expected)
            << "hint " << c.hint;
}

TEST(BlockMatch, EarlyAcceptTakesTheFirstGoodEnoughBlock)
{
    const Pos first{8, 10};
    const Pos exact{40, 40};
    GrayF picture = NoisePicture<GrayF>(64, 64, 33);
    CopyRect(picture, exact.first, exact.second, 12, 12, first.first, first.second);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            picture.Pixel(first.first + x, first.second + y).v += 0.005f;
    Search<GrayF> s(picture, FilledMask(64, 64, 1), 12, 1);
    auto finder = s.Make();
    const GrayF block = getBlock(picture, exact, 12, 12);
    Mask blockMask = FilledMask(12, 12, 1);
    blockMask.Pixel(0, 0).v = 0;
    const auto& rect = finder.GetSearchRect(0);
    // Cost about 0.7 at the first block, 0 at the exact one; the accept limit is 1.44.
    EXPECT_EQ(finder.findBestBlock(picture, rect, block, blockMask, s.known, 10, 0.01f, 6), first);
    EXPECT_EQ(finder.findBestBlock(picture, rect, block, blockMask, s.known, 10, 0.0f, 6), exact);
}

TEST(BlockMatch, ParallelScanChoosesExactlyWhatOneThreadChooses)
{
    Mask known = FilledMask(160, 160, 1);
    SetRect(known, 90, 70, 40, 30, 0);
    for (int levels : {1, 2}) {
        Search<RgbF> s(CellPicture<RgbF>(160, 160, 8), known, 20, levels);
        for (float kmeans : {0.0f, 0.6f}) {
            auto serial = s.Make(kmeans);
            serial.SetThreadCount(1);
            auto parallel = s.Make(kmeans);
            parallel.SetThreadCount(6);
            for (Pos at : {Pos{80, 60}, Pos{112, 85}, Pos{100, 90}, Pos{3, 140}}) {
                const RgbF block = getBlock(s.picture, at, 20, 20);
                const Mask blockMask = getBlock(known, at, 20, 20);
                const Pos a = s.Find(serial, block, blockMask);
                EXPECT_EQ(a, s.Find(parallel, block, blockMask))
                    << levels << " levels, weight " << kmeans;
                EXPECT_NE(a, (Pos{-1, -1}));
            }
        }
    }
}

// Several fills at once (one per sub-layer, say) share the search threads: each search
// still gets the single-thread answer, whether it got helpers or ran alone.
TEST(BlockMatch, SearchesOnSeveralThreadsAtOnceKeepTheirAnswers)
{
    Mask known = FilledMask(160, 160, 1);
    SetRect(known, 90, 70, 40, 30, 0);
    Search<RgbF> s(CellPicture<RgbF>(160, 160, 8), known, 20, 1);
    const std::vector<Pos> targets = {Pos{80, 60}, Pos{112, 85}, Pos{100, 90}, Pos{3, 140}};
    std::vector<Pos> expected;
    {
        auto serial = s.Make(0.6f);
        for (Pos at : targets)
            expected.push_back(
                s.Find(serial, getBlock(s.picture, at, 20, 20), getBlock(known, at, 20, 20)));
    }
    std::vector<std::vector<Pos>> found(4);
    std::vector<std::thread> callers;
    for (size_t t = 0; t < found.size(); ++t)
        callers.emplace_back([&, t] {
            auto finder = s.Make(0.6f);
            finder.SetThreadCount(3);
            for (int round = 0; round < 3; ++round)
                for (Pos at : targets)
                    found[t].push_back(s.Find(finder, getBlock(s.picture, at, 20, 20),
                                              getBlock(known, at, 20, 20)));
        });
    for (auto& c : callers)
        c.join();
    for (size_t t = 0; t < found.size(); ++t)
        for (size_t i = 0; i < found[t].size(); ++i)
            EXPECT_EQ(found[t][i], expected[i % targets.size()]) << "caller " << t << ", " << i;
}

TEST(BlockMatch, TooFewRowsOrNoKnownPixelsFindNothing)
{
    // A known band exactly as high as the block leaves no row to scan; one row more leaves
    // one, which the scan never visits. An empty known mask has a rectangle of negative size.
    for (int band : {12, 13, 0}) {
        Mask known = FilledMask(48, 48, 0);
        SetRect(known, 0, 20, 48, band, 1);
        Search<GrayF> s(NoisePicture<GrayF>(48, 48, 2), known, 12, 1);
        auto finder = s.Make();
        const GrayF block = getBlock(s.picture, Pos{4, 20}, 12, 12);
        Mask blockMask = FilledMask(12, 12, 1);
        blockMask.Pixel(11, 11).v = 0;
        EXPECT_EQ(s.Find(finder, block, blockMask), (Pos{-1, -1})) << band;
    }
}

TEST(BlockMatch, SparseCandidatesKeepColumnsThatAreMultiplesOfFive)
{
    GrayF flat(60, 60, 64);
    flat.Fill(IntensityPix<float>{80.0f});
    Search<GrayF> s(flat, FilledMask(60, 60, 1), 8, 1);
    auto finder = s.Make();
    const Mask& sparse = finder.GetCandidateMask(0);
    // Every block repeats its neighbours: where both windows of candidates are complete
    // (corners up to 60 - 2 x 8 + 1), only the columns that are multiples of 5 keep their
    // candidates, and those always do.
    for (int y = 0; y <= 60 - 8; ++y)
        for (int x = 0; x <= 60 - 8; ++x) {
            if (x % 5 == 0) {
                EXPECT_EQ(sparse.Pixel(x, y).v, 1) << x << "," << y;
            } else if (x >= 5 && y >= 5 && x <= 60 - 2 * 8 + 1 && y <= 60 - 2 * 8 + 1) {
                EXPECT_EQ(sparse.Pixel(x, y).v, 0) << x << "," << y;
            }
        }
}

} // namespace

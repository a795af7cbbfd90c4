#include "depth/DepthFunctors.h"

#include "test_traversal_support.h"

#include "foundation/VxException.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace depth_test;

TEST(LabelFunctor, FrontSubLayerOwnsThePixelFromAlpha128)
{
    struct Case
    {
        const char* name;
        std::vector<unsigned char> alphas; // by index
        std::vector<int> order;            // front-most first
        unsigned char label;
    };
    const Case cases[] = {
        {"front alpha 128", {0, 128}, {1, 0}, 2},
        {"front alpha 127 falls to the back even at alpha 0", {0, 127}, {1, 0}, 1},
        {"back alpha is never tested", {255, 0}, {1, 0}, 1},
        {"one sub-layer whatever its alpha", {0}, {0}, 1},
        {"middle of three", {0, 40, 200}, {1, 2, 0}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<const VxImage>> alphas;
        for (unsigned char a : c.alphas)
            alphas.push_back(GrayImage(6, 5, a));
        LabelImage labels(6, 5, 0);
        MattingDepthTraversalFunctor functor(static_cast<int>(alphas.size()), alphas, labels);
        std::vector<DPixel> sorted;
        for (int i : c.order)
            sorted.push_back(DPixel{0.0f, i});
        functor.Apply(VxRect<int>(1, 2, 4, 4), sorted.data());
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                const bool inside = x >= 1 && x < 4 && y >= 2 && y < 4;
                EXPECT_EQ(labels(x, y).v, inside ? c.label : 0) << x << "," << y;
            }
    }
}

TEST(LabelFunctor, RectangleReachingPastThePictureWritesOnlyInside)
{
    std::vector<std::shared_ptr<const VxImage>> alphas = {GrayImage(6, 5, 255)};
    LabelImage labels(6, 5, 2);
    labels.Fill(IntensityPix<unsigned char>{9});
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            labels(x, y).v = 0;
    MattingDepthTraversalFunctor functor(1, alphas, labels);
    DPixel sorted[1] = {{0.0f, 0}};
    functor.Apply(VxRect<int>(4, 3, 9, 9), sorted);
    EXPECT_EQ(labels(5, 4).v, 1);
    EXPECT_EQ(labels(6, 4).v, 9);
    EXPECT_EQ(labels(5, 5).v, 9);
}

struct Visibility
{
    std::vector<std::shared_ptr<VxImage>> alphas, cover, visible;
};

// The order is front first; depths are given in that order, by default one apart.
Visibility RunVisibility(const std::vector<unsigned char>& alphaByIndex,
                         const std::vector<int>& order, int times,
                         std::vector<float> depths = {})
{
    for (size_t k = depths.size(); k < order.size(); ++k)
        depths.push_back(float(order.size() - k));
    Visibility v;
    for (unsigned char a : alphaByIndex) {
        v.alphas.push_back(GrayImage(3, 3, a));
        v.cover.push_back(GrayImage(3, 3, a));
        v.visible.push_back(GrayImage(3, 3, a));
    }
    InpaintingDepthTraversalFunctor functor(static_cast<int>(alphaByIndex.size()), v.alphas,
                                            v.cover, v.visible);
    std::vector<DPixel> sorted;
    for (size_t k = 0; k < order.size(); ++k)
        sorted.push_back(DPixel{depths[k], order[k]});
    for (int t = 0; t < times; ++t)
        functor.Apply(VxRect<int>(0, 0, 3, 3), sorted.data());
    return v;
}

TEST(VisibilityFunctor, SharesFollowSinglePrecisionAndTruncation)
{
    struct Case
    {
        unsigned char front, second;
        unsigned char secondVisible, secondCover;
    };
    // One less than the exact share wherever the single-precision factor falls just short.
    // The back's soft edge that nothing covers is a hole through the picture: what it lacks
    // counts as covered (0/77).
    const Case cases[] = {
        {255, 255, 0, 255},   {0, 255, 255, 0},    {0, 77, 77, 178},   {128, 255, 126, 128},
        {127, 255, 127, 127}, {200, 255, 54, 200}, {254, 255, 0, 254},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.front) << "/" << int(c.second));
        // Front is index 1: results must follow the sorted order, not the index order.
        const Visibility v = RunVisibility({c.second, c.front}, {1, 0}, 1);
        EXPECT_EQ(*v.visible[0]->GetPixel(1, 1), c.secondVisible);
        EXPECT_EQ(*v.cover[0]->GetPixel(1, 1), c.secondCover);
        EXPECT_EQ(*v.visible[1]->GetPixel(1, 1), c.front);
        EXPECT_EQ(*v.cover[1]->GetPixel(1, 1), 0);
    }
}

TEST(VisibilityFunctor, ThreeDeepAndPixelsHandedOverTwice)
{
    // front 128, middle 255, back 255: the middle shows 126, the back nothing; the back's cover
    // is everything in front.
    for (int times : {1, 2, 3}) {
        SCOPED_TRACE(times);
        const Visibility v = RunVisibility({255, 128, 255}, {1, 2, 0}, times);
        EXPECT_EQ(*v.visible[2]->GetPixel(0, 2), 126);
        EXPECT_EQ(*v.cover[2]->GetPixel(0, 2), 128);
        EXPECT_EQ(*v.visible[0]->GetPixel(0, 2), 0);
        EXPECT_EQ(*v.cover[0]->GetPixel(0, 2), 254);
    }
}

TEST(VisibilityFunctor, SubLayersAtOneDepthFollowTheOrder)
{
    // A separated picture before any depth is given: the drawing puts the first in the order in
    // front, so the hole a separation left in it hides nothing and covers nothing to fill;
    // only the one behind is covered.
    struct Case
    {
        const char* name;
        std::vector<unsigned char> alphaByIndex;
        std::vector<int> order;
        std::vector<float> depths;
        std::vector<unsigned char> cover;
    };
    const Case cases[] = {
        {"hole in the first", {0, 255}, {0, 1}, {0, 0}, {0, 0}},
        {"hole in the second", {255, 0}, {0, 1}, {0, 0}, {0, 255}},
        {"soft edge", {100, 155}, {0, 1}, {0, 0}, {0, 100}},
        {"apart in depth", {0, 255}, {0, 1}, {1, 0}, {0, 0}},
        {"two tied behind a nearer one", {0, 0, 255}, {2, 0, 1}, {1, 0, 0}, {255, 255, 0}},
        {"tied behind a nearer one that shows nothing", {0, 255, 0}, {2, 0, 1}, {1, 0, 0},
         {0, 0, 0}},
        // The back's soft edge counts as a hole through the picture only with nothing in front.
        {"back's soft edge, nothing in front", {0, 100}, {0, 1}, {0, 0}, {0, 155}},
        {"back's soft edge behind a soft front", {50, 100}, {0, 1}, {0, 0}, {0, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Visibility v = RunVisibility(c.alphaByIndex, c.order, 1, c.depths);
        for (size_t i = 0; i < c.cover.size(); ++i)
            EXPECT_EQ(*v.cover[i]->GetPixel(2, 1), c.cover[i]) << "sub-layer " << i;
    }
}

TEST(VisibilityFunctor, EachPixelOfACellFromItsOwnAlphas)
{
    // Alphas that differ from pixel to pixel, and a cell away from the picture's corner: each
    // pixel inside takes its shares from its own alphas, and nothing outside is written. The
    // back (index 0) is covered by what the front shows; it shows what is left of its own.
    constexpr int kW = 9, kH = 7;
    const VxRect<int> cell(2, 3, 7, 6);
    Visibility v;
    for (int i = 0; i < 2; ++i) {
        v.alphas.push_back(GrayImage(kW, kH, 0));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                *v.alphas[size_t(i)]->GetPixel(x, y) =
                    static_cast<unsigned char>(i == 0 ? 255 - 9 * x : 30 * x + 11 * y);
        v.cover.push_back(GrayImage(kW, kH, 7));
        v.visible.push_back(GrayImage(kW, kH, 7));
    }
    InpaintingDepthTraversalFunctor functor(2, v.alphas, v.cover, v.visible);
    DPixel sorted[] = {{1.0f, 1}, {0.0f, 0}};
    functor.Apply(cell, sorted);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const int front = 30 * x + 11 * y, back = 255 - 9 * x;
            if (x < cell.left || x >= cell.right || y < cell.top || y >= cell.bottom) {
                for (int i = 0; i < 2; ++i) {
                    EXPECT_EQ(*v.cover[size_t(i)]->GetPixel(x, y), 7);
                    EXPECT_EQ(*v.visible[size_t(i)]->GetPixel(x, y), 7);
                }
                continue;
            }
            EXPECT_EQ(*v.cover[1]->GetPixel(x, y), 0);
            EXPECT_EQ(*v.visible[1]->GetPixel(x, y), 7) << "the front's share is not written";
            EXPECT_EQ(*v.cover[0]->GetPixel(x, y), front);
            // What the front leaves, to within the truncation of its single-precision factor.
            const int shown = *v.visible[0]->GetPixel(x, y);
            const double exact = back * (255 - front) / 255.0;
            EXPECT_LE(shown, exact + 1e-3);
            EXPECT_GE(shown, exact - 1.0 - 1e-3);
        }
}

TEST(VisibilityFunctor, SubLayersNotKeptLeaveTheOthersAsTheyWouldBe)
{
    // Shares and covers of some sub-layers not asked for (null): those asked for come out
    // byte for byte as when all are kept, in the two-layer loop and the general one, with
    // cells in two bands of rows as the fill traverses them.
    constexpr int kW = 11, kH = 8;
    struct Case
    {
        const char* name;
        std::vector<int> order;   // front first
        std::vector<bool> kept;   // by index
    };
    const Case cases[] = {
        {"two, the back kept", {1, 0}, {true, false}},
        {"two, the front kept", {1, 0}, {false, true}},
        {"three, the middle kept", {2, 0, 1}, {false, true, false}},
        {"three, front and back kept", {2, 0, 1}, {true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = c.order.size();
        auto run = [&](const std::vector<bool>& kept) {
            Visibility v;
            for (size_t i = 0; i < n; ++i) {
                v.alphas.push_back(GrayImage(kW, kH, 0));
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; ++x)
                        *v.alphas[i]->GetPixel(x, y) =
                            static_cast<unsigned char>((37 * x + 53 * y + 91 * int(i)) % 256);
                v.cover.push_back(kept[i] ? GrayImage(kW, kH, 7) : nullptr);
                v.visible.push_back(kept[i] ? GrayImage(kW, kH, 7) : nullptr);
            }
            std::vector<DPixel> sorted;
            for (size_t k = 0; k < n; ++k)
                sorted.push_back(DPixel{float(n - k), c.order[k]});
            for (const VxRect<int> band : {VxRect<int>(1, 0, 10, 5), VxRect<int>(0, 5, 11, 8)}) {
                InpaintingDepthTraversalFunctor functor(int(n), v.alphas, v.cover, v.visible);
                functor.Apply(band, sorted.data());
            }
            return v;
        };
        const Visibility all = run(std::vector<bool>(n, true));
        const Visibility some = run(c.kept);
        for (size_t i = 0; i < n; ++i) {
            if (!c.kept[i])
                continue;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    SCOPED_TRACE(testing::Message() << i << ": " << x << "," << y);
                    EXPECT_EQ(*some.visible[i]->GetPixel(x, y), *all.visible[i]->GetPixel(x, y));
                    EXPECT_EQ(*some.cover[i]->GetPixel(x, y), *all.cover[i]->GetPixel(x, y));
                }
        }
    }
    // A share kept without its cover, or the other way round, is a caller's mistake.
    Visibility v;
    for (int i = 0; i < 2; ++i)
        v.alphas.push_back(GrayImage(3, 3, 9));
    v.cover = {GrayImage(3, 3, 0), nullptr};
    v.visible = {GrayImage(3, 3, 0), GrayImage(3, 3, 0)};
    EXPECT_THROW(InpaintingDepthTraversalFunctor(2, v.alphas, v.cover, v.visible), ErrorException);
}

} // namespace

// The worker that writes a picture's further levels into their stores while level 0 is
// written: what it writes, where, and how it goes away. Also run under ThreadSanitizer.

#include "image/VxImage.h"
#include "rendering/VxLevelBuilder.h"
#include "rendering/VxLevelReduction.h"
#include "rendering/VxTileStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Fills a picture with bytes that depend on the position, so that a swapped, shifted or missing
// pixel shows. Pixel (100, 2) gets 302 & 255 = 46, then 100, 2 and 100 ^ 2 = 102; a model with
// fewer bytes per pixel takes only the first of these.
std::unique_ptr<VxImage> Gradient(long w, long h, const ImageModel& model = ImageModel::ms_ARGB)
{
    auto image = std::make_unique<VxImage>(VxSize<long>(w, h), model, 0);
    const int ps = model.GetWidthInBytes(1);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            unsigned char* p = image->GetPixel(x, y);
            const unsigned char v[4] = {
                static_cast<unsigned char>((x * 3 + y) & 255), static_cast<unsigned char>(x),
                static_cast<unsigned char>(y), static_cast<unsigned char>(x ^ y)};
            std::memcpy(p, v, size_t(std::min(ps, 4)));
        }
    return image;
}

// Stores one pixel larger than each level on either side, so that writes past the level's
// edge would show.
std::vector<VxLevelBuilder::Target> Stores(const VxImage& picture, int levels,
                                           const ImageModel& model)
{
    std::vector<VxLevelBuilder::Target> targets;
    long w = picture.GetWidth(), h = picture.GetHeight();
    // Level 0 is the picture itself, so the result has levels - 1 entries and level n sits at
    // index n - 1. With levels equal to 1 it is empty.
    for (int level = 1; level < levels; ++level) {
        // Halving and adding one never reaches 0, however many levels are asked for: 64 gives 33,
        // 17, 9, 5, 3, 2 and then stays at 2.
        w = w / 2 + 1;
        h = h / 2 + 1;
        VxLevelBuilder::Target t;
        t.store.reset(new VxTileStore(VxSize<long>(w + 1, h + 1), model));
        // The part asked for covers the whole store, spare margin included, so it is up to the
        // builder to stop at the level's real edge.
        t.rects.push_back(VxRect<long>(0, 0, w + 1, h + 1));
        targets.push_back(t);
    }
    return targets;
}

// The store's pixels inside rect equal image's, and everything else in the store is 0.
void ExpectStoreHolds(const VxTileStore& store, const VxImage& image, const VxRect<long>& rect,
                      const char* what)
{
    const VxSize<long> size = store.GetSize();
    VxImage got(size, store.GetModel(), 0);
    // The fill is neither 0 nor what the store should hold, so a pixel that Read fails to deliver
    // is not mistaken for an untouched, zero one.
    got.Clear(0x5A);
    store.Read(VxRect<long>(0, 0, size.width, size.height), got, 0, 0);
    const int ps = store.GetModel().GetWidthInBytes(1);
    long wrong = 0;
    for (int32_t y = 0; y < size.height; ++y)
        for (int32_t x = 0; x < size.width; ++x) {
            // A pixel counts as inside only if the image has it too. Callers can thus pass a huge
            // rectangle to mean the whole image, and GetPixel is never asked for a position beyond
            // the image.
            const bool inside = x >= rect.left && x < rect.right && y >= rect.top &&
                                y < rect.bottom && x < image.GetWidth() && y < image.GetHeight();
            // Stands in for a pixel of any model compared here, so it must be at least as long as
            // the widest one.
            unsigned char zero[8] = {};
            const unsigned char* want = inside ? image.GetPixel(x, y) : zero;
            // The count rises only on a mismatch, because the comparison comes first. The first
            // three wrong pixels are named, and the rest only add to the total checked below.
            if (std::memcmp(got.GetPixel(x, y), want, size_t(ps)) != 0 && wrong++ < 3)
                ADD_FAILURE() << what << ": pixel " << x << "," << y << (inside ? "" : " outside");
        }
    EXPECT_EQ(wrong, 0) << what;
}

TEST(LevelBuilder, WritesEveryLevelAsTheChainOfReductions)
{
    const ImageModel gray(ImageModel::kGray, ImageModel::kAlphaLast);
    struct Case
    {
        const char* name;
        long w, h;
        ImageModel given, model;
        int levels;
    } cases[] = {
        {"alpha first, odd sides", 701, 433, ImageModel::ms_ARGB, ImageModel::ms_ARGB, 5},
        {"converted from RGB", 300, 520, ImageModel::ms_RGB, ImageModel::ms_ARGB, 4},
        {"gray with alpha, down to one pixel", 64, 9, gray, gray, 8},
    };
    for (const Case& c : cases) {
        auto picture = Gradient(c.w, c.h, c.given);
        auto targets = Stores(*picture, c.levels, c.model);
        {
            // The inner block ends the builder before the stores are read, and Wait before that
            // makes sure the levels are complete, not abandoned halfway.
            VxLevelBuilder builder(*picture, c.model, targets);
            builder.Wait();
        }
        std::unique_ptr<VxImage> previous;
        for (int level = 1; level < c.levels; ++level) {
            // Level 1 is reduced from the picture in its given model, and each later level from
            // the one before, already in the tiles' model. The old image is released only after
            // Reduce has returned, so it may serve as the source.
            previous = VxLevelReduction::Reduce(previous ? *previous : *picture, c.model);
            const std::string what = std::string(c.name) + ", level " + std::to_string(level);
            ExpectStoreHolds(*targets[size_t(level - 1)].store, *previous,
                             VxRect<long>(0, 0, 1 << 20, 1 << 20), what.c_str());
        }
    }
}

TEST(LevelBuilder, WritesOnlyTheGivenPartsAndReadsThePictureNoMoreOnceWaitedFor)
{
    auto picture = std::make_unique<VxImage>(*Gradient(800, 600));
    auto targets = Stores(*picture, 3, ImageModel::ms_ARGB);
    // Level 1 in two parts, one reaching past the level's edge; level 2 not at all.
    targets[0].rects = {VxRect<long>(10, 20, 130, 90), VxRect<long>(300, 250, 900, 700)};
    // A level without parts must be left alone, yet level 1 is still wanted. The check below
    // passes an empty rectangle, so every pixel of this store has to be 0.
    targets[1].rects.clear();
    // Has to be computed now, as the picture is destroyed further down while the builder still
    // exists.
    const auto level1 = VxLevelReduction::Reduce(*picture, ImageModel::ms_ARGB);
    {
        VxLevelBuilder builder(*picture, ImageModel::ms_ARGB, targets);
        builder.Wait();
        // Once Wait has returned, the picture may go although the builder lives on. A worker still
        // reading it would touch freed memory.
        picture.reset();
    }
    ExpectStoreHolds(*targets[1].store, *level1, VxRect<long>(0, 0, 0, 0), "level 2");
    // Level 1 holds its pixels inside the parts and nothing elsewhere.
    VxImage expected(level1->GetSize(), ImageModel::ms_ARGB, 0);
    // Starts from zero and copies in only the wanted parts, cut off at the level's edge as the
    // builder must do. Comparing the whole store against it then also catches writes between and
    // around the parts.
    expected.Clear(0);
    for (const VxRect<long>& r : targets[0].rects)
        for (int32_t y = int32_t(r.top); y < std::min<long>(r.bottom, level1->GetHeight()); ++y)
            for (int32_t x = int32_t(r.left); x < std::min<long>(r.right, level1->GetWidth()); ++x)
                std::memcpy(expected.GetPixel(x, y), level1->GetPixel(x, y), 4);
    ExpectStoreHolds(*targets[0].store, expected, VxRect<long>(0, 0, 1 << 20, 1 << 20), "level 1");
}

TEST(LevelBuilder, CopiesLevelZeroWholeWithTheWorkerTakingBandsFromTheBottom)
{
    struct Case
    {
        const char* name;
        ImageModel given;
        int levels;
    } cases[] = {
        {"converted from RGB, with a worker", ImageModel::ms_RGB, 3},
        {"same model, with a worker", ImageModel::ms_ARGB, 2},
        {"no further level, no worker", ImageModel::ms_ARGB, 1},
    };
    for (const Case& c : cases) {
        auto picture = Gradient(301, 1030, c.given);
        const VxImage converted(*picture, VxRect<long>(0, 0, 301, 1030), ImageModel::ms_ARGB, 0);
        // One pixel larger than the picture each way, so that a band written too wide or too far
        // down leaves something other than 0 in the margin.
        boost::shared_ptr<VxTileStore> level0(
            new VxTileStore(VxSize<long>(302, 1031), ImageModel::ms_ARGB));
        auto targets = Stores(*picture, c.levels, ImageModel::ms_ARGB);
        {
            VxLevelBuilder builder(*picture, ImageModel::ms_ARGB, targets, level0);
            // WriteLevel0 comes before Wait: the level is complete only when both this call's
            // share and the worker's are done, and the store is read after that.
            builder.WriteLevel0();
            builder.Wait();
        }
        ExpectStoreHolds(*level0, converted, VxRect<long>(0, 0, 1 << 20, 1 << 20), c.name);
        // With one level there are no targets, and targets[0] would not exist.
        if (c.levels > 1)
            ExpectStoreHolds(*targets[0].store,
                             *VxLevelReduction::Reduce(*picture, ImageModel::ms_ARGB),
                             VxRect<long>(0, 0, 1 << 20, 1 << 20), c.name);
    }
}

TEST(LevelBuilder, GoesAwayCleanlyWhileStillWorking)
{
    auto picture = Gradient(1500, 1500);
    for (int i = 0; i < 3; ++i) {
        // There is no Wait here, so the destructor runs while a worker may still be busy with the
        // large picture. The targets are a temporary, so the builder itself has to keep the stores
        // alive for as long as it writes.
        VxLevelBuilder builder(*picture, ImageModel::ms_ARGB,
                               Stores(*picture, 6, ImageModel::ms_ARGB));
    }
    // No further level needs no worker at all.
    VxLevelBuilder none(*picture, ImageModel::ms_ARGB, {});
    // With nothing to build, Wait must simply return and not block for a worker that was never
    // started.
    none.Wait();
}

} // namespace

// The hand-over of level images from the worker that reduces them to the thread that builds
// the texture. Also run under ThreadSanitizer.

#include "image/VxImage.h"
#include "rendering/VxLevelBuilder.h"
#include "rendering/VxLevelReduction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

std::unique_ptr<VxImage> Gradient(long w, long h)
{
    auto image = std::make_unique<VxImage>(VxSize<long>(w, h), ImageModel::ms_ARGB, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            unsigned char* p = image->GetPixel(x, y);
            p[0] = static_cast<unsigned char>((x * 3 + y) & 255);
            p[1] = static_cast<unsigned char>(x);
            p[2] = static_cast<unsigned char>(y);
            p[3] = static_cast<unsigned char>(x ^ y);
        }
    return image;
}

bool SamePixels(const VxImage& a, const VxImage& b)
{
    if (a.GetSize() != b.GetSize() || !(a.GetModel() == b.GetModel()))
        return false;
    const size_t bytes = size_t(a.GetModel().GetWidthInBytes(a.GetWidth()));
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.GetRow(y), b.GetRow(y), bytes) != 0)
            return false;
    return true;
}

TEST(LevelBuilder, HandsOverEveryLevelInOrderAsTheChainOfReductions)
{
    auto picture = Gradient(700, 430);
    const int levels = 4;
    VxLevelBuilder builder(*picture, ImageModel::ms_ARGB, levels);
    std::vector<std::unique_ptr<VxImage>> expected;
    const VxImage* previous = picture.get();
    for (int level = 1; level < levels; ++level) {
        expected.push_back(VxLevelReduction::Reduce(*previous, ImageModel::ms_ARGB));
        const boost::shared_ptr<const VxImage> got = builder.Next();
        ASSERT_TRUE(got) << "level " << level;
        EXPECT_TRUE(SamePixels(*got, *expected.back())) << "level " << level;
        previous = expected.back().get();
    }
    EXPECT_FALSE(builder.Next());
    EXPECT_FALSE(builder.Next());
}

TEST(LevelBuilder, PollingHandsOverTheSameLevelsAndOnlyLevelOneReadsThePicture)
{
    auto picture = Gradient(800, 600);
    const int levels = 4;
    std::vector<std::unique_ptr<VxImage>> expected;
    const VxImage* previous = picture.get();
    for (int level = 1; level < levels; ++level) {
        expected.push_back(VxLevelReduction::Reduce(*previous, ImageModel::ms_ARGB));
        previous = expected.back().get();
    }
    auto copy = std::make_unique<VxImage>(*picture);
    VxLevelBuilder builder(*copy, ImageModel::ms_ARGB, levels);
    std::vector<boost::shared_ptr<const VxImage>> got;
    got.push_back(builder.Next());
    // Once level 1 is handed over the picture may go; the worker reduces on from its own.
    copy.reset();
    while (builder.HandedOver() < levels)
        if (boost::shared_ptr<const VxImage> next = builder.TryNext())
            got.push_back(next);
        else
            std::this_thread::yield();
    EXPECT_FALSE(builder.TryNext());
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_TRUE(got[i]);
        EXPECT_TRUE(SamePixels(*got[i], *expected[i])) << "level " << i + 1;
    }
}

TEST(LevelBuilder, GoesAwayCleanlyWithLevelsNotTakenOrStillBeingMade)
{
    auto picture = Gradient(900, 900);
    for (int taken = 0; taken < 3; ++taken) {
        VxLevelBuilder builder(*picture, ImageModel::ms_ARGB, 6);
        for (int i = 0; i < taken; ++i)
            ASSERT_TRUE(builder.Next());
    }
    // A single level needs no worker's work at all.
    VxLevelBuilder single(*picture, ImageModel::ms_ARGB, 1);
    EXPECT_FALSE(single.Next());
}

} // namespace

// A texture level reduced band by band equals the image layer's whole-image reduction of the
// same picture converted to the tiles' model, byte for byte.

#include "image/VxImage.h"
#include "rendering/VxLevelReduction.h"
#include "rendering/VxOpenGLTexture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

namespace {

// Random bytes from a fixed seed, so a failing case gives the same picture on each run.
std::unique_ptr<VxImage> Noise(long w, long h, const ImageModel& model, unsigned seed)
{
    auto image = std::make_unique<VxImage>(VxSize<long>(w, h), model, 0);
    std::mt19937 random(seed);
    // Counts only the bytes that belong to pixels; any padding at the end of a row is left alone.
    const int bytes = model.GetWidthInBytes(static_cast<int>(w));
    for (int32_t y = 0; y < h; ++y) {
        unsigned char* row = image->GetRow(y);
        for (int i = 0; i < bytes; ++i)
            row[i] = static_cast<unsigned char>(random() & 255);
    }
    // Fully transparent and fully opaque runs too, where premultiplying matters most.
    if (model.GetAlphaPosInt() >= 0 && w > 4)
        for (int32_t y = 0; y < h; y += 3) {
            // In every third row the first pixel becomes fully transparent and the second fully
            // opaque. Both then fall into the reduction next to random alphas; the width check
            // above guarantees that the two pixels exist.
            const int ps = model.GetWidthInBytes(1);
            image->GetRow(y)[model.GetAlphaPosInt()] = 0;
            image->GetRow(y)[ps + model.GetAlphaPosInt()] = 255;
        }
    return image;
}

TEST(LevelReduction, EqualsTheWholeImageReductionOfTheConvertedPicture)
{
    const ImageModel gray(ImageModel::kGray, ImageModel::kNoAlpha);
    const ImageModel grayAlpha(ImageModel::kGray, ImageModel::kAlphaLast);
    struct Case
    {
        const char* name;
        ImageModel given;
        bool mask;
        long w, h;
    } cases[] = {
        {"alpha first, odd", ImageModel::ms_ARGB, false, 131, 67},
        {"alpha first, even, several bands", ImageModel::ms_ARGB, false, 64, 300},
        {"alpha last", ImageModel::ms_RGBA, false, 75, 130},
        {"no alpha", ImageModel::ms_RGB, false, 90, 129},
        {"gray", gray, false, 33, 65},
        {"gray with alpha", grayAlpha, false, 40, 41},
        {"mask", gray, true, 101, 66},
        {"one pixel", ImageModel::ms_ARGB, false, 1, 1},
        {"one row", ImageModel::ms_ARGB, false, 200, 1},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        auto picture = Noise(c.w, c.h, c.given, seed++);
        // Both ways use the model a texture of this kind would be uploaded in, which depends on
        // the given model and on whether it is a mask.
        const ImageModel upload = VxOpenGLTexture::GetBestImageModel(c.given, c.mask);
        // The expected result converts the whole picture first and then downsamples it. Reduce
        // gets the unconverted picture and has to do both itself, so rounding in either step must
        // agree exactly.
        VxImage converted(*picture, VxRect<long>(0, 0, c.w, c.h), upload, 4);
        std::unique_ptr<VxImage> expected(converted.Downsample(true, true, true));
        std::unique_ptr<VxImage> reduced = VxLevelReduction::Reduce(*picture, upload);
        // Size and model are settled first, because the row comparison below relies on both images
        // having the same rows and bytes per pixel.
        ASSERT_EQ(reduced->GetSize(), expected->GetSize()) << c.name;
        ASSERT_TRUE(reduced->GetModel() == expected->GetModel()) << c.name;
        // Leaves row padding out of the comparison, as its content means nothing and the two
        // images may pad differently.
        const size_t bytes = size_t(upload.GetWidthInBytes(reduced->GetWidth()));
        for (int32_t y = 0; y < reduced->GetHeight(); ++y)
            ASSERT_EQ(std::memcmp(reduced->GetRow(y), expected->GetRow(y), bytes), 0)
                << c.name << ", row " << y;
    }
}

} // namespace

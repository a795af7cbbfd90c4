// The render colour model: setting it, the models and images prepared for upload, and
// read-backs, the two CMYK separation passes included.

#include "RenderingTestSupport.h"

#include "image/VxColorProfile.h"
#include "image/VxColorProfileManager.h"
#include "rendering/VxSharedOpenGLContext.h"

#include <gtest/gtest.h>

namespace {

using RenderTest::Offscreen;

// Sets a colour profile and mode on the shared context, then checks what follows from them: the
// models chosen for texture upload, the images prepared for it, the channels moved between CMYK
// and render pixels, and the images read back from a framebuffer. Each test sets the render model
// before asking for a result, because the result depends on the model in force. The shared context
// is a singleton, so the fixture restores the default RGB profile and mode 0 after each test.
// Tests that read back pixels first create an Offscreen, whose buffer is then the one read.
VxColorProfileManager* Manager()
{
    return VxColorProfileManager::GetInstance();
}

// An empty profile leaves the model as its constructor made it, so a case can pair an input
// without a profile with an expected result that has one.
ImageModel Model(ImageModel::ColorSpace space, ImageModel::AlphaType alpha,
                 boost::shared_ptr<VxColorProfile> profile = {})
{
    ImageModel m(space, alpha);
    if (profile)
        m.SetColorProfile(profile);
    return m;
}

class RenderModel : public ::testing::Test
{
protected:
    // Runs even when a fatal assertion ends the test body early, so a CMYK model cannot leak into
    // the next test.
    void TearDown() override { Shared()->SetRenderModel(Manager()->GetDefaultRGBProfile(), 0); }
    static VxSharedOpenGLContext* Shared() { return VxSharedOpenGLContext::GetInstance(); }
};

TEST_F(RenderModel, CmykInFullColourFallsBackToTheDefaultRgbProfile)
{
    const auto rgb = Manager()->GetDefaultRGBProfile();
    const auto cmyk = Manager()->GetDefaultCMYKProfile();
    const auto gray = Manager()->GetDefaultGRAYProfile();
    // The mode is kept as given in these cases; only the profile may change. An empty profile
    // becomes the default RGB one, and so does CMYK with mode 0, while CMYK with mode 1 or 2
    // stays.
    struct Case
    {
        boost::shared_ptr<VxColorProfile> given;
        int mode;
        boost::shared_ptr<VxColorProfile> profile;
        int expectedMode;
    } cases[] = {{{}, 1, rgb, 1},    {cmyk, 0, rgb, 0},  {cmyk, 2, cmyk, 2},
                 {cmyk, 1, cmyk, 1}, {gray, 0, gray, 0}, {rgb, 2, rgb, 2}};
    for (const Case& c : cases) {
        Shared()->SetRenderModel(c.given, c.mode);
        // Shared pointers compare by address, so the render profile has to be the manager's own
        // object and not an equal copy.
        EXPECT_EQ(Shared()->GetRenderProfile(), c.profile);
        EXPECT_EQ(Shared()->GetRenderMode(), c.expectedMode);
    }
}

TEST_F(RenderModel, UploadModelsWithAnRgbRenderProfile)
{
    const auto rgb = Manager()->GetDefaultRGBProfile();
    const auto gray = Manager()->GetDefaultGRAYProfile();
    Shared()->SetRenderModel(rgb, 0);
    // RGB inputs with alpha, premultiplied or not, become alpha last, while a skipped last byte
    // stays skipped. Gray and CMYK become RGB with alpha last even though they bring no alpha.
    // With alphaOnly set, gray is kept as gray.
    struct Case
    {
        ImageModel given;
        bool alphaOnly;
        ImageModel expected;
    } cases[] = {
        {ImageModel::ms_RGB, false, Model(ImageModel::kRGB, ImageModel::kNoAlpha, rgb)},
        {ImageModel::ms_ARGB, false, Model(ImageModel::kRGB, ImageModel::kAlphaLast, rgb)},
        {Model(ImageModel::kRGB, ImageModel::kPremultipliedFirst), false,
         Model(ImageModel::kRGB, ImageModel::kAlphaLast, rgb)},
        {Model(ImageModel::kRGB, ImageModel::kPremultipliedLast), false,
         Model(ImageModel::kRGB, ImageModel::kAlphaLast, rgb)},
        {Model(ImageModel::kRGB, ImageModel::kSkipLast), false,
         Model(ImageModel::kRGB, ImageModel::kSkipLast, rgb)},
        {Model(ImageModel::kGray, ImageModel::kNoAlpha, gray), false,
         Model(ImageModel::kRGB, ImageModel::kAlphaLast, rgb)},
        {Model(ImageModel::kGray, ImageModel::kNoAlpha, gray), true,
         Model(ImageModel::kGray, ImageModel::kNoAlpha, gray)},
        {ImageModel::ms_CMYK, false, Model(ImageModel::kRGB, ImageModel::kAlphaLast, rgb)},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Shared()->GetModelForLoadingByProfileOnly(c.given, c.alphaOnly) == c.expected)
            << c.given.GetColorSpace() << "/" << c.given.GetAlphaType() << " " << c.alphaOnly;
}

TEST_F(RenderModel, PreparedImagesArePowersOfTwoAndReusedWhenTheyFit)
{
    const auto rgb = Manager()->GetDefaultRGBProfile();
    Shared()->SetRenderModel(rgb, 0);
    // A converted copy at the next powers of two, the area beyond the source cleared.
    VxImage odd(VxSize<long>(100, 60), Model(ImageModel::kRGB, ImageModel::kNoAlpha, rgb), 0);
    odd.Clear(200);
    // Ownership depends on the result. A newly made image belongs to the caller and goes into a
    // unique_ptr; when the source or the destination itself comes back, as in the next two cases,
    // it must not be wrapped.
    std::unique_ptr<VxImage> made(Shared()->PrepareImageForLoading(&odd, nullptr, false));
    ASSERT_NE(made.get(), &odd);
    EXPECT_EQ(made->GetSize(), VxSize<long>(128, 64));
    // The source fills columns 0 to 99 and rows 0 to 59, so (99, 59) is its last pixel, and column
    // 100 and row 60 are the first beyond it. The fill of 200 tells copied pixels from cleared
    // ones.
    EXPECT_EQ(made->GetPixel(99, 59)[0], 200);
    EXPECT_EQ(made->GetPixel(100, 0)[0], 0);
    EXPECT_EQ(made->GetPixel(0, 60)[0], 0);

    // Already fit: returned as it is.
    VxImage fit(VxSize<long>(128, 64), Model(ImageModel::kRGB, ImageModel::kNoAlpha, rgb), 0);
    EXPECT_EQ(Shared()->PrepareImageForLoading(&fit, nullptr, false), &fit);

    // Alpha first becomes alpha last, into a destination that fits.
    VxImage argb(VxSize<long>(128, 64), Model(ImageModel::kRGB, ImageModel::kAlphaFirst, rgb), 0);
    unsigned char* p = argb.GetPixel(3, 2);
    p[0] = 128, p[1] = 10, p[2] = 20, p[3] = 30;
    VxImage dest(VxSize<long>(128, 64), Model(ImageModel::kRGB, ImageModel::kAlphaLast, rgb), 0);
    EXPECT_EQ(Shared()->PrepareImageForLoading(&argb, &dest, false), &dest);
    // Alpha 128 moves from byte 0 to byte 3: A R G B = 80 0A 14 1E becomes 0A 14 1E 80.
    EXPECT_EQ(RenderTest::Rgba(dest, 3, 2), 0x0A141E80u);

    // A border of one pixel is kept, a wider one dropped.
    for (int border : {1, 2}) {
        VxImage bordered(VxSize<long>(30, 30), ImageModel::ms_RGB, border);
        bordered.Clear(0);
        std::unique_ptr<VxImage> out(Shared()->PrepareImageForLoading(&bordered, nullptr, false));
        EXPECT_EQ(out->GetBorder(), border == 1 ? 1 : 0);
        // The reported size leaves the border out, so 30 by 30 gives 32 by 32 whether the border
        // is kept or dropped.
        EXPECT_EQ(out->GetSize(), VxSize<long>(32, 32));
    }
}

TEST_F(RenderModel, SeparationChannelsMoveBetweenCmykAndRender)
{
    struct Case
    {
        ImageModel cmyk;
        int mode;
        uint32_t render; // bytes of the render pixel from its first byte
    } cases[] = {
        {ImageModel::ms_CMYK, 1, 0x010203u},                                // R G B <- C M Y
        {ImageModel::ms_CMYK, 2, 0x040000u},                                // R <- K
        {Model(ImageModel::kCMYK, ImageModel::kAlphaLast), 1, 0x05010203u}, // A R G B
        {Model(ImageModel::kCMYK, ImageModel::kAlphaLast), 2, 0x05040000u},
        {Model(ImageModel::kCMYK, ImageModel::kAlphaFirst), 1,
         0x01020304u}, // A C M Y K = 1 2 3 4 5
        {Model(ImageModel::kCMYK, ImageModel::kAlphaFirst), 2, 0x01050000u},
        {ImageModel::ms_CMYK, 3, 0x000000u},
    };
    for (const Case& c : cases) {
        Shared()->SetRenderModel(Manager()->GetDefaultCMYKProfile(), c.mode);
        VxImage cmyk(VxSize<long>(2, 2), c.cmyk, 0);
        // Bytes per pixel: 4 for plain CMYK, 5 with alpha. Filling them with 1, 2, 3... makes each
        // value name its source position, so with alpha last K is 4 and A is 5, and with alpha
        // first A is 1 and K is 5.
        const int n = c.cmyk.GetWidthInBytes(1);
        for (int b = 0; b < n; ++b)
            cmyk.GetPixel(1, 1)[b] = static_cast<unsigned char>(b + 1);
        const bool extra = c.cmyk.HasExtraByte();
        VxImage render(VxSize<long>(2, 2), extra ? ImageModel::ms_ARGB : ImageModel::ms_RGB, 0);
        // Starts from zero because a pass may fill only some channels: mode 2 puts black in red
        // alone, and mode 3 is expected to leave all three at 0.
        render.Clear(0);
        Shared()->ConvertCMYK2RenderModel(&cmyk, &render);
        uint32_t got = 0;
        for (int b = 0; b < (extra ? 4 : 3); ++b)
            got = (got << 8) | render.GetPixel(1, 1)[b];
        EXPECT_EQ(got, c.render) << c.cmyk.GetAlphaType() << " mode " << c.mode;

        // And back: the channels of the pass return to where they came from.
        VxImage again(
            VxSize<long>(2, 2),
            extra ? Model(ImageModel::kCMYK, ImageModel::kAlphaFirst) : ImageModel::ms_CMYK, 0);
        again.Clear(0);
        Shared()->ConvertRenderModel2CMYK(&render, &again);
        // Black is byte 4 when alpha comes first and byte 3 otherwise. The image converted back
        // has alpha first whenever there is an extra byte, so for an alpha-last source the value 4
        // leaves byte 3 and returns in byte 4.
        if (c.mode == 2) {
            EXPECT_EQ(again.GetPixel(1, 1)[extra ? 4 : 3],
                      cmyk.GetPixel(1, 1)[c.cmyk.GetAlphaPosInt() == 0 ? 4 : 3]);
        }
    }
}

TEST_F(RenderModel, CmykTwoPassReadBackRebuildsTheInk)
{
    Offscreen view(8, 4);
    const auto cmykProfile = Manager()->GetDefaultCMYKProfile();
    // Pass 1: cyan, magenta and yellow arrive in red, green and blue.
    Shared()->SetRenderModel(cmykProfile, 1);
    // Dividing by 255 makes an 8-bit channel hold exactly 10, 20 and 30, so the bytes can be
    // compared without a tolerance.
    glClearColor(10 / 255.f, 20 / 255.f, 30 / 255.f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    auto cmy = Shared()->GetContextImage(cmykProfile, {}, false, false);
    // Pass 2: black in red.
    Shared()->SetRenderModel(cmykProfile, 2);
    glClearColor(40 / 255.f, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    auto k = Shared()->GetContextImage(cmykProfile, {}, false, false);
    ASSERT_EQ(cmy->GetModel().GetColorSpace(), ImageModel::kCMYK);
    EXPECT_EQ(cmy->GetModel().GetColorProfile(), cmykProfile);
    EXPECT_EQ(cmy->GetSize(), VxSize<long>(8, 4));
    const unsigned char* a = cmy->GetPixel(5, 3);
    const unsigned char* b = k->GetPixel(5, 3);
    // The full ink is put together from both passes: the first three bytes of the colour image and
    // byte 3 of the black one.
    EXPECT_EQ((std::array<int, 4>{a[0], a[1], a[2], b[3]}), (std::array<int, 4>{10, 20, 30, 40}));
    EXPECT_EQ(a[3], 0); // not written by the colour pass
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RenderModel, ReadBackRunsTopRowFirstAndPadsToPowersOfTwo)
{
    Offscreen view(300, 200);
    Shared()->SetRenderModel(Manager()->GetDefaultRGBProfile(), 0);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // GL counts scissor rows from the bottom, so rows 190 to 199 of a 200-row buffer are image
    // rows 0 to 9.
    glScissor(0, 190, 300, 10); // the top ten rows red
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    auto image = Shared()->GetContextImage(Shared()->GetRenderProfile(), {}, true, true);
    EXPECT_EQ(image->GetSize(), VxSize<long>(512, 256));
    EXPECT_EQ(image->GetModel().GetAlphaType(), ImageModel::kAlphaFirst);
    // A R G B in memory.
    EXPECT_EQ(RenderTest::Rgba(*image, 0, 0), 0xFFFF0000u);
    // (299, 9) is the last red pixel and (299, 10), one row down, is already blue. Column 300 and
    // row 200 are the first padding, zero in alpha too, whereas the frame itself is opaque.
    EXPECT_EQ(RenderTest::Rgba(*image, 299, 9), 0xFFFF0000u);
    EXPECT_EQ(RenderTest::Rgba(*image, 299, 10), 0xFF0000FFu);
    EXPECT_EQ(RenderTest::Rgba(*image, 300, 0), 0u);
    EXPECT_EQ(RenderTest::Rgba(*image, 0, 200), 0u);
    auto plain = Shared()->GetContextImage(Shared()->GetRenderProfile(), {}, false, false);
    EXPECT_EQ(plain->GetModel().GetAlphaType(), ImageModel::kNoAlpha);
    // Without alpha a pixel has three bytes, so blue is byte 2; Rgba would read a fourth byte. Row
    // 199 is the bottom row of the frame.
    EXPECT_EQ(plain->GetPixel(0, 199)[2], 255);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace

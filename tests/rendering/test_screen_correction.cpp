// Correcting a frame into the display profile: the method a renderer allows, no work when the
// profiles agree, and a corrected frame that lands exactly on the uncorrected one, upright.

#include "RenderingTestSupport.h"

#include "image/VxColorProfile.h"
#include "image/VxColorProfileManager.h"
#include "image/VxColorTransform.h"
#include "platform/color/VxCmsRGBProfile.h"
#include "rendering/VxScreenCorrection.h"
#include "rendering/VxSharedOpenGLContext.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(ScreenCorrection, MethodFollowsTheRenderersExtensions)
{
    struct Case
    {
        const char* extensions;
        VxScreenCorrection::Method method;
    };
    const Case cases[] = {
        {nullptr, VxScreenCorrection::kCpu},
        {"", VxScreenCorrection::kCpu},
        {"GL_ARB_multitexture GL_EXT_bgra", VxScreenCorrection::kCpu},
        {"GL_ARB_multitexture GL_NV_texture_shader3", VxScreenCorrection::kNvTextureShader},
        {"GL_ATI_text_fragment_shader GL_EXT_bgra", VxScreenCorrection::kAtiFragmentShader},
        {"GL_ATI_text_fragment_shader GL_NV_texture_shader3", VxScreenCorrection::kNvTextureShader},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VxScreenCorrection::ChooseMethod(c.extensions), c.method)
            << (c.extensions ? c.extensions : "null");
}

class CorrectedFrame : public ::testing::Test
{
protected:
    static constexpr long kWidth = 40;
    static constexpr long kHeight = 30;

    // Red over the top ten rows, a green band, blue below: orientation and shifts both show.
    void DrawFrame()
    {
        glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        auto band = [](float r, float g, float b, float top, float bottom) {
            glColor3f(r, g, b);
            glBegin(GL_QUADS);
            glVertex2f(0, top);
            glVertex2f(float(kWidth), top);
            glVertex2f(float(kWidth), bottom);
            glVertex2f(0, bottom);
            glEnd();
        };
        band(0.9f, 0.1f, 0.1f, 0, 10);
        band(0.3f, 0.7f, 0.2f, 10, 20);
        band(0.1f, 0.2f, 0.6f, 20, 30);
        // Text drawn earlier in a frame leaves the raster position elsewhere.
        glRasterPos2f(25, 12);
    }
    boost::shared_ptr<VxImage> Frame(const boost::shared_ptr<VxColorProfile>& target)
    {
        return VxSharedOpenGLContext::GetInstance()->GetContextImage(target, {}, true, false);
    }
    static VxColorProfileManager* Manager() { return VxColorProfileManager::GetInstance(); }
};

TEST_F(CorrectedFrame, SameProfileReadsNothingBack)
{
    RenderTest::Offscreen view(kWidth, kHeight);
    DrawFrame();
    const auto rgb = Manager()->GetDefaultRGBProfile();
    VxSharedOpenGLContext::GetInstance()->SetRenderModel(rgb, 0);
    const auto before = Frame(rgb);
    EXPECT_FALSE(VxScreenCorrection::CorrectFrame(rgb, rgb));
    // A view without a document has no render profile: its frame is shown as drawn.
    EXPECT_FALSE(VxScreenCorrection::CorrectFrame({}, rgb));
    // This renderer has neither extension.
    EXPECT_EQ(VxScreenCorrection::GetChosenMethod(), VxScreenCorrection::kCpu);
    const auto after = Frame(rgb);
    for (int y = 0; y < kHeight; ++y)
        EXPECT_EQ(std::memcmp(before->GetRow(y), after->GetRow(y), kWidth * 4), 0) << y;
}

TEST_F(CorrectedFrame, WithoutADisplayProfileNoFrameIsReadBackWhateverTheDocumentsProfile)
{
    // No display profile is set in these tests: frames are shown in the render profile as drawn.
    RenderTest::Offscreen view(kWidth, kHeight);
    const auto rgb = Manager()->GetDefaultRGBProfile();
    const std::vector<uint8_t> bytes = VxCmsMakeRGBProfile(1.0, nullptr);
    const auto other = Manager()->AddProfile(VxColorProfile(bytes.data(), long(bytes.size())));
    ASSERT_TRUE(other);
    for (const auto& documentProfile : {rgb, other, Manager()->GetDefaultGRAYProfile()}) {
        VxSharedOpenGLContext::GetInstance()->SetRenderModel(documentProfile, 0);
        for (int frame = 0; frame < 3; ++frame) {
            DrawFrame();
            EXPECT_FALSE(VxScreenCorrection::UpdateContextImageForScreen()) << frame;
        }
    }
}

TEST_F(CorrectedFrame, CpuCorrectionCoversTheViewportUpright)
{
    RenderTest::Offscreen view(kWidth, kHeight);
    DrawFrame();
    const auto rgb = Manager()->GetDefaultRGBProfile();
    VxSharedOpenGLContext::GetInstance()->SetRenderModel(rgb, 0);
    // A display with a linear tone curve: every colour but black and white moves.
    const std::vector<uint8_t> bytes = VxCmsMakeRGBProfile(1.0, nullptr);
    ASSERT_FALSE(bytes.empty());
    const auto screen = Manager()->AddProfile(VxColorProfile(bytes.data(), long(bytes.size())));
    ASSERT_TRUE(screen);

    const auto uncorrected = Frame(rgb);
    ImageModel screenModel = uncorrected->GetModel();
    screenModel.SetColorProfile(screen);
    VxColorTransform transform(uncorrected->GetModel(), screenModel, {});

    ASSERT_TRUE(VxScreenCorrection::CorrectFrame(rgb, screen));
    const auto corrected = Frame(rgb);
    int moved = 0;
    for (int y = 0; y < kHeight; ++y) {
        std::vector<unsigned char> expected(kWidth * 4);
        transform.DoTransform(uncorrected->GetRow(y), expected.data(), int(kWidth), false);
        const unsigned char* got = corrected->GetRow(y);
        for (int i = 0; i < kWidth * 4; ++i) {
            if (i % 4 == 0)
                continue; // alpha
            ASSERT_LE(std::abs(int(got[i]) - int(expected[i])), 1)
                << "x " << i / 4 << " y " << y << " channel " << i % 4;
            moved += got[i] != uncorrected->GetRow(y)[i];
        }
    }
    EXPECT_GT(moved, kWidth * kHeight);
    // The top rows are still the red band.
    const unsigned char* top = corrected->GetPixel(5, 2);
    EXPECT_GT(top[1], top[3]);
    const unsigned char* bottom = corrected->GetPixel(5, 27);
    EXPECT_GT(bottom[3], bottom[1]);
}

} // namespace

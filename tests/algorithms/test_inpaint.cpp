/*
 * Runs the patch-based hole filling on synthetic cell textures and checks the reported outcome,
 * the pixels and the masks. Each fill takes a picture with two masks, the known pixels and the
 * pixels to paint, and works in place: afterwards the target mask holds the known pixels and the
 * known mask the changed ones. The early tests use float pictures, the later ones 8-bit images,
 * which also bring in resampling, cancelling and layout checks. Recorded hashes pin results bit
 * for bit, so a change to a test picture, a parameter or the hash needs new values. The
 * diagnostics hook and the current progress display are shared state, which the tests that set
 * them must put back.
 */
#include "algorithms/InpaintPatchCut.h"

#include "foundation/ProgressDisplay.h"
#include "foundation/ProgressUpdater.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "test_inpaint_pictures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace inpaint_test;

// Folds the raw bytes of all pixels, row by row, into one 64-bit number by xor and multiply. The
// order of the bytes counts, so the same pixels in other places give another value. Overflow of
// the unsigned product wraps, which is well defined.
template <typename I>
uint64_t Fingerprint(const I& image)
{
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            unsigned char bytes[sizeof(typename I::PixelType)];
            // The bytes are compared, not the numbers: there is no tolerance, and 0.0 and -0.0
            // hash differently although they compare equal.
            std::memcpy(bytes, &image.Pixel(x, y), sizeof bytes);
            for (unsigned char b : bytes)
                h = (h ^ b) * 1099511628211ull;
        }
    return h;
}

// Turns a pixel of any format into a vector of its channels, which std::set can order; a gray
// pixel gives one element, an RGB pixel three.
template <typename P>
std::vector<float> Values(const P& p)
{
    std::vector<float> v;
    for (auto m : P::Channels())
        v.push_back(p.*m);
    return v;
}

// One recorded fill. The golden value belongs to one pixel type and one k-means weight together,
// so neither may change without it.
struct FillCase
{
    const char* name;
    float kmeans;
    uint64_t golden;
};

// A 48 × 48 cell texture with a 10 × 9 hole, window 10, no dilation, two levels.
template <typename I>
void CheckSmallFill(const FillCase& c)
{
    SCOPED_TRACE(c.name);
    I picture = CellPicture<I>(48, 48, 17);
    // The fill overwrites its picture, so the comparison below needs a deep copy made beforehand.
    const I original = picture.Clone();
    Mask known = FilledMask(48, 48, 1);
    SetRect(known, 20, 18, 10, 9, 0);
    Mask target = FilledMask(48, 48, 0);
    // The same rectangle is cleared in the known mask and set in the target mask, so every missing
    // pixel is also wanted: 10 × 9 = 90, the total expected below.
    SetRect(target, 20, 18, 10, 9, 1);
    const Mask targetBefore = target.Clone();

    InpaintPatchCut<I> fill;
    const InpaintOutcome outcome = fill.FillHole(picture, known, target, 10, 0, 2, c.kmeans);
    EXPECT_EQ(outcome.status, InpaintOutcome::kComplete);
    EXPECT_EQ(outcome.total, 90);
    EXPECT_EQ(outcome.remaining, 0);
    EXPECT_GE(outcome.steps, 1);

    // The distinct colours of the picture before the fill. A blended or rounded colour would not
    // be among them, as the lookup compares exact floats.
    std::set<std::vector<float>> palette;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            palette.insert(Values(original.Pixel(x, y)));
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            // Every pixel is known afterwards; known now holds the changed pixels.
            EXPECT_EQ(target.Pixel(x, y).v, 1);
            // This holds in one direction only: each wanted pixel must be marked as changed, but a
            // pixel outside the target may be marked too. Such a pixel is then held to the palette
            // check instead of the equality check.
            if (targetBefore.Pixel(x, y).v) {
                EXPECT_EQ(known.Pixel(x, y).v, 1);
            }
            if (!known.Pixel(x, y).v) {
                EXPECT_EQ(picture.Pixel(x, y), original.Pixel(x, y)) << x << "," << y;
            }
            // Filling only ever copies pixels of the picture.
            EXPECT_TRUE(palette.count(Values(picture.Pixel(x, y)))) << x << "," << y;
        }
    EXPECT_EQ(Fingerprint(picture), c.golden) << std::hex << Fingerprint(picture);
}

TEST(Inpaint, SmallFillsAreCompleteAndReproducible)
{
    CheckSmallFill<GrayF>({"gray", 0.0f, 0x7a058b5b54bda508ull});
    CheckSmallFill<RgbF>({"rgb", 0.6f, 0x8d7f3a59c7722306ull});
    CheckSmallFill<CmykF>({"cmyk", 0.0f, 0x1cba06e67acf0fdcull});
}

// Fills large enough for the block search to share its coarsest level among threads: one
// and four search threads give the recorded picture bit for bit.
TEST(Inpaint, SearchThreadsLeaveTheFillAsRecorded)
{
    // Each call gets a new picture and builds its own masks, because a fill rewrites all three;
    // the second thread count would otherwise start from a finished fill.
    auto fill = [](auto picture, float kmeans, int threads) {
        Mask known = FilledMask(256, 256, 1);
        SetRect(known, 110, 100, 40, 30, 0);
        Mask target = FilledMask(256, 256, 0);
        SetRect(target, 110, 100, 40, 30, 1);
        using Picture = decltype(picture);
        InpaintPatchCut<Picture> inpaint;
        inpaint.SetSearchThreads(threads);
        const InpaintOutcome outcome = inpaint.FillHole(picture, known, target, 26, 0, 2, kmeans);
        EXPECT_EQ(outcome.status, InpaintOutcome::kComplete);
        return Fingerprint(picture);
    };
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        // The golden value does not depend on the thread count, so a match for both 1 and 4 also
        // proves the two results equal.
        const uint64_t rgb = fill(CellPicture<RgbF>(256, 256, 5), 0.6f, threads);
        EXPECT_EQ(rgb, 0x3d7772018fe98ebeull) << std::hex << rgb;
        const uint64_t gray = fill(CellPicture<GrayF>(256, 256, 9), 0.0f, threads);
        EXPECT_EQ(gray, 0x5b3bff1496a05ea2ull) << std::hex << gray;
    }
}

TEST(Inpaint, NothingToPaintSwapsTheMasksAndKeepsThePicture)
{
    GrayF picture = CellPicture<GrayF>(32, 32, 3);
    const GrayF original = picture.Clone();
    Mask known = FilledMask(32, 32, 1);
    // These 16 pixels are missing but not wanted, and the 25 target pixels are wanted but not
    // missing. No pixel is both, so the total is 0 and no step runs.
    SetRect(known, 0, 0, 4, 4, 0);
    Mask target = FilledMask(32, 32, 0);
    SetRect(target, 10, 10, 5, 5, 1); // inside the known part
    const Mask knownBefore = known.Clone();
    const Mask targetBefore = target.Clone();
    const InpaintOutcome outcome =
        InpaintPatchCut<GrayF>().FillHole(picture, known, target, 10, 0, 2, 0.0f);
    EXPECT_EQ(outcome.status, InpaintOutcome::kComplete);
    EXPECT_EQ(outcome.steps, 0);
    EXPECT_EQ(outcome.total, 0);
    EXPECT_TRUE(SameInner(target, knownBefore));
    EXPECT_TRUE(SameInner(known, targetBefore));
    EXPECT_TRUE(SameInner(picture, original));
}

TEST(Inpaint, FailedMatchEndsWithAStatusAndConsistentMasks)
{
    // A missing column every 8 pixels: the front has blocks to fill, but no block of the
    // picture is wholly known, so no source block exists.
    GrayF picture = CellPicture<GrayF>(40, 40, 5);
    const GrayF original = picture.Clone();
    Mask known = FilledMask(40, 40, 1);
    Mask target = FilledMask(40, 40, 0);
    // The missing columns are 3, 11, 19, 27 and 35, with at most 7 known columns between them. A
    // window 10 wide therefore covers at least one wherever it lies.
    for (int x = 3; x < 40; x += 8) {
        SetRect(known, x, 0, 1, 40, 0);
        SetRect(target, x, 0, 1, 40, 1);
    }
    const Mask knownBefore = known.Clone();
    const Mask targetBefore = target.Clone();
    const InpaintOutcome outcome =
        InpaintPatchCut<GrayF>().FillHole(picture, known, target, 10, 0, 2, 0.0f);
    EXPECT_EQ(outcome.status, InpaintOutcome::kMatchFailed);
    EXPECT_EQ(outcome.steps, 0);
    // Nothing was painted before the match failed, so the whole total is still open.
    EXPECT_EQ(outcome.remaining, outcome.total);
    EXPECT_TRUE(SameInner(picture, original));
    // Same form as after a complete fill: the known pixels, and the changed pixels.
    EXPECT_TRUE(SameInner(target, knownBefore));
    EXPECT_TRUE(SameInner(known, targetBefore));
}

TEST(Inpaint, WindowLargerThanThePictureIsReducedAndReported)
{
    GrayF picture = CellPicture<GrayF>(24, 20, 9);
    Mask known = FilledMask(24, 20, 1);
    SetRect(known, 10, 8, 3, 3, 0);
    Mask target = FilledMask(24, 20, 0);
    SetRect(target, 10, 8, 3, 3, 1);
    const InpaintOutcome outcome =
        InpaintPatchCut<GrayF>().FillHole(picture, known, target, 30, 0, 2, 0.0f);
    EXPECT_TRUE(outcome.windowReduced);
    // The window shrinks to the shorter side of the 24 × 20 picture. A 20 × 20 block can only
    // start at columns 0 to 4 and row 0, so it always covers the hole at columns 10 to 12 and rows
    // 8 to 10.
    EXPECT_EQ(outcome.window, 20);
    // No 20 × 20 block is wholly known, so the fill cannot complete, and says so.
    EXPECT_NE(outcome.status, InpaintOutcome::kComplete);
}

// Restores the default route however a test leaves.
struct DiagnosticsRoute
{
    std::vector<std::string> lines;
    DiagnosticsRoute()
    {
        // The hook keeps a pointer to this object, so the object must stay where it is until the
        // destructor has removed the hook.
        SetInpaintDiagnostics([this](const std::string& line) { lines.push_back(line); });
    }
    // An empty function takes the hook out, and the lines go to standard error again.
    ~DiagnosticsRoute() { SetInpaintDiagnostics({}); }
};

TEST(Inpaint, DiagnosticLinesGoThroughTheInstalledHookElseToStandardError)
{
    auto fill = [] {
        GrayF picture = CellPicture<GrayF>(48, 48, 17);
        Mask known = FilledMask(48, 48, 1);
        SetRect(known, 20, 18, 10, 9, 0);
        Mask target = FilledMask(48, 48, 0);
        SetRect(target, 20, 18, 10, 9, 1);
        // The window of 60 is larger than the picture on purpose, so that the reduction line
        // appears as well.
        InpaintPatchCut<GrayF>().FillHole(picture, known, target, 60, 1, 2, 0.0f);
        // The border is only known after the fill; the expected padding line is built from it
        // rather than from a fixed number.
        return picture.GetBorder();
    };
    std::vector<std::string> lines;
    int border = 0;
    {
        DiagnosticsRoute route;
        ::testing::internal::CaptureStderr();
        border = fill();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        // The lines are copied out before the block ends, because the route is destroyed there.
        // That also removes the hook for the second fill below.
        lines = route.lines;
    }
    const std::vector<std::string> expected = {
        "Window reduced to 48 (asked for 60)",
        "Dilation: 1",
        "Padding: " + std::to_string(border) + ", winsize=48",
        "Not using KMeans",
        "Total missing pixels: 26",
        "Entering inpainting loop",
        "Pixels to paint: 26",
    };
    // Seven opening lines and five timings must both fit without overlapping. This is an ASSERT
    // because the iterators and indices below would run out of range on a shorter list.
    ASSERT_GE(lines.size(), expected.size() + 5);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7), expected);
    // The stage timings close every fill, whatever happened in between.
    const char* timers[] = {
        "Continue: ", "Find Block: ", "Find Match: ", "Internal Match Timer: ", "Other: "};
    // Only the start of each line is compared, since the measured times differ from run to run;
    // rfind with position 0 returns 0 exactly when the line begins with the text.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(lines[lines.size() - 5 + i].rfind(timers[i], 0), 0u)
            << lines[lines.size() - 5 + i];

    // Without a hook the same lines reach standard error.
    ::testing::internal::CaptureStderr();
    fill();
    const std::string text = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(text.rfind("Window reduced to 48 (asked for 60)\nDilation: 1\n", 0), 0u) << text;
    // The line breaks on both sides make this match a whole line, not a part of a longer one.
    EXPECT_NE(text.find("\nTotal missing pixels: 26\n"), std::string::npos) << text;
}

// Cancels the task tree once the progress passes a threshold.
class CancellingDisplay : public ProgressDisplay
{
public:
    void StartDisplay(bool, bool) override {}
    void EndDisplay() override {}
    void UpdateDisplay() override
    {
        // Cancelling halfway, not at the start, means that the fill has already reported progress
        // when it is stopped.
        if (ProgressUpdater::GetTotalProgress() > m_cancelAbove)
            ProgressUpdater::CancelAll();
    }
    void RunModalInternal(VxThread&) override {}
    double m_cancelAbove = 50.0;
};

// An RGB picture with its two masks as 8-bit images. The sizes of the images are written out
// separately from w and h, so all of them must be changed together.
struct ByteScene
{
    int w = 48, h = 48;
    VxImage picture{VxSize<long>(48, 48), ImageModel::ms_RGB, 0};
    VxImage source{VxSize<long>(48, 48), ImageModel::ms_GRAY, 0};
    VxImage target{VxSize<long>(48, 48), ImageModel::ms_GRAY, 0};

    ByteScene()
    {
        const RgbF cells = CellPicture<RgbF>(w, h, 23);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned char* p = picture.GetPixel(x, y);
                // The conversion drops the fraction and is defined only while the cell colours
                // stay within 0 to 255.
                p[0] = static_cast<unsigned char>(cells.Pixel(x, y).r);
                p[1] = static_cast<unsigned char>(cells.Pixel(x, y).g);
                p[2] = static_cast<unsigned char>(cells.Pixel(x, y).b);
                // The hole covers columns 14 to 33 and rows 16 to 29, 20 × 14 pixels.
                // ByteEntryWritesTheFillAndBothMasks repeats this condition, so the two must
                // agree.
                const bool hole = x >= 14 && x < 34 && y >= 16 && y < 30;
                *source.GetPixel(x, y) = hole ? 0 : 200;
                *target.GetPixel(x, y) = hole ? 255 : 0;
            }
    }
    // Copies only the samples of each row, so any bytes between the end of one row and the start
    // of the next stay out of the comparison.
    static std::vector<unsigned char> Bytes(const VxImage& image)
    {
        std::vector<unsigned char> out;
        for (int y = 0; y < image.GetHeight(); ++y)
            out.insert(out.end(), image.GetRow(y),
                       image.GetRow(y) + image.GetWidth() * image.GetSamplesPerPixel());
        return out;
    }
};

TEST(Inpaint, CancelLeavesTheCallersImagesUnchanged)
{
    auto display = std::make_shared<CancellingDisplay>();
    ProgressDisplay::ms_curDisplay = display;
    ByteScene s;
    const auto picture = ByteScene::Bytes(s.picture);
    const auto source = ByteScene::Bytes(s.source);
    const auto target = ByteScene::Bytes(s.target);
    ProgressUpdater task;
    task.Start(L"inpainting test", 100.0, false, true);
    InpaintPatchCut<RgbF> fill(&task);
    try {
        fill.FillHole(s.picture, s.source, s.target, 10, 0, 2, 0.6f, 0.0f);
        // Reached only when the fill returns normally, which here means that the cancel had no
        // effect.
        ADD_FAILURE() << "not cancelled";
    } catch (const VxException& e) {
        EXPECT_EQ(e.GetMessageId(), USER_CANCELED_ERR);
        EXPECT_EQ(e.GetSeverity(), VxException::kError);
    }
    task.End();
    // The display is global: left in place, it would cancel later tasks as soon as their progress
    // passed 50.
    ProgressDisplay::ms_curDisplay.reset();
    EXPECT_EQ(ByteScene::Bytes(s.picture), picture);
    EXPECT_EQ(ByteScene::Bytes(s.source), source);
    EXPECT_EQ(ByteScene::Bytes(s.target), target);
}

TEST(Inpaint, ByteEntryWritesTheFillAndBothMasks)
{
    ByteScene s;
    const auto before = ByteScene::Bytes(s.picture);
    const InpaintOutcome outcome =
        InpaintPatchCut<RgbF>().FillHole(s.picture, s.source, s.target, 10, 0, 2, 0.6f, 800.0f);
    // The last argument, 800, is above both sides of the 48 × 48 picture, so the fill works on it
    // directly; the next test passes 120 to force a resampled copy.
    EXPECT_FALSE(outcome.resampled);
    EXPECT_EQ(outcome.status, InpaintOutcome::kComplete);
    EXPECT_EQ(outcome.total, 20 * 14);
    const auto after = ByteScene::Bytes(s.picture);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const bool hole = x >= 14 && x < 34 && y >= 16 && y < 30;
            const unsigned char changed = *s.source.GetPixel(x, y);
            // The scene marks known pixels with 200, so 255 everywhere shows that the mask was
            // written anew and not just left or copied.
            EXPECT_EQ(*s.target.GetPixel(x, y), 255);
            EXPECT_TRUE(changed == 0 || changed == 255);
            if (hole) {
                EXPECT_EQ(changed, 255);
            }
            // The loop condition skips changed pixels altogether; the others must keep all three
            // samples.
            for (int c = 0; c < 3 && changed == 0; ++c) {
                // Bytes packs the rows without gaps: pixel (14, 16) starts at (16 × 48 + 14) × 3 =
                // 2346.
                const size_t i = size_t(y * s.w + x) * 3 + size_t(c);
                EXPECT_EQ(after[i], before[i]);
            }
        }
}

// A picture larger than the fill's maximum dimension is filled on a square resampled copy and
// brought back; only the rows the changed pixels reach are brought back in colour, on as many
// threads as asked. The pictures and both masks must be the bytes a whole-picture return on
// one thread gave: holes in the middle, at the top edge and in the bottom-right corner, and a
// picture lower than the copy (resampled down on the way back, so every row is rendered).
TEST(Inpaint, ResampledFillReturnsTheWholePictureResultOnAnyThreadCount)
{
    struct Case
    {
        const char* name;
        int w, h;
        int holeX, holeY, holeW, holeH;
        uint64_t golden;
    };
    const Case cases[] = {
        {"middle", 420, 300, 170, 120, 60, 50, 0x801b6b07b4a5c68cull},
        {"top edge", 420, 300, 40, 0, 90, 40, 0x23747698ffc07d2full},
        {"bottom-right corner", 420, 300, 350, 250, 70, 50, 0x13f10afd7fb31683ull},
        {"lower than the copy", 420, 100, 200, 30, 40, 40, 0x5779a829ebb66f78ull},
    };
    for (const Case& c : cases) {
        for (const int threads : {1, 2, 3}) {
            // The images are built anew for each thread count, since the fill overwrites the
            // picture and both masks.
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            const RgbF cells = CellPicture<RgbF>(c.w, c.h, 41);
            VxImage picture(VxSize<long>(c.w, c.h), ImageModel::ms_RGB, 0);
            VxImage source(VxSize<long>(c.w, c.h), ImageModel::ms_GRAY, 0);
            VxImage target(VxSize<long>(c.w, c.h), ImageModel::ms_GRAY, 0);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    unsigned char* p = picture.GetPixel(x, y);
                    p[0] = static_cast<unsigned char>(cells.Pixel(x, y).r);
                    p[1] = static_cast<unsigned char>(cells.Pixel(x, y).g);
                    p[2] = static_cast<unsigned char>(cells.Pixel(x, y).b);
                    const bool hole = x >= c.holeX && x < c.holeX + c.holeW && y >= c.holeY &&
                                      y < c.holeY + c.holeH;
                    *source.GetPixel(x, y) = hole ? 0 : 255;
                    *target.GetPixel(x, y) = hole ? 255 : 0;
                }
            InpaintPatchCut<RgbF> fill;
            fill.SetSearchThreads(threads);
            const InpaintOutcome outcome =
                fill.FillHole(picture, source, target, 50, 0, 3, 0.6f, 120.0f);
            // All four pictures are 420 wide, above the limit of 120, so even the one only 100
            // high is resampled.
            EXPECT_TRUE(outcome.resampled);
            EXPECT_EQ(outcome.status, InpaintOutcome::kComplete);
            // One hash runs on through the picture, then the source, then the target, so a single
            // golden value covers all three and their order matters.
            uint64_t h = 1469598103934665603ull;
            for (const VxImage* image : {&picture, &source, &target})
                for (unsigned char b : ByteScene::Bytes(*image))
                    h = (h ^ b) * 1099511628211ull;
            EXPECT_EQ(h, c.golden) << std::hex << h;
        }
    }
}

TEST(Inpaint, WrongPictureLayoutIsRefused)
{
    ByteScene s;
    // The scene's picture is RGB, while this fill is built for one gray channel.
    EXPECT_THROW(
        InpaintPatchCut<GrayF>().FillHole(s.picture, s.source, s.target, 10, 0, 2, 0.0f, 0.0f),
        VxException);
}

} // namespace

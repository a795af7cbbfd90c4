// The brush base: what a stroke paints into the sketch and what keeps it off.

#include "BrushTestSupport.h"
#include "LassoTestSupport.h"

#include "image/VxImage.h"

#include <cmath>

using namespace brushtest;

namespace {

// Keeps a copy of the sketch and the stroke rectangle each time a stroke ends.
class ProbeBrush : public BrushTool
{
public:
    // The first flag lets the brush paint with no working sub-layer; the second lets a Shift press
    // join the stroke to the previous one. RefusedClicksPaintNothingAndCallNoSubclass and
    // ShiftPressJoinsThePreviousStrokeOnlyForBrushesThatAskForIt show both.
    ProbeBrush(bool optional, bool connects) : BrushTool(optional, connects) {}
    VxRGBColor GetSketchColor() override { return VxRGBColor(0, 65535, 0); }
    void PostTracking() override
    {
        ++posts;
        // A deep copy, because the sketch is shared by the brushes and the next stroke paints it
        // anew.
        sketch = std::make_unique<VxImage>(*GetUsedSketchImage());
        changed = GetChangedRect();
    }
    int posts = 0;
    // Null until a stroke has ended, so tests assert that Stroke succeeded before they read it.
    std::unique_ptr<VxImage> sketch;
    VxRect<long> changed;
};

class BrushToolTest : public BrushTest
{
protected:
    int Painted()
    {
        int n = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                n += At(*probe.sketch, x, y) != 0;
        return n;
    }
    // ASSERT_TRUE leaves this helper at the first bad pixel but not the calling test, which goes
    // on with its own checks.
    void ExpectOnlyZeroOr255()
    {
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const unsigned char v = At(*probe.sketch, x, y);
                ASSERT_TRUE(v == 0 || v == 255) << x << "," << y << " " << int(v);
            }
    }
    ProbeBrush probe{true, true};
};

TEST_F(BrushToolTest, ClickPaintsOneSolidDotOfHalfTheBrushWidth)
{
    // The default width is 7 pane pixels: a radius of 3.5 picture pixels.
    ASSERT_TRUE(Stroke(&probe, {10, 10}));
    ASSERT_EQ(probe.posts, 1);
    ExpectOnlyZeroOr255();
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Measured from the pixel's centre. Pixel (12, 10) lies 2.55 away and must be 255,
            // (14, 10) lies 4.53 away and must be 0, and (13, 10) at 3.54 falls in the band around
            // the edge that is left unchecked.
            const double d = std::hypot(x + 0.5 - 10, y + 0.5 - 10);
            if (d < 3.2) {
                EXPECT_EQ(At(*probe.sketch, x, y), 255) << x << "," << y;
            }
            if (d > 3.8) {
                EXPECT_EQ(At(*probe.sketch, x, y), 0) << x << "," << y;
            }
        }
    // The stroke rectangle holds every painted pixel.
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            if (At(*probe.sketch, x, y)) {
                // The right and bottom edges are exclusive.
                EXPECT_TRUE(x >= probe.changed.left && x < probe.changed.right &&
                            y >= probe.changed.top && y < probe.changed.bottom);
            }
}

TEST_F(BrushToolTest, ShiftPressJoinsThePreviousStrokeOnlyForBrushesThatAskForIt)
{
    struct Case
    {
        bool connects;
        bool shift;
        bool band;
    };
    // The cases are a joining brush with Shift, a brush that does not join with Shift, and a
    // joining brush without Shift. The band needs both the flag and the key.
    for (const Case c :
         {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
        ProbeBrush brush(true, c.connects);
        ASSERT_TRUE(Stroke(&brush, {4, 16}));
        // Shift is held for the second press alone, then released so the next case starts without
        // it.
        m_toolPane->shift = c.shift;
        ASSERT_TRUE(Stroke(&brush, {26, 16}));
        m_toolPane->shift = false;
        // Midway between the two dots.
        EXPECT_EQ(At(*brush.sketch, 15, 16), c.band ? 255 : 0) << c.connects << " " << c.shift;
        // The earlier stroke has left the sketch either way.
        EXPECT_EQ(At(*brush.sketch, 4, 16), c.band ? 255 : 0);
        EXPECT_EQ(At(*brush.sketch, 26, 16), 255);
    }
}

TEST_F(BrushToolTest, LockedSubLayerLeavesTheSketchAt255MinusItsAlpha)
{
    // Columns 8 to 11 get alpha 100 and columns 12 to 15 get alpha 255; the stroke along row 16
    // crosses both.
    SetAlphaRect(m_layer, 2, VxRect<long>(8, 8, 12, 24), 100);
    SetAlphaRect(m_layer, 2, VxRect<long>(12, 8, 16, 24), 255);
    Lock(2);
    ASSERT_TRUE(Stroke(&probe, {4, 16}, {{28, 16}}));
    EXPECT_EQ(At(*probe.sketch, 6, 16), 255);
    // 255 - 100 = 155 here and 255 - 255 = 0 at column 14, while columns 6 and 20 lie outside both
    // rectangles and keep the full 255.
    EXPECT_EQ(At(*probe.sketch, 10, 16), 155);
    EXPECT_EQ(At(*probe.sketch, 14, 16), 0);
    EXPECT_EQ(At(*probe.sketch, 20, 16), 255);
}

TEST_F(BrushToolTest, NothingIsPaintedOutsideTheSelection)
{
    auto mask =
        boost::shared_ptr<VxImage>(new VxImage(VxSize<long>(kSide, kSide), ImageModel::ms_GRAY, 0));
    mask->Clear(0);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide / 2; ++x)
            *mask->GetPixel(x, y) = 255;
    m_layer->SetSelectionMask(mask);
    ASSERT_TRUE(Stroke(&probe, {2, 16}, {{30, 16}}));
    // Without this an empty sketch would pass the loop below.
    EXPECT_GT(Painted(), 0);
    for (int y = 0; y < kSide; ++y)
        for (int x = kSide / 2; x < kSide; ++x)
            ASSERT_EQ(At(*probe.sketch, x, y), 0) << x << "," << y;
    EXPECT_EQ(At(*probe.sketch, 10, 16), 255);
}

TEST_F(BrushToolTest, MaskedStrokeIsTheUnmaskedStrokeAndEveryMaskByteForByte)
{
    // A zig-zag of long moves, so that each report paints far from the last one's rectangle.
    const VxPoint<long> start(3, 3);
    const std::vector<VxPoint<long>> path{{28, 10}, {5, 20}, {29, 29}, {16, 2}, {1, 30}};
    ASSERT_TRUE(Stroke(&probe, start, path));
    // Copied because the second stroke replaces probe.sketch.
    const VxImage unmasked(*probe.sketch);

    auto mask =
        boost::shared_ptr<VxImage>(new VxImage(VxSize<long>(kSide, kSide), ImageModel::ms_GRAY, 0));
    // Blocks three pixels wide and five high alternate between 255 and 0x5A. The partial value
    // tells a bitwise AND from a plain on/off mask.
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            *mask->GetPixel(x, y) = ((x / 3 + y / 5) % 2) ? 255 : 0x5A;
    m_layer->SetSelectionMask(mask);
    // Gives the sub-layer a different alpha from pixel to pixel, with the sum cut to its low byte:
    // (10, 7) gets 87.
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            SetAlphaRect(m_layer, 2, VxRect<long>(x, y, x + 1, y + 1),
                         static_cast<unsigned char>(x * 8 + y));
    Lock(2);
    ASSERT_TRUE(Stroke(&probe, start, path));
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // At (10, 7), where the mask is 0x5A and the alpha is 0x57, a painted 255 becomes 0x5A
            // & 0xA8 = 8. Scaling one mask by the other would give another number.
            const auto want = static_cast<unsigned char>(At(unmasked, x, y) & At(*mask, x, y) &
                                                         (AlphaAt(2, x, y) ^ 255));
            ASSERT_EQ(At(*probe.sketch, x, y), want) << x << "," << y;
        }
}

TEST_F(BrushToolTest, StrokeLeavingThePaneIsClampedToIt)
{
    // The pane shows only the left half of the picture.
    m_pane.SetPaneRect(VxRect<long>(0, 0, kSide / 2, kSide));
    ASSERT_TRUE(Stroke(&probe, {4, 16}, {{40, 16}, {60, 16}}));
    EXPECT_EQ(At(*probe.sketch, 15, 16), 255);
    // The check starts some way past the pane's edge because a dot centred on that edge still
    // reaches 3.5 pixels beyond it.
    for (int x = 20; x < kSide; ++x)
        EXPECT_EQ(At(*probe.sketch, x, 16), 0) << x;
}

TEST_F(BrushToolTest, TrackedStrokesPaintUnderThePointerAndUpToTheRelease)
{
    // The pane sits 26 pixels below its window's top, as the layering window's does.
    m_pane.SetPaneRect(VxRect<long>(0, 26, kSide, 26 + kSide));
    // Replaces the fixture's pane with one that runs the scripted mouse tracking. Scripts are
    // cleared before and after so that none leaks into or out of this test.
    m_toolPane = std::make_unique<lassotest::TrackingToolPane>(&m_pane);
    MouseTrackerMac::ClearScripts();
    // A fast stroke along the pane's bottom rows: one move, then the release far to the right.
    MouseTrackerMac::ScriptNextTrack(
        {lassotest::Drag(8, 26 + 28),
         lassotest::Step(VxWidgets::kMouseTrackingMouseUp, 26, 26 + 28)});
    // Window row 26 + 28 is picture row 28.
    ASSERT_TRUE(Stroke(&probe, {4, 26 + 28}));
    MouseTrackerMac::ClearScripts();
    // Column 16 lies between the last move at 8 and the release at 26, so it is painted only if
    // the stroke is carried on to the release point.
    for (int x : {4, 8, 16, 26})
        EXPECT_EQ(At(*probe.sketch, x, 28), 255) << x;
    // Taking the pane's offset off twice would put the stroke at row 2, which this catches.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < kSide; ++x)
            ASSERT_EQ(At(*probe.sketch, x, y), 0) << x << "," << y;
}

TEST_F(BrushToolTest, RefusedClicksPaintNothingAndCallNoSubclass)
{
    struct Case
    {
        const char* what;
        bool optional;
        int working; // -1: none
        bool lockWorking;
        bool accepted;
    };
    for (const Case c : {Case{"separation brush, no working", true, -1, false, true},
                         Case{"other brush, no working", false, -1, false, false},
                         Case{"locked working", true, 0, true, false},
                         Case{"unlocked working", false, 0, false, true}}) {
        // Set in every case, so the lock of the third does not carry over to the fourth.
        m_layer->GetGraphicalObject(0)->m_locked = c.lockWorking;
        if (c.working < 0)
            NoWork();
        else
            Work(c.working);
        ProbeBrush brush(c.optional, false);
        // The pane's counter runs on across the cases, so the difference is compared. A refused
        // click must not even start a drag.
        const int drags = m_toolPane->drags;
        EXPECT_EQ(Stroke(&brush, {10, 10}), c.accepted) << c.what;
        EXPECT_EQ(brush.posts, c.accepted ? 1 : 0) << c.what;
        EXPECT_EQ(m_toolPane->drags - drags, c.accepted ? 1 : 0) << c.what;
    }
}

TEST_F(BrushToolTest, OnlyASeparationPaneOfA2DTo3DLayerActivatesTheBrush)
{
    probe.SetToolPane(&m_pane);
    EXPECT_TRUE(probe.CanBeActivated());
    m_toolPane->mode = ToolPane::kModelMode;
    EXPECT_FALSE(probe.CanBeActivated());
    // The mode is put back first, so the document as content is the one reason left for the
    // refusal.
    m_toolPane->mode = BrushTool::kSeparationMode;
    m_pane.SetContent(m_doc);
    EXPECT_FALSE(probe.CanBeActivated());
    EXPECT_FALSE(probe.DoClick(VxWidgets::Point{10, 10}, &m_pane, false));
}

TEST_F(BrushToolTest, AnotherPictureSizeRemakesBothSketches)
{
    ASSERT_TRUE(Stroke(&probe, {10, 10}));
    EXPECT_EQ(BrushTool::GetUsedSketchImage()->GetWidth(), kSide);
    // Width and height differ, so a sketch made with the two swapped would fail below. The image
    // stays in m_images because the layer is given a bare pointer to it.
    m_images.push_back(MakeImage(20, 12, ImageModel::ms_RGB, [](int, int) {
        return std::vector<unsigned char>{1, 2, 3};
    }));
    GraphicalObject2DTo3D* other = Add({m_images.back().get()}, {VxRect<long>(0, 0, 20, 12)});
    ASSERT_NE(other, nullptr);
    m_pane.SetContent(other);
    probe.SetToolPane(&m_pane);
    // The new size is expected after Regenerate alone, with no second stroke.
    probe.Regenerate();
    EXPECT_EQ(BrushTool::GetUsedSketchImage()->GetWidth(), 20);
    EXPECT_EQ(BrushTool::GetUsedSketchImage()->GetHeight(), 12);
}

} // namespace

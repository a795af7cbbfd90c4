// The brush's sketch drawn over a real OpenGL pane in separation mode: strokes made through the
// pane's own mapping show, tinted, exactly where they were painted, and only the newest one.

#include "GLPaneTestSupport.h"
#include "ArtefactFolder.h"

#include "image/VxImage.h"
#include "platform/widgets/VxWindows.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxOpenGLTexture.h"
#include "tools/BrushSizeSelector.h"
#include "ui/VxOpenGLPane.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace gltoolpane;

namespace {

class OverlayBrush : public BrushTool
{
public:
    OverlayBrush() : BrushTool(true, false) {}
    VxRGBColor GetSketchColor() override { return VxRGBColor(0, 65535, 0); }
    void PostTracking() override {}
    // The panel goes before the window it was given.
    void DropPanel() { m_panel.reset(); }
};

class BrushOverlayTest : public GLPaneTest
{
protected:
    void SetUp() override
    {
        GLPaneTest::SetUp();
        Show(&m_brush);
        m_plain = Frame();
        FindPicture();
    }
    void TearDown() override
    {
        m_brush.DropPanel();
        GLPaneTest::TearDown();
    }

    // The pane pixels over the layer's plane, found through the pane's own mapping.
    void FindPicture()
    {
        VxMatrix4x4 toLayer = GetLayerPlaneMatrix(m_layer, 0);
        ASSERT_TRUE(toLayer.Inverse());
        m_picture = QRect();
        for (int y = 0; y < m_plain.height(); ++y)
            for (int x = 0; x < m_plain.width(); ++x) {
                const VxPoint3d<double> d = m_glToolPane->PaneToData(VxPoint<long>(x, y));
                double u[4];
                for (int r = 0; r < 4; ++r)
                    u[r] = toLayer.Get(r, 0) * d.x + toLayer.Get(r, 1) * d.y +
                           toLayer.Get(r, 2) * d.z + toLayer.Get(r, 3);
                const double ux = u[0] / u[3], uy = u[1] / u[3];
                if (ux >= 0 && ux < 1 && uy >= 0 && uy < 1)
                    m_picture |= QRect(x, y, 1, 1);
            }
        ASSERT_GT(m_picture.width(), 30) << m_picture.height();
        ASSERT_GT(m_picture.height(), 30) << m_picture.width();
    }
    void Paint(VxPoint<long> from, std::vector<VxPoint<long>> path)
    {
        m_glToolPane->path = std::move(path);
        ASSERT_TRUE(m_brush.DoClick(VxWidgets::Point{int32_t(from.x), int32_t(from.y)},
                                    m_glPane.get(), false));
    }
    // Green at 30 % over what the pane showed without a sketch.
    ::testing::AssertionResult Tinted(const QImage& frame, int x, int y)
    {
        const QColor under = m_plain.pixelColor(x, y);
        const QColor seen = frame.pixelColor(x, y);
        const int want[3] = {int(under.red() * 0.7 + 0.5),
                             int(under.green() * 0.7 + 255 * 0.3 + 0.5),
                             int(under.blue() * 0.7 + 0.5)};
        const int got[3] = {seen.red(), seen.green(), seen.blue()};
        for (int c = 0; c < 3; ++c)
            if (std::abs(got[c] - want[c]) > 3)
                return ::testing::AssertionFailure() << "at " << x << "," << y << " channel " << c
                                                     << ": " << got[c] << " want " << want[c];
        return ::testing::AssertionSuccess();
    }
    // Green at 30 % of coverage (0 to 255) over what the pane showed without a sketch.
    ::testing::AssertionResult Covered(const QImage& frame, int x, int y, int coverage)
    {
        const double a = 0.3 * coverage / 255.0;
        const QColor under = m_plain.pixelColor(x, y);
        const QColor seen = frame.pixelColor(x, y);
        const int want[3] = {int(under.red() * (1 - a) + 0.5),
                             int(under.green() * (1 - a) + 255 * a + 0.5),
                             int(under.blue() * (1 - a) + 0.5)};
        const int got[3] = {seen.red(), seen.green(), seen.blue()};
        for (int c = 0; c < 3; ++c)
            if (std::abs(got[c] - want[c]) > 3)
                return ::testing::AssertionFailure()
                       << "at " << x << "," << y << " coverage " << coverage << " channel " << c
                       << ": " << got[c] << " want " << want[c];
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult Clear(const QImage& frame, int x, int y)
    {
        if (frame.pixelColor(x, y) == m_plain.pixelColor(x, y))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "changed at " << x << "," << y;
    }
    static std::vector<unsigned char> SketchNow()
    {
        const std::shared_ptr<VxImage> sketch = BrushTool::GetUsedSketchImage();
        std::vector<unsigned char> pixels;
        for (int32_t y = 0; y < sketch->GetHeight(); ++y)
            pixels.insert(pixels.end(), sketch->GetRow(y), sketch->GetRow(y) + sketch->GetWidth());
        return pixels;
    }
    // Two strokes, each drawn in several frames over a frame shown before it: the press's, one
    // while the pointer rests after a few moves, one as the next move comes, and the
    // release's. Each frame draws only a part of the pane around what it adds, the first also
    // around the last stroke's sketch it takes away; the last frame must equal the whole frame
    // drawn afresh at the same level, and the pane must show it.
    void ExpectFramesHeldToTheSketch(int brushSize)
    {
        GivePanel(&m_brush);
        ASSERT_NE(m_brush.GetSizeSelector(), nullptr);
        m_brush.GetSizeSelector()->SetSize(brushSize);
        struct Drawn
        {
            QRect box;
            QImage frame;
        };
        std::vector<Drawn> drawn;
        m_glPane->afterTool = [&] {
            const VxRect<long>& r = m_glPane->GetGLRect();
            const int h = int(r.bottom - r.top);
            GLint box[4] = {};
            glGetIntegerv(GL_SCISSOR_BOX, box);
            Drawn d;
            if (glIsEnabled(GL_SCISSOR_TEST))
                d.box = QRect(box[0], h - box[1] - box[3], box[2], box[3]);
            d.frame = FrameDrawn();
            drawn.push_back(d);
        };
        const int paneArea = m_plain.width() * m_plain.height();
        for (const double row : {0.2, 0.6}) {
            SCOPED_TRACE(row);
            m_glPane->RedrawPane();
            drawn.clear();
            m_glToolPane->whileDragging = [&] {
                const auto until =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
                while (std::chrono::steady_clock::now() < until)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                MouseTracker::TrackCallBackInfo info;
                m_brush.TrackedMouseMoved(VxPoint<long>(Col(0.75), Row(row + 0.3)),
                                          MouseTracker::kTrackMove, nullptr, &info, {});
            };
            Paint({Col(0.2), Row(row)}, {{Col(0.35), Row(row + 0.1)}, {Col(0.5), Row(row + 0.2)}});
            m_glToolPane->whileDragging = nullptr;
            ASSERT_GE(drawn.size(), 3u);
            for (size_t f = 0; f < drawn.size(); ++f) {
                SCOPED_TRACE(f);
                ASSERT_FALSE(drawn[f].box.isNull());
                // The second stroke's first part reaches over the first stroke too.
                if (f > 0 || row < 0.5) {
                    EXPECT_LT(drawn[f].box.width() * drawn[f].box.height(), paneArea / 2);
                }
            }
            // Each part adds to the frame before: together they must be this stroke's sketch
            // alone over the layer, as a whole frame at the same level draws it.
            const QImage last = drawn.back().frame;
            m_glPane->GetGLContext()->SetInteractive(1);
            const QImage whole = Frame();
            m_glPane->GetGLContext()->SetInteractive(0);
            EXPECT_TRUE(last == whole) << "the parts drawn missed part of a sketch";
            EXPECT_NE(whole, m_plain);
            const QImage shown = VxWidgets::ControlWidget(m_window->GetWinControlByID(kPaneId))
                                     ->grab()
                                     .toImage()
                                     .copy(0, 0, whole.width(), whole.height())
                                     .convertToFormat(QImage::Format_RGBX8888);
            EXPECT_TRUE(shown == whole.convertToFormat(QImage::Format_RGBX8888))
                << "the pane shows another frame than the one drawn";
        }
        m_glPane->afterTool = nullptr;
    }
    // A row of the picture at a fraction of its height, and a column at a fraction of its width.
    int Row(double f) const { return m_picture.top() + int(f * m_picture.height()); }
    int Col(double f) const { return m_picture.left() + int(f * m_picture.width()); }

    OverlayBrush m_brush;
    QImage m_plain;
    QRect m_picture;
};

TEST_F(BrushOverlayTest, OnlyTheNewestStrokeShowsTintedWhereItWasPainted)
{
    // Three strokes on three rows, each a press and several moves across the picture: every
    // move's part of the sketch must reach the texture.
    const int rows[3] = {Row(0.25), Row(0.5), Row(0.75)};
    const int left = Col(0.15), right = Col(0.85);
    std::vector<QImage> frames;
    for (const int y : rows) {
        std::vector<VxPoint<long>> path;
        for (int k = 1; k <= 4; ++k)
            path.emplace_back(left + (right - left) * k / 4, y);
        Paint({left, y}, path);
        frames.push_back(Frame());
        if (!m_brush.GetChangedRect().right) {
            ADD_FAILURE() << "nothing painted";
            return;
        }
    }
    for (size_t s = 0; s < frames.size(); ++s) {
        SCOPED_TRACE(s);
        for (int k = 0; k <= 8; ++k) {
            const int x = left + (right - left) * k / 8;
            for (size_t other = 0; other < 3; ++other) {
                if (other == s) {
                    EXPECT_TRUE(Tinted(frames[s], x, rows[other]));
                } else {
                    EXPECT_TRUE(Clear(frames[s], x, rows[other]));
                }
            }
        }
        // Beside the stroke and outside the picture nothing changes. The fixture's pixels are
        // twice as tall as wide, so the 7-pixel brush reaches 7 pane pixels up and down.
        EXPECT_TRUE(Clear(frames[s], Col(0.5), rows[s] - 10));
        EXPECT_TRUE(Clear(frames[s], m_picture.left() - 2, rows[s]));
    }
    frames[1]
        .scaled(frames[1].size() * 3)
        .save(QString::fromStdString(vxtest::ArtefactPath("brush-stroke-overlay.png")));
}

TEST_F(BrushOverlayTest, OverlayOnlyInSeparationModeAndCoarserTexturesWhileDragging)
{
    int biasWhileDragging = -1;
    m_glToolPane->whileDragging = [&] {
        biasWhileDragging = m_glPane->GetGLContext()->GetLevelBias();
    };
    Paint({Col(0.2), Row(0.5)}, {{Col(0.8), Row(0.5)}});
    EXPECT_EQ(biasWhileDragging, 1);
    EXPECT_EQ(m_glPane->GetGLContext()->GetLevelBias(), 0);
    EXPECT_TRUE(Tinted(Frame(), Col(0.5), Row(0.5)));

    // Outside separation mode the sketch adds nothing to the frame.
    m_glPane->GetGLContext()->SetModeBit(BrushTool::kSeparationFlag, false);
    const QImage withSketch = Frame();
    BrushTool::ClearUsedSketchImage();
    EXPECT_EQ(withSketch, Frame());
}

TEST_F(BrushOverlayTest, TheLastFrameOfAStrokeDrawsEveryPaintedPosition)
{
    // Positions that come faster than frames are painted at once and drawn together in a
    // later frame; the stroke's end draws those still waiting, before the brush's own work.
    int frames = 0;
    std::vector<unsigned char> drawn;
    m_glPane->beforeTool = [&] {
        ++frames;
        drawn = SketchNow();
    };
    std::vector<VxPoint<long>> path;
    for (int k = 1; k <= 24; ++k)
        path.emplace_back(Col(0.1 + 0.8 * k / 24), Row(0.3 + 0.4 * (k % 2)));
    Paint({Col(0.1), Row(0.3)}, path);
    m_glPane->beforeTool = nullptr;
    ASSERT_GT(frames, 0);
    const std::vector<unsigned char> painted = SketchNow();
    ASSERT_NE(std::count(painted.begin(), painted.end(), 0), std::ptrdiff_t(painted.size()));
    EXPECT_TRUE(drawn == painted) << "the last frame drew an older sketch";
    EXPECT_TRUE(Tinted(Frame(), path.back().x, path.back().y));
}

TEST_F(BrushOverlayTest, AStrokesFramesDrawOnlyWhereTheSketchesChanged)
{
    ExpectFramesHeldToTheSketch(7);
}

TEST_F(BrushOverlayTest, PositionsLeftWaitingAreDrawnWhileThePointerRests)
{
    // The positions painted after the last frame wait for the next one; when the pointer then
    // rests with the button down, that frame still comes once due, not at the next move.
    std::vector<unsigned char> drawn;
    m_glPane->beforeTool = [&] { drawn = SketchNow(); };
    std::vector<unsigned char> shownAtRest;
    m_glToolPane->whileDragging = [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        while (std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        shownAtRest = drawn;
    };
    std::vector<VxPoint<long>> path;
    for (int k = 1; k <= 40; ++k)
        path.emplace_back(Col(0.1 + 0.02 * k), Row(0.5));
    Paint({Col(0.1), Row(0.5)}, path);
    m_glPane->beforeTool = nullptr;
    m_glToolPane->whileDragging = nullptr;
    const std::vector<unsigned char> painted = SketchNow();
    ASSERT_NE(std::count(painted.begin(), painted.end(), 0), std::ptrdiff_t(painted.size()));
    EXPECT_TRUE(shownAtRest == painted) << "the resting pointer's last positions were not drawn";
}

// Tiles smaller than the picture: the sketches' textures have coarser levels, and a frame drawn
// while the button is down takes a coarser level wherever a tile of the level it shows is not
// ready.
class SmallTileBrushOverlayTest : public BrushOverlayTest
{
protected:
    void SetUp() override
    {
        VxOpenGLTexture::OverrideMaxTextureSize(32);
        BrushOverlayTest::SetUp();
    }
    void TearDown() override
    {
        BrushOverlayTest::TearDown();
        VxOpenGLTexture::OverrideMaxTextureSize(0);
    }
};

TEST_F(SmallTileBrushOverlayTest, ClearSketchesAddNothingToTheFrame)
{
    // SetUp's frame, the brush's first, drew the sketch the next stroke paints beside the
    // current one: both clear, the frame is the layer's alone.
    m_glPane->GetGLContext()->SetModeBit(BrushTool::kSeparationFlag, false);
    EXPECT_EQ(Frame(), m_plain);
}

TEST_F(SmallTileBrushOverlayTest, TheFirstStrokeShowsExactlyItsPixelsWhileDragging)
{
    // The first stroke paints the sketch no frame showed as the current one. The frames drawn
    // while the button is down show its pixels as painted, not a coarser level's blocks.
    std::vector<unsigned char> sketch;
    std::vector<std::pair<QImage, std::vector<unsigned char>>> drawn;
    m_glPane->beforeTool = [&] { sketch = SketchNow(); };
    m_glPane->afterTool = [&] {
        if (m_glPane->GetGLContext()->GetLevelBias() > 0)
            drawn.emplace_back(FrameDrawn(), sketch);
    };
    Paint({Col(0.2), Row(0.15)}, {{Col(0.45), Row(0.4)}, {Col(0.8), Row(0.85)}});
    m_glPane->beforeTool = nullptr;
    m_glPane->afterTool = nullptr;
    ASSERT_FALSE(drawn.empty());
    const int side = BrushTool::GetUsedSketchImage()->GetWidth();
    const int rows = BrushTool::GetUsedSketchImage()->GetHeight();
    for (size_t f = 0; f < drawn.size(); ++f) {
        SCOPED_TRACE(f);
        const auto& [frame, pixels] = drawn[f];
        ASSERT_NE(std::count(pixels.begin(), pixels.end(), 0), std::ptrdiff_t(pixels.size()));
        // The centre of every picture pixel.
        for (int py = 0; py < rows; ++py)
            for (int px = 0; px < side; ++px) {
                const int x = m_picture.left() + int((px + 0.5) * m_picture.width() / side);
                const int y = m_picture.top() + int((py + 0.5) * m_picture.height() / rows);
                ASSERT_TRUE(Covered(frame, x, y, pixels[size_t(py * side + px)]))
                    << "picture pixel " << px << "," << py;
            }
    }
}

TEST_F(SmallTileBrushOverlayTest, AStrokesFramesDrawOnlyWhereTheSketchesChanged)
{
    // A narrow brush over a sketch with coarser levels.
    ExpectFramesHeldToTheSketch(1);
}

TEST_F(SmallTileBrushOverlayTest, TheOverlayHeldToItsInkEqualsTheWholeOverlay)
{
    // The sketch's tile passes keep to the box of what was sent to its texture: the frames
    // equal those whose passes cover the whole layer, after a stroke in a corner, after one in
    // the other sketch across the middle, and once the sketch is cleared.
    const std::function<void()> steps[] = {
        [&] {
            Paint({Col(0.1), Row(0.1)}, {{Col(0.3), Row(0.25)}});
        },
        [&] {
            Paint({Col(0.2), Row(0.6)}, {{Col(0.55), Row(0.45)}, {Col(0.9), Row(0.7)}});
        },
        [] { BrushTool::ClearUsedSketchImage(); },
    };
    for (size_t s = 0; s < std::size(steps); ++s) {
        SCOPED_TRACE(s);
        steps[s]();
        VxOpenGL::SetAlphaCulling(false);
        const QImage whole = Frame();
        VxOpenGL::SetAlphaCulling(true);
        EXPECT_EQ(Frame(), whole);
        if (s + 1 < std::size(steps))
            EXPECT_NE(whole, m_plain);
        else
            EXPECT_EQ(whole, m_plain);
    }
}

TEST_F(BrushOverlayTest, AnActiveBrushMarksThePaneContext)
{
    VxOpenGLContext* context = m_glPane->GetGLContext();
    EXPECT_FALSE(context->IsModeBitSet(BrushTool::kBrushActiveFlag));
    m_brush.Activate();
    EXPECT_TRUE(context->IsModeBitSet(BrushTool::kBrushActiveFlag));
    m_brush.Deactivate();
    EXPECT_FALSE(context->IsModeBitSet(BrushTool::kBrushActiveFlag));
}

} // namespace

// The brush's sketch drawn over a real OpenGL pane in separation mode: strokes made through the
// pane's own mapping show, tinted, exactly where they were painted, and only the newest one.

#include "BrushTestSupport.h"

#include "image/VxImage.h"
#include "platform/widgets/VxWindows.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGLContext.h"
#include "ui/VxOpenGLPane.h"

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

using namespace brushtest;

namespace {

constexpr int kPaneId = 41;

class OverlayBrush : public BrushTool
{
public:
    OverlayBrush() : BrushTool(true, false) {}
    VxRGBColor GetSketchColor() override { return VxRGBColor(0, 65535, 0); }
    void PostTracking() override {}
};

// Draws the layer, then the brush's overlay, as the layering window's pane does.
class SeparationGLPane : public VxOpenGLPane
{
public:
    using VxOpenGLPane::VxOpenGLPane;
    void DrawScene() override
    {
        if (GetContent())
            GetContent()->Draw(GetGLContext(), int(GetCurrentFrame()));
        if (tool)
            tool->Draw(GetGLContext());
    }
    BrushTool* tool = nullptr;
};

// The pane's own mapping, and a scripted drag.
class GLToolPane : public ToolPane
{
public:
    explicit GLToolPane(SeparationGLPane* pane) : m_pane(pane) {}
    VxPane* GetPane() override { return m_pane; }
    int GetPaneMode() override { return BrushTool::kSeparationMode; }
    int GetView() override { return int(m_pane->GetCurrentFrame()); }
    uint32_t GetContextModeFlags() override { return m_pane->GetGLContext()->GetModeFlags(); }
    VxOpenGLContext* GetContext() override { return m_pane->GetGLContext(); }
    VxMatrix4x4 GetCurrentRotationMatrix() override { return VxMatrix4x4(); }
    void SetCurrentRotationMatrix(const VxMatrix4x4&) override {}
    void SetDefaultRotation() override {}
    void SetCurXAngle(double) override {}
    void SetCurYAngle(double) override {}
    VxPoint3d<double> PaneToData(const VxPoint<long>& p) override
    {
        VxPoint3d<double> d;
        m_pane->Pane2Data(double(p.x), double(p.y), &d.x, &d.y, &d.z, VxPane::kNoRounding);
        return d;
    }
    bool ProjectFromLastFrame(const VxPoint3d<double>&, VxPoint<double>&) override { return false; }
    long TrackDrag(MouseTrackable* trackable, const VxPoint<long>& start, uint32_t,
                   const VxRect<long>*) override
    {
        MouseTracker::TrackCallBackInfo info;
        info.userData = this;
        MouseTracker::TrackKeysDownInfo keys;
        trackable->TrackedMouseMoved(start, MouseTracker::kTrackPress, nullptr, &info, keys);
        VxPoint<long> last = start;
        for (const VxPoint<long>& p : path) {
            trackable->TrackedMouseMoved(p, MouseTracker::kTrackMove, nullptr, &info, keys);
            last = p;
        }
        if (whileDragging)
            whileDragging();
        trackable->TrackedMouseMoved(last, MouseTracker::kTrackEnd, nullptr, &info, keys);
        path.clear();
        return MouseTracker::kTrackResultReleased;
    }
    std::vector<VxPoint<long>> path;
    std::function<void()> whileDragging;

private:
    SeparationGLPane* m_pane;
};

class PaneWindow : public UIWindow
{
public:
    PaneWindow() : UIWindow(L"")
    {
        m_windowClass = VxWidgets::kDocumentWindowClass;
        m_bounds = VxQDRect{100, 100, 260, 300};
    }
};

class BrushOverlayTest : public BrushTest
{
protected:
    void SetUp() override
    {
        BrushTest::SetUp();
        m_window = std::make_unique<PaneWindow>();
        m_window->Create();
        m_glPane = std::make_unique<SeparationGLPane>(kPaneId, m_window.get(), 0, 0);
        m_glPane->Create();
        VxWidgets::SetControlBounds(m_window->GetWinControlByID(kPaneId),
                                    VxWidgets::Rect{0, 0, 120, 160});
        m_glPane->PaneResized();
        m_glPane->SetContent(m_layer);
        m_glPane->GetGLContext()->SetModeBit(BrushTool::kSeparationFlag, true);
        m_glToolPane = std::make_unique<GLToolPane>(m_glPane.get());
        SetToolPaneProvider([this](VxPane* pane) -> ToolPane* {
            if (pane == m_glPane.get())
                return m_glToolPane.get();
            return pane == &m_pane ? m_toolPane.get() : nullptr;
        });
        m_glPane->tool = &m_brush;
        m_brush.SetToolPane(m_glPane.get());
        m_plain = Frame();
        FindPicture();
    }
    void TearDown() override
    {
        m_brush.SetToolPane(nullptr);
        m_glPane.reset();
        m_window.reset();
        BrushTest::TearDown();
    }

    QImage Frame()
    {
        m_glPane->DrawData();
        const VxRect<long>& r = m_glPane->GetGLRect();
        const int w = int(r.right - r.left), h = int(r.bottom - r.top);
        QImage image(w, h, QImage::Format_RGBA8888);
        glFinish();
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        return image.mirrored(false, true);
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
    ::testing::AssertionResult Clear(const QImage& frame, int x, int y)
    {
        if (frame.pixelColor(x, y) == m_plain.pixelColor(x, y))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "changed at " << x << "," << y;
    }
    // A row of the picture at a fraction of its height, and a column at a fraction of its width.
    int Row(double f) const { return m_picture.top() + int(f * m_picture.height()); }
    int Col(double f) const { return m_picture.left() + int(f * m_picture.width()); }

    std::unique_ptr<PaneWindow> m_window;
    std::unique_ptr<SeparationGLPane> m_glPane;
    std::unique_ptr<GLToolPane> m_glToolPane;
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
    std::filesystem::create_directories(VX_PROJECT_SOURCE_DIR "/docs/artefacts");
    frames[1]
        .scaled(frames[1].size() * 3)
        .save(QStringLiteral(VX_PROJECT_SOURCE_DIR "/docs/artefacts/brush-stroke-overlay.png"));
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

// Lassos in the layering window's own pane, on a layer that is moved and scaled in its timeline
// layer: the pane shows the layer's container, so an outline drawn around some of the picture's
// pixels on screen must cut or select exactly those pixels, wherever the layer lies.

#include "LayeringWindowSupport.h"

#include "app/ToolPaneAdapter.h"
#include "depth/DepthObject.h"
#include "tools/BrushTool.h"
#include "tools/KnifeTool.h"
#include "tools/LayerPlane.h"
#include "tools/SelectionTool.h"
#include "ui/MouseTrackerMac.h"

#include "platform/widgets/VxMouseTracking.h"
#include "platform/widgets/VxWindows.h"

#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <string>

using namespace apptest;

namespace {

using VxWidgets::MouseTrackingStep;

MouseTrackingStep Step(VxWidgets::MouseTrackingResult what, long x, long y)
{
    MouseTrackingStep s;
    s.result = what;
    s.location = VxWidgets::Point{int32_t(x), int32_t(y)};
    return s;
}

bool Coloured(const QColor& c)
{
    // The picture's red and blue against the grey page and background.
    return std::abs(c.red() - c.blue()) > 150 && c.green() < 80;
}

class DotBrush : public BrushTool
{
public:
    DotBrush() : BrushTool(true, false) {}
    VxRGBColor GetSketchColor() override { return VxRGBColor(0, 65535, 0); }
    void PostTracking() override {}
};

class LayeringLassoTest : public LayeringTest
{
protected:
    void SetUp() override
    {
        LayeringTest::SetUp();
        // Drags read their steps from the scripts, as the program's tracker reads the mouse.
        ToolPaneAdapter::SetTrackerFactory(&ToolPaneAdapter::WindowTracker);
        MouseTrackerMac::ClearScripts();
    }
    void TearDown() override
    {
        MouseTrackerMac::ClearScripts();
        ToolPaneAdapter::SetTrackerFactory({});
        BrushTool::ReleaseSketchImages();
        LayeringTest::TearDown();
    }

    // The layering window over the layer, half as wide and a little shorter than it was and
    // shifted within its timeline layer; the picture's place in the pane is read off a frame.
    void OpenPlaced()
    {
        m_window = OpenLayering();
        ASSERT_NE(m_window, nullptr);
        m_pane = m_window->GetLayeringPane();
        VxMatrix4x4 location = m_object->GetLocationMatrix(0);
        const VxPoint3d<double> o = location * VxPoint3d<double>(0, 0, 0);
        const VxPoint3d<double> e = location * VxPoint3d<double>(1, 1, 0);
        location.Scale(0.5, 0.8, 1.0, false);
        location.Translate(0.35 * (e.x - o.x), -0.2 * (e.y - o.y), 0.0, false);
        m_object->SetLocationMatrix(location);
        // As a move ends: the depth surfaces follow the new placement.
        m_object->PostTracking();
        // Pane points and the layer's own points now differ.
        ASSERT_FALSE(GetLayerPlaneMatrix(m_object, -1) == VxMatrix4x4());
        m_pane->ContentChanged(true);

        m_pane->RedrawPane();
        const QImage frame =
            VxWidgets::ControlWidget(m_window->GetWinControlByID(MattingWindow::kPaneId))
                ->grab()
                .toImage();
        // The widest coloured run along the middle row, the tallest down a red column.
        int left = -1, right = -1, top = -1, bottom = -1;
        for (int x = 0; x < frame.width(); ++x)
            if (Coloured(frame.pixelColor(x, frame.height() / 2))) {
                left = left < 0 ? x : left;
                right = x;
            }
        ASSERT_GT(right - left, 100) << "picture not found";
        const int column = left + (right - left) / 4;
        for (int y = 0; y < frame.height(); ++y)
            if (Coloured(frame.pixelColor(column, y))) {
                top = top < 0 ? y : top;
                bottom = y;
            }
        ASSERT_GT(bottom - top, 75);
        m_picture = QRectF(left, top, right - left + 1, bottom - top + 1);
    }

    // The window point over the centre of picture pixel (x, y).
    VxPoint<long> Over(int x, int y) const
    {
        const VxRect<long>& pane = m_pane->GetPaneRect();
        const double px = m_picture.left() + (x + 0.5) * m_picture.width() / kW;
        const double py = m_picture.top() + (y + 0.5) * m_picture.height() / kH;
        return VxPoint<long>(pane.left + std::lround(px), pane.top + std::lround(py));
    }

    // A free-hand outline through the centres of the corner pixels of the square, closed by a
    // release beside its start.
    bool Outline(LassoTool& tool, const QRect& square)
    {
        const VxPoint<long> a = Over(square.left(), square.top());
        const VxPoint<long> b = Over(square.right(), square.top());
        const VxPoint<long> c = Over(square.right(), square.bottom());
        const VxPoint<long> d = Over(square.left(), square.bottom());
        const auto drag = VxWidgets::kMouseTrackingMouseDragged;
        MouseTrackerMac::ScriptNextTrack({Step(drag, b.x, b.y), Step(drag, c.x, c.y),
                                          Step(drag, d.x, d.y), Step(drag, a.x + 1, a.y + 1),
                                          Step(VxWidgets::kMouseTrackingMouseUp, 0, 0)});
        tool.SetToolPane(m_pane);
        return tool.DoClick(VxWidgets::Point{int32_t(a.x), int32_t(a.y)}, m_pane, false);
    }

    // The pixels among the first columns of the picture where "holds value" and "inside the
    // square" disagree; empty when the square is exactly the pixels holding it.
    static std::string Mismatches(const VxImage& image, int columns, const QRect& square,
                                  unsigned char value)
    {
        std::string out;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < columns; ++x)
                if ((*image.GetPixel(x, y) == value) != square.contains(x, y))
                    out += "(" + std::to_string(x) + "," + std::to_string(y) + ")";
        return out;
    }

    MattingWindow* m_window = nullptr;
    TwoD2ThreeDPane* m_pane = nullptr;
    QRectF m_picture;
};

TEST_F(LayeringLassoTest, ALassoOnAPlacedLayerSelectsAndCutsExactlyThePixelsOutlined)
{
    OpenPlaced();
    if (HasFatalFailure())
        return;
    // Inside the red left half, away from the picture's edges and from each other.
    const QRect selected(6, 9, 8, 7);
    const QRect cut(18, 26, 6, 10);

    SelectionTool selection;
    ASSERT_TRUE(Outline(selection, selected));
    boost::shared_ptr<VxImage> mask = m_object->GetSelectionMask(false);
    ASSERT_TRUE(mask);
    EXPECT_EQ(Mismatches(*mask, kW, selected, 255), "");

    m_object->GetSelection()->SetNewSelection(m_object->GetGraphicalObject(0));
    KnifeTool knife;
    ASSERT_TRUE(Outline(knife, cut));
    // Without a target the cut pixels leave the red sub-layer; the rest of it stays opaque.
    boost::shared_ptr<const VxImage> alpha = m_object->GetDepthObject(0)->GetAlpha().GetConstRef();
    EXPECT_EQ(Mismatches(*alpha, kW / 2, cut, 0), "");
    knife.SetToolPane(nullptr);
    selection.SetToolPane(nullptr);
}

TEST_F(LayeringLassoTest, ABrushDabOnAPlacedLayerLandsOnThePixelUnderThePointer)
{
    // The layer's location has no depth scale: the brush must still find its plane.
    OpenPlaced();
    if (HasFatalFailure())
        return;
    DotBrush brush;
    brush.SetToolPane(m_pane);
    for (const QPoint at : {QPoint(20, 24), QPoint(45, 10)}) {
        SCOPED_TRACE(at.x());
        const VxPoint<long> p = Over(at.x(), at.y());
        MouseTrackerMac::ScriptNextTrack({Step(VxWidgets::kMouseTrackingMouseUp, p.x, p.y)});
        ASSERT_TRUE(brush.DoClick(VxWidgets::Point{int32_t(p.x), int32_t(p.y)}, m_pane, false));
        std::shared_ptr<VxImage> sketch = BrushTool::GetUsedSketchImage();
        ASSERT_TRUE(sketch);
        // The dab is round about the pixel's centre and well inside the picture.
        QRect painted;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (*sketch->GetPixel(x, y))
                    painted |= QRect(x, y, 1, 1);
        ASSERT_FALSE(painted.isEmpty());
        EXPECT_EQ(painted.center(), at) << painted.left() << "," << painted.top() << " "
                                        << painted.width() << "x" << painted.height();
        EXPECT_LT(painted.width(), 12);
    }
    brush.SetToolPane(nullptr);
}

} // namespace

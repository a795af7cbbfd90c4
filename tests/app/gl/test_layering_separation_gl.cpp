// The separation brush in the layering window as the user works with it: a stroke pressed on
// the pane and dragged by the window's own tracker, taken back with the Edit menu's key, and
// what the pane shows read back from its frame.

#include "LayeringWindowSupport.h"

#include "app/ToolPaneAdapter.h"
#include "tools/BrushTool.h"
#include "tools/SeparationBrush.h"
#include "ui/MouseTrackerMac.h"

#include "platform/widgets/VxMouseTracking.h"
#include "platform/widgets/VxWindows.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <chrono>
#include <cstdlib>

using namespace apptest;

namespace {

bool Coloured(const QColor& c)
{
    return std::abs(c.red() - c.blue()) > 150 && c.green() < 80;
}

QWidget* Content(QWidget* inside)
{
    QWidget* content = inside;
    while (content->parentWidget() && !content->parentWidget()->isWindow())
        content = content->parentWidget();
    return content;
}

long Differences(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    long n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

class LayeringSeparationTest : public LayeringTest
{
protected:
    void SetUp() override
    {
        LayeringTest::SetUp();
        // The real brush in place of the fixture's stand-in.
        ToolManager::GetInstance()->DeleteTool(kSeparationTool);
        ToolManager::GetInstance()->AddTool(new CoarseMattingTool(), true);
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

    QWidget* PaneWidget() const
    {
        return VxWidgets::ControlWidget(m_window->GetWinControlByID(MattingWindow::kPaneId));
    }
    QImage Frame()
    {
        m_window->GetPane()->RedrawPane();
        return PaneWidget()->grab().toImage();
    }
    // A press on the pane at the first point, dragged through the others and released at the
    // last, all in the pane's pixels.
    void Drag(const std::vector<QPoint>& points)
    {
        std::vector<VxWidgets::MouseTrackingStep> script;
        for (size_t i = 1; i < points.size(); ++i) {
            const QPoint p = PaneWidget()->mapTo(Content(PaneWidget()), points[i]);
            script.push_back({i + 1 < points.size() ? VxWidgets::kMouseTrackingMouseDragged
                                                    : VxWidgets::kMouseTrackingMouseUp,
                              VxWidgets::Point{p.x(), p.y()}, 0});
        }
        MouseTrackerMac::ScriptNextTrack(std::move(script));
        const QPointF at(points.front());
        QWidget* pane = PaneWidget();
        QMouseEvent press(QEvent::MouseButtonPress, at, pane->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pane, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, pane->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pane, &release);
    }
    // A menu key of the window, as the keyboard delivers it: the menus' enabling first.
    void Key(Qt::Key key, const QString& text)
    {
        QWidget* widget = VxWidgets::WindowWidget(m_window->GetWinRef());
        QKeyEvent override(QEvent::ShortcutOverride, key, Qt::ControlModifier, text);
        QApplication::sendEvent(widget, &override);
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier, text);
        QApplication::sendEvent(widget, &press);
    }

    MattingWindow* m_window = nullptr;
};

TEST_F(LayeringSeparationTest, AStrokeTakenBackFromTheEditMenuLeavesNoTraceOnThePicture)
{
    m_window = OpenLayering();
    ASSERT_NE(m_window, nullptr);
    ASSERT_EQ(uint32_t(ToolManager::GetInstance()->GetActiveTool()), kSeparationTool);
    // The blue half's sub-layer is the one worked in: a stroke over the red half moves red
    // pixels into it.
    m_object->GetSelection()->SetNewSelection(m_object->GetGraphicalObject(1));
    const QImage before = Frame();
    QRect picture;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (Coloured(before.pixelColor(x, y)))
                picture = picture.united(QRect(x, y, 1, 1));
    ASSERT_GT(picture.width(), 60) << "the picture shows";
    const int x = picture.left() + picture.width() / 8;
    const QPoint top(x, picture.top() + picture.height() / 4);
    const QPoint bottom(x, picture.top() + 3 * picture.height() / 4);

    Drag({top, (top + bottom) / 2, bottom});
    ASSERT_EQ(m_document->GetUndoActionString(), L"Undo Separate") << "the stroke separated";
    const QImage stroked = Frame();
    ASSERT_NE(stroked.pixelColor((top + bottom) / 2), before.pixelColor((top + bottom) / 2))
        << "the stroke shows";

    VxWidgets::AttachMenuBar(m_window->GetWinRef());
    VxWidgets::WindowWidget(m_window->GetWinRef())->activateWindow();
    Key(Qt::Key_Z, "z");
    ASSERT_TRUE(m_document->CanRedo()) << "the separation was taken back";
    // The window draws when it gets to it; the frame it settles on is the one before.
    QImage undone = Frame();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (undone != before && std::chrono::steady_clock::now() < deadline) {
        VxEvents::RunEventLoopFor(0.05);
        undone = Frame();
    }
    EXPECT_EQ(Differences(undone, before), 0) << "pixels that differ from before the stroke";
}

} // namespace

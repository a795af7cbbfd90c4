#include "TestWindows.h"
#include "UiTestSupport.h"
#include "WindowTestSupport.h"

#include "platform/widgets/VxInput.h"
#include "platform/widgets/VxPaneWidget.h"
#include "ui/WindowManager.h"

#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <vector>

using namespace vxtest;
using namespace VxWidgets;

namespace {

class PaneWidgetTest : public WindowManagerFixture
{
protected:
    void SetUp() override
    {
        WindowManagerFixture::SetUp();
        m_window = new TestDocWindow(&m_log, VxRect<int>(100, 100, 500, 400));
        m_window->Create();
        m_pane = CreateUserPaneControl(m_window->GetWinRef(), Rect{10, 20, 50, 50});
    }
    TestDocWindow* m_window = nullptr;
    ControlRef m_pane = nullptr;
};

TEST_F(PaneWidgetTest, FramesReadBackBottomUpShowUpright)
{
    constexpr int w = 40, h = 30;
    // As read back: the lowest 10 rows blue, the rest red.
    std::vector<uint8_t> pixels(w * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &pixels[(y * w + x) * 4];
            p[0] = y < 10 ? 0 : 255;
            p[2] = y < 10 ? 255 : 0;
            p[3] = 255;
        }
    SetPaneFrame(m_pane, w, h, pixels.data(), w * 4);
    RepaintPane(m_pane);
    const QImage shown = ControlWidget(m_pane)->grab().toImage();
    ASSERT_EQ(shown.width(), w);
    EXPECT_EQ(shown.pixelColor(5, 2), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(5, 19), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(5, 20), QColor(0, 0, 255));
    EXPECT_EQ(shown.pixelColor(39, 29), QColor(0, 0, 255));

    // Nonsense frames are refused and the last one stays.
    SetPaneFrame(m_pane, w, h, nullptr, w * 4);
    SetPaneFrame(m_pane, w, h, pixels.data(), w * 4 - 1);
    SetPaneFrame(m_pane, 0, h, pixels.data(), 0);
    EXPECT_EQ(ControlWidget(m_pane)->grab().toImage().pixelColor(5, 2), QColor(255, 0, 0));
}

// A pane draws one pixel less than its control on the right and at the bottom, and after a
// resize the last frame is shown until the next one. Neither may be stretched: every pixel of
// the frame shows where it was drawn, and what the frame does not cover repeats its edge. A
// frame is opaque whatever the alpha the views cleared to (most often zero).
TEST_F(PaneWidgetTest, FramesAreShownPixelForPixelWhateverTheirSize)
{
    struct Case
    {
        int w, h;
        uint8_t alpha;
    };
    for (const Case c : {Case{39, 29, 255}, Case{40, 30, 255}, Case{25, 12, 255}, Case{45, 33, 255},
                         Case{39, 29, 0}, Case{25, 12, 0}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " alpha " << int(c.alpha));
        std::vector<uint8_t> pixels(size_t(c.w) * c.h * 4);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                uint8_t* p = &pixels[(size_t(y) * c.w + x) * 4];
                p[0] = uint8_t(x * 5);
                p[1] = uint8_t(y * 7);
                p[2] = 99;
                p[3] = c.alpha;
            }
        SetPaneFrame(m_pane, c.w, c.h, pixels.data(), c.w * 4);
        RepaintPane(m_pane);
        const QImage shown = ControlWidget(m_pane)->grab().toImage();
        ASSERT_EQ(shown.size(), QSize(40, 30));
        int wrong = 0;
        QPoint first;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                // Read back bottom row first: row y of the picture is row h - 1 - y read.
                const int fx = std::min(x, c.w - 1), fy = std::min(y, c.h - 1);
                const QColor expected(fx * 5, (c.h - 1 - fy) * 7, 99);
                if (shown.pixelColor(x, y) != expected && wrong++ == 0)
                    first = QPoint(x, y);
            }
        EXPECT_EQ(wrong, 0) << "first at " << first.x() << ", " << first.y();
    }
}

TEST_F(PaneWidgetTest, PressesArriveAsControlClicks)
{
    struct Seen
    {
        uint32_t kind;
        Point where;
        uint32_t modifiers;
        ControlRef control;
    };
    std::vector<Seen> seen;
    auto handler = VxEvents::InstallHandler(
        GetControlEventTarget(m_pane),
        [](VxEvents::CallRef, const VxEvents::EventRef& event, void* data) {
            Seen s{event->GetKind(), {}, 0, nullptr};
            event->GetParameter(kParamMouseLocation, kTypePoint, s.where);
            event->GetParameter(kParamKeyModifiers, kTypeUInt32, s.modifiers);
            event->GetParameter(VxEvents::kParamDirectObject, kTypeControlRef, s.control);
            static_cast<std::vector<Seen>*>(data)->push_back(s);
            return VxEvents::kNoErr;
        },
        {{kEventClassControl, kEventControlClick},
         {kEventClassControl, kEventControlContextualMenuClick}},
        &seen);
    QWidget* widget = ControlWidget(m_pane);
    const QPointF local(5, 7);
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent left(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                     Qt::AltModifier);
    QCoreApplication::sendEvent(widget, &left);
    QMouseEvent right(QEvent::MouseButtonPress, local, global, Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &right);
    VxEvents::RemoveHandler(handler);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, kEventControlClick);
    EXPECT_EQ(seen[1].kind, kEventControlContextualMenuClick);
    // Alt arrives as the option bit.
    EXPECT_EQ(seen[0].modifiers, kOptionKey);
    EXPECT_EQ(seen[1].modifiers, 0u);
    EXPECT_EQ(seen[0].control, m_pane);
    const Point expected{int32_t(global.x()), int32_t(global.y())};
    EXPECT_EQ(seen[0].where, expected);
    EXPECT_EQ(GlobalToLocal(m_window->GetWinRef(), seen[0].where), (Point{15, 27}));
}

} // namespace

/*
 * Checks that a pane's view of a data rectangle stays consistent: the visible rect, the zoom
 * factors, the scroll bars and the pixel-to-data mapping have to agree after a request. The
 * fixture puts a 400 by 300 pixel pane on a test window, and ShowContent then supplies the data
 * extent and fitting factor that zooming and scrolling depend on. Requests go in through the
 * pane's methods or through the Qt scroll bars, and the effect is read back from the visible rect
 * and from the bars' ranges and values. A bar counts pixels from the centred view, so its value 0
 * means that the data's centre is in the middle of the pane.
 */
#include "TestWindows.h"
#include "UiTestSupport.h"
#include "WindowTestSupport.h"

#include "ui/VxPane.h"
#include "ui/WindowManager.h"

#include <QScrollBar>

#include <cmath>
#include <limits>
#include <memory>

using namespace vxtest;
using namespace VxWidgets;

namespace {

constexpr int kPaneId = 5;
constexpr int kHBarId = 6;
constexpr int kVBarId = 7;

// Stands in for a drawing subclass: the two drawing hooks only count their calls, so a test can
// tell how often a request led to a redraw without anything being painted.
class TestPane : public VxPane
{
public:
    using VxPane::VxPane;
    void RefreshPane() override { ++refreshes; }
    void RedrawPane() override { ++redraws; }
    // What a drawing subclass does when its content arrives: the data extent, the factor that
    // fits it into the pane, and the whole of it shown.
    void ShowContent(const VxRect<double>& data, double resolution)
    {
        // The view comes last because a visible rect asked for while the data rect is empty is
        // ignored. With 800 units and a factor of 0.5 the content takes 400 pixels, exactly the
        // pane's width, which is zoom factor 1.
        SetDataRect(data);
        m_resolutionFactor = resolution;
        SetVisibleRect(data, false);
    }
    int refreshes = 0;
    int redraws = 0;
};

class PaneTest : public WindowManagerFixture
{
protected:
    void SetUp() override
    {
        WindowManagerFixture::SetUp();
        m_window = new TestDocWindow(&m_log, VxRect<int>(100, 100, 700, 600));
        m_window->Create();
        ControlSpec spec;
        spec.kind = kControlPlacard;
        // The pane rect keeps the last column and row inside: 400 by 300 pixels at (10, 20).
        spec.bounds = Rect{10, 20, 411, 321};
        // The pane finds its control through this id, so the id has to be set before the pane is
        // created and measured.
        SetControlID(CreateControl(m_window->GetWinRef(), spec), kVxControlSignature, kPaneId);
        m_pane = std::make_unique<TestPane>(m_window, kPaneId, kHBarId, kVBarId);
        m_pane->Create();
        m_pane->PaneResized();
    }
    void TearDown() override
    {
        // The pane was built on m_window, so it goes before the base fixture takes the window
        // environment down.
        m_pane.reset();
        WindowManagerFixture::TearDown();
    }
    // Reaches the Qt widget behind a control id so that a test can work the bar as a user would.
    // The cast gives null when the widget is not a QScrollBar.
    QScrollBar* Bar(int id)
    {
        return qobject_cast<QScrollBar*>(ControlWidget(m_window->GetWinControlByID(id)));
    }
    // The view's centre in data units. Tests compare it with the data's centre, as the difference
    // is what a scroll bar value expresses in pixels.
    double CentreX() const
    {
        const auto& v = m_pane->GetVisibleRect();
        return (v.left + v.right) * 0.5;
    }
    double CentreY() const
    {
        const auto& v = m_pane->GetVisibleRect();
        return (v.top + v.bottom) * 0.5;
    }

    TestDocWindow* m_window = nullptr;
    std::unique_ptr<TestPane> m_pane;
};

TEST_F(PaneTest, CreateMakesBarsThatCarryThePane)
{
    EXPECT_EQ(m_pane->GetPaneRect(), (VxRect<long>(10, 20, 410, 320)));
    ControlRef h = m_window->GetWinControlByID(kHBarId);
    ControlRef v = m_window->GetWinControlByID(kVBarId);
    ASSERT_TRUE(IsScrollBar(h));
    ASSERT_TRUE(IsScrollBar(v));
    EXPECT_EQ(Bar(kHBarId)->orientation(), Qt::Horizontal);
    EXPECT_EQ(Bar(kVBarId)->orientation(), Qt::Vertical);
    EXPECT_EQ(GetScrollBarViewSize(h), 587);
    EXPECT_EQ(GetScrollBarViewSize(v), 420);
    EXPECT_EQ(GetScrollBarMaximum(v), 100);
    // The whole address, not its low 32 bits.
    EXPECT_EQ(GetControlPointerProperty(h, kVxControlSignature, VxEvents::FourCharCode("scrO")),
              static_cast<void*>(m_pane.get()));

    // Ids of 0 and -1 both mean no bar, so Create must leave the window's number of controls as it
    // was.
    TestPane barless(m_window, kPaneId, 0, -1);
    const size_t before = GetWindowControls(m_window->GetWinRef()).size();
    barless.Create();
    EXPECT_EQ(GetWindowControls(m_window->GetWinRef()).size(), before);
}

TEST_F(PaneTest, ZoomingAboutAPointAndBack)
{
    m_pane->ShowContent(VxRect<double>(0, 0, 800, 600), 0.5);
    EXPECT_DOUBLE_EQ(m_pane->GetHZoomFactor(), 1.0);

    m_pane->ZoomInToPoint(Point{210, 170}); // the pane's centre
    EXPECT_NEAR(CentreX(), 400, 1e-9);
    EXPECT_NEAR(CentreY(), 300, 1e-9);
    // One zoom step shows 5/6 of the former width, about 666.67 of 800 units, so the factor rises
    // from 1 to 6/5 = 1.2. Zooming out has to be the exact inverse, or repeated steps in and out
    // would drift.
    EXPECT_NEAR(m_pane->GetVisibleRect().right - m_pane->GetVisibleRect().left, 800 * 5.0 / 6.0,
                1e-9);
    EXPECT_NEAR(m_pane->GetHZoomFactor(), 1.2, 1e-12);
    m_pane->ZoomOutToPoint(Point{210, 170});
    EXPECT_NEAR(m_pane->GetVisibleRect().left, 0, 1e-9);
    EXPECT_NEAR(m_pane->GetVisibleRect().right, 800, 1e-9);
    EXPECT_NEAR(m_pane->GetVisibleRect().bottom, 600, 1e-9);

    // The clicked point becomes the centre.
    m_pane->ZoomInToPoint(Point{10, 20});
    EXPECT_NEAR(CentreX(), 0, 1e-9);
    EXPECT_NEAR(CentreY(), 0, 1e-9);
}

TEST_F(PaneTest, ZoomFactorsAndScreenResolution)
{
    m_pane->ShowContent(VxRect<double>(0, 0, 800, 600), 0.5);
    // Factor 4 leaves 200 by 150 units visible. Setting a factor keeps the centre, unlike zooming
    // to a clicked point.
    m_pane->SetZoomFactor(4.0);
    EXPECT_NEAR(m_pane->GetHZoomFactor(), 4.0, 1e-12);
    EXPECT_NEAR(m_pane->GetVZoomFactor(), 4.0, 1e-12);
    EXPECT_NEAR(CentreX(), 400, 1e-9);
    EXPECT_NEAR(CentreY(), 300, 1e-9);

    // One pixel per data unit: the zoom factor is the inverse of the fitting factor.
    m_pane->ZoomToScreenResolution(1.0);
    EXPECT_NEAR(m_pane->GetHZoomFactor(), 2.0, 1e-12);
    EXPECT_NEAR(m_pane->GetVZoomFactor(), 2.0, 1e-12);
    EXPECT_NEAR(m_pane->GetVisibleRect().left, 200, 1e-9);

    // The rect is in the window's pixels, so the pane's origin (10, 20) has to be taken off first.
    // At one unit per pixel its 200 by 150 pixels select 200 to 400 in x and 150 to 300 in y.
    m_pane->ZoomToPaneRect(VxRect<long>(10, 20, 210, 170), false); // the upper-left quarter
    EXPECT_NEAR(m_pane->GetVisibleRect().left, 200, 1e-9);
    EXPECT_NEAR(m_pane->GetVisibleRect().right, 400, 1e-9);
    EXPECT_NEAR(m_pane->GetVisibleRect().top, 150, 1e-9);
    EXPECT_NEAR(m_pane->GetVisibleRect().bottom, 300, 1e-9);
}

TEST_F(PaneTest, KeepAspectWidensTheNarrowSideAboutItsCentre)
{
    struct Case
    {
        VxRect<double> asked;
        bool keepAspect;
        VxRect<double> shown;
    };
    const Case cases[] = {
        // Wider than the pane's 4:3: the width stays and the height grows about y = 50.
        {{0, 0, 800, 100}, true, {0, -250, 800, 350}},
        // Taller: the height stays, the width grows about x = 100.
        {{50, 0, 150, 600}, true, {-300, 0, 500, 600}},
        {{0, 0, 800, 100}, false, {0, 0, 800, 100}},
    };
    m_pane->ShowContent(VxRect<double>(0, 0, 800, 600), 0.5);
    for (const Case& c : cases) {
        m_pane->SetVisibleRect(c.asked, c.keepAspect);
        const auto& v = m_pane->GetVisibleRect();
        EXPECT_NEAR(v.left, c.shown.left, 1e-9) << c.asked.right;
        EXPECT_NEAR(v.top, c.shown.top, 1e-9) << c.asked.right;
        EXPECT_NEAR(v.right, c.shown.right, 1e-9) << c.asked.right;
        EXPECT_NEAR(v.bottom, c.shown.bottom, 1e-9) << c.asked.right;
        // Without keepAspect the two factors may differ: 800 by 100 units over 400 by 300 pixels
        // gives 0.5 pixels per unit across and 3 down.
        if (c.keepAspect) {
            EXPECT_NEAR(m_pane->GetHZoomFactor(), m_pane->GetVZoomFactor(), 1e-12);
        }
    }
}

TEST_F(PaneTest, ScrollBarRangesFollowTheHiddenPart)
{
    ControlRef h = m_window->GetWinControlByID(kHBarId);
    ControlRef v = m_window->GetWinControlByID(kVBarId);
    m_pane->ShowContent(VxRect<double>(0, 0, 800, 600), 0.5);
    // The view reaches 100 units past the data on each side. Nothing is hidden, so the ranges
    // collapse to 0 and the view sizes are the pane's width and height in pixels.
    m_pane->SetVisibleRect(VxRect<double>(-100, -100, 900, 700), false);
    EXPECT_EQ(GetScrollBarMinimum(h), 0);
    EXPECT_EQ(GetScrollBarMaximum(h), 0);
    EXPECT_EQ(GetScrollBarMaximum(v), 0);
    EXPECT_EQ(GetScrollBarViewSize(h), 400);
    EXPECT_EQ(GetScrollBarViewSize(v), 300);

    // At factor 2 one pixel is one unit and 400 of the 800 units are visible. The hidden 400 are
    // split evenly about the centred view, giving -200 to 200; vertically 300 hidden units give
    // -150 to 150.
    m_pane->SetZoomFactor(2.0);
    EXPECT_EQ(GetScrollBarMinimum(h), -200);
    EXPECT_EQ(GetScrollBarMaximum(h), 200);
    EXPECT_EQ(GetScrollBarMinimum(v), -150);
    EXPECT_EQ(GetScrollBarMaximum(v), 150);
    EXPECT_EQ(GetScrollBarValue(h), 0);

    // Showing the right half: the bar stands at its maximum; y grows downwards.
    m_pane->SetVisibleRect(VxRect<double>(400, 300, 800, 600), false);
    EXPECT_EQ(GetScrollBarValue(h), 200);
    EXPECT_EQ(GetScrollBarValue(v), 150);
}

TEST_F(PaneTest, EachScrollPartMovesTheViewItsWay)
{
    struct Case
    {
        QAbstractSlider::SliderAction action;
        int start;
        int expected;
    };
    // Zoom 2 on 800 x 600: one pixel is one data unit, the bar runs from -200 to 200 and a
    // page is the pane's 400 pixels.
    const Case cases[] = {
        {QAbstractSlider::SliderSingleStepSub, 0, -1},
        {QAbstractSlider::SliderSingleStepAdd, 0, 1},
        {QAbstractSlider::SliderPageStepSub, 50, -200},
        {QAbstractSlider::SliderPageStepAdd, -50, 200},
        {QAbstractSlider::SliderSingleStepAdd, 200, 200},
    };
    m_pane->ShowContent(VxRect<double>(0, 0, 800, 600), 0.5);
    m_pane->SetZoomFactor(2.0);
    QScrollBar* bar = Bar(kHBarId);
    for (const Case& c : cases) {
        // Puts the bar at the case's start value. The redraw count is taken only afterwards, so
        // that this preparation does not count as part of the action.
        m_pane->UpdateHScrollParameters(c.start, false, true);
        ASSERT_EQ(bar->value(), c.start);
        const int redraws = m_pane->redraws;
        bar->triggerAction(c.action);
        EXPECT_EQ(bar->value(), c.expected) << c.action;
        EXPECT_NEAR(CentreX() - 400, c.expected, 1e-9) << c.action;
        // Exactly one redraw per action, also in the last case, where the value does not change.
        EXPECT_EQ(m_pane->redraws, redraws + 1);
    }

    // The vertical bar moves the view vertically only.
    const double x = CentreX();
    Bar(kVBarId)->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_NEAR(CentreY() - 300, 150, 1e-9);
    EXPECT_DOUBLE_EQ(CentreX(), x);
}

TEST_F(PaneTest, DraggingTheThumbStopsOnePixelShortAndLeavesTheBarAlone)
{
    m_pane->ShowContent(VxRect<double>(0, 0, 800, 600), 0.5);
    m_pane->SetZoomFactor(2.0);
    QScrollBar* bar = Bar(kHBarId);
    // Qt treats a change of position as dragging only while the slider is marked as down, so this
    // has to come first.
    bar->setSliderDown(true);
    bar->setSliderPosition(50); // a drag with live tracking reports the thumb at once
    // The view follows to 50 - 1 = 49 while the thumb stays at 50. Writing 49 back to the bar
    // would pull the thumb from under the mouse.
    EXPECT_NEAR(CentreX() - 400, 49, 1e-9);
    EXPECT_EQ(bar->sliderPosition(), 50);
    bar->setSliderDown(false);
}

TEST_F(PaneTest, Pane2DataRoundsSnapsAndTellsInside)
{
    struct Case
    {
        double x, y;
        int32_t type;
        double dataX, dataY;
        bool inside;
    };
    // One pixel per data unit; the pane starts at (10, 20), the data covers 0..400 x 0..300.
    const Case cases[] = {
        {12.5, 22.5, VxPane::kRoundNearest, 3, 3, true},
        {7.5, 17.5, VxPane::kRoundNearest, -3, -3, false},
        {7.3, 22.7, VxPane::kRoundTowardZero, -2, 2, false},
        {12.1, 22.9, VxPane::kRoundUp, 3, 3, true},
        {12.99999999995, 20, VxPane::kNoRounding, 3, 0, true},
        {12.9999, 20, VxPane::kNoRounding, 2.9999, 0, true},
        {410, 20, VxPane::kNoRounding, 400, 0, false},
        {410, 20, VxPane::kRightBottomInside, 400, 0, true},
        {10, 320, VxPane::kRightBottomInside, 0, 300, true},
        {10, 320, VxPane::kNoRounding, 0, 300, false},
    };
    m_pane->ShowContent(VxRect<double>(0, 0, 400, 300), 1.0);
    for (const Case& c : cases) {
        // The start value -1 shows whether an output was written. The coordinates are filled in
        // for points outside the data too, and z is set to 0.
        double x = -1, y = -1, z = -1;
        EXPECT_EQ(m_pane->Pane2Data(c.x, c.y, &x, &y, &z, c.type), c.inside) << c.x << "," << c.y;
        EXPECT_NEAR(x, c.dataX, 1e-12) << c.x;
        EXPECT_NEAR(y, c.dataY, 1e-12) << c.y;
        EXPECT_EQ(z, 0.0);
    }
    EXPECT_NEAR(m_pane->Pane2DataScaleX(10), 10, 1e-12);
    // A length scales with the zoom only, without the pane's origin: at factor 2, 10 pixels span 5
    // units.
    m_pane->SetZoomFactor(2.0);
    EXPECT_NEAR(m_pane->Pane2DataScaleX(10), 5, 1e-12);
}

TEST_F(PaneTest, ContentRectIsTheDataInPanePixels)
{
    m_pane->ShowContent(VxRect<double>(0, 0, 800, 600), 0.5);
    m_pane->SetVisibleRect(VxRect<double>(-200, -150, 1000, 750), false);
    // Scale 1/3: the data's 800 x 600 units cover 266.67 x 200 pixels in the middle.
    EXPECT_EQ(m_pane->GetPaneContentRect(), (Rect{77, 70, 343, 270}));
    // The view starts at 900, beyond the data's right edge at 800, so no content is visible and
    // the rect is empty.
    m_pane->SetVisibleRect(VxRect<double>(900, 0, 1700, 600), false);
    EXPECT_EQ(m_pane->GetPaneContentRect(), Rect{});
}

// Before a pane has a size and content, or with an empty data rect, every zoom and scroll
// request would divide by zero: it must leave the pane as it is, with finite bar values.
TEST_F(PaneTest, RequestsWithoutSizeOrContentLeaveThePaneUnchanged)
{
    TestPane unsized(m_window, 99, 0, 0); // no control 99: the pane stays without a size
    unsized.PaneResized();
    // This pane has a size but a data rect of zero width. Together with m_pane, which has no
    // content yet, and the unsized one, it covers the three ways a divisor can be zero.
    TestPane empty(m_window, kPaneId, kHBarId, kVBarId);
    empty.PaneResized();
    empty.SetDataRect(VxRect<double>(0, 0, 0, 600));
    empty.SetVisibleRect(VxRect<double>(0, 0, 400, 300), false);
    for (TestPane* pane : {m_pane.get(), &unsized, &empty}) {
        const VxRect<double> before = pane->GetVisibleRect();
        pane->ZoomInToPoint(Point{100, 100});
        pane->ZoomOutToPoint(Point{100, 100});
        pane->SetZoomFactor(2.0);
        pane->ZoomToPaneRect(VxRect<long>(0, 0, 10, 10), true);
        pane->ZoomToScreenResolution(1.0);
        pane->UpdateScrollParameters(VxPoint<double>(5, 5), false, true);
        pane->RecalcScrollBars();
        EXPECT_EQ(pane->GetVisibleRect(), before);
        EXPECT_EQ(pane->GetHZoomFactor(), 0.0);
        double x = 0;
        // The y and z outputs may be null, and a pane that cannot convert reports the point as not
        // inside.
        EXPECT_FALSE(pane->Pane2Data(100, 100, &x, nullptr, nullptr, 0));
        EXPECT_TRUE(std::isfinite(pane->Pane2DataScaleX(10)));
    }
    EXPECT_EQ(GetScrollBarValue(m_window->GetWinControlByID(kHBarId)), 0);

    // A content that is there but asked for a nonsense zoom stays where it is.
    m_pane->ShowContent(VxRect<double>(0, 0, 800, 600), 0.5);
    const VxRect<double> shown = m_pane->GetVisibleRect();
    m_pane->SetZoomFactor(0.0);
    m_pane->SetZoomFactor(std::numeric_limits<double>::quiet_NaN());
    m_pane->ZoomToScreenResolution(-1.0);
    // Left equals right here, so there is no width from which to work out a scale, even with
    // keepAspect.
    m_pane->SetVisibleRect(VxRect<double>(5, 5, 5, 50), true);
    EXPECT_EQ(m_pane->GetVisibleRect(), shown);
}

TEST_F(PaneTest, HugeContentSaturatesTheBars)
{
    ControlRef h = m_window->GetWinControlByID(kHBarId);
    m_pane->ShowContent(VxRect<double>(0, 0, 1e12, 1e12), 1.0);
    // One unit fills 400 pixels, so the hidden part is about 4e14 pixels, far beyond 32 bits. The
    // limits are clamped to plus and minus the same maximum, which keeps 0 as the centred
    // position, and a view at the data's left edge puts the bar at its minimum.
    m_pane->SetVisibleRect(VxRect<double>(0, 0, 1, 1), false);
    EXPECT_EQ(GetScrollBarMaximum(h), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(GetScrollBarMinimum(h), -std::numeric_limits<int32_t>::max());
    EXPECT_EQ(GetScrollBarValue(h), -std::numeric_limits<int32_t>::max());
    EXPECT_TRUE(std::isfinite(m_pane->GetVisibleRect().left));
}

} // namespace

/*
 * Runs MouseTrackerMac through whole drags and compares the reports it makes. The input is either
 * a script of steps queued with ScriptNextTrack or Qt events sent to a window from zero timers.
 * Both have to be set up before Track, which returns when the drag is over. During the drag Track
 * calls Recorder::TrackedMouseMoved, which stores the point, operation and keys and can answer
 * false to stop it. The test then checks the stored list together with Track's result code.
 */
#include "UiTestSupport.h"

#include "foundation/MacEventHandler.h"
#include "platform/widgets/VxInput.h"
#include "ui/MouseTrackerMac.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

using namespace vxtest;
using namespace VxWidgets;
using Op = MouseTracker::MouseTrackingOperation;

namespace {

// The defaulted comparison lets a whole vector of reports be checked with one EXPECT_EQ.
struct Report
{
    long x, y;
    Op op;
    bool operator==(const Report&) const = default;
};

// Found by GoogleTest through argument-dependent lookup when a comparison fails, so it has to stay
// in the same namespace as Report.
std::ostream& operator<<(std::ostream& out, const Report& r)
{
    return out << "(" << r.x << "," << r.y << " op " << int(r.op) << ")";
}

// Records every report; answers false to the first report of the operation given, if any.
class Recorder : public MouseTrackable
{
public:
    bool TrackedMouseMoved(VxPoint<long> point, Op op, MouseTracker*,
                           MouseTracker::TrackCallBackInfo* info,
                           MouseTracker::TrackKeysDownInfo keys) override
    {
        reports.push_back({point.x, point.y, op});
        this->keys.push_back(keys);
        // The info pointer may be null; the value of the latest report is the one that stays.
        userData = info ? info->userData : nullptr;
        // Sticky: one report made inside a modal loop is enough to leave it true after the drag.
        modalMeanwhile = modalMeanwhile || MacEventHandler::IsModalLoopRunning();
        if (onReport)
            onReport(op);
        // Answers false once and then forgets the operation, so a later report of the same kind is
        // accepted again. The report is already stored by then, which is why the refused one still
        // appears in the expected lists.
        if (stopAt && *stopAt == op) {
            stopAt.reset();
            return false;
        }
        return true;
    }
    std::vector<Report> reports;
    // Runs parallel to reports: the entry at an index belongs to the report at that index.
    std::vector<MouseTracker::TrackKeysDownInfo> keys;
    std::optional<Op> stopAt;
    void* userData = nullptr;
    bool modalMeanwhile = false;
    std::function<void(Op)> onReport;
};

MouseTrackingStep Move(int x, int y, uint32_t modifiers = 0)
{
    return {kMouseTrackingMouseDragged, Point{x, y}, modifiers};
}
MouseTrackingStep Up(int x, int y)
{
    return {kMouseTrackingMouseUp, Point{x, y}, 0};
}
MouseTrackingStep Down(int x, int y)
{
    return {kMouseTrackingMouseDown, Point{x, y}, 0};
}
MouseTrackingStep Modifiers(uint32_t modifiers)
{
    // The point is a filler, as a change of modifier keys makes no report of its own.
    return {kMouseTrackingKeyModifiersChanged, Point{0, 0}, modifiers};
}
MouseTrackingStep Escape()
{
    // The point does count here: a scripted cancel is reported at 0,0 whatever the last move was.
    return {kMouseTrackingUserCancelled, Point{0, 0}, 0};
}

class MouseTrackerTest : public UiTest
{
protected:
    void TearDown() override
    {
        // Scripts are held statically, outside the tracker objects, so one left over from a failed
        // test would otherwise be played in the next.
        MouseTrackerMac::ClearScripts();
        UiTest::TearDown();
    }
};

constexpr Op P = MouseTracker::kTrackPress;
constexpr Op E = MouseTracker::kTrackEnd;
constexpr Op M = MouseTracker::kTrackMove;
constexpr Op R = MouseTracker::kTrackRelease;
constexpr Op N = MouseTracker::kTrackNextClick;

// Plays one script per row and checks the full list of reports, so a missing, extra or misplaced
// report fails the row.
TEST_F(MouseTrackerTest, ScriptedDragsFollowTheFlagsAndRectangles)
{
    // The right and bottom edges lie outside: x 99 is within the bounds and x 100 is not. Clamping
    // still goes up to the edge, so 150,-20 becomes 100,0.
    const VxRect<long> box(0, 0, 100, 100);
    // Used as the limit around box. A move to 300,-80 is clamped to 150,-50, which is still
    // outside box, and so that row ends with 3.
    const VxRect<long> wide(-50, -50, 150, 150);
    struct Case
    {
        const char* name;
        uint32_t flags;
        std::optional<VxRect<long>> bounds, limit;
        std::optional<Op> stopAt;
        std::vector<MouseTrackingStep> script;
        // Begins with the press at 5,5, the start point given to Track. In the third row the
        // release at 25,26 is reported at 20,20, the last move, and the click at 44,45 likewise at
        // 40,41; refusing that click adds the end at the same point.
        std::vector<Report> expected;
        // How the drag ended, as the rows show it: 1 by the release, 2 by the next click, 3
        // outside the bounds, 4 outside the limit, 5 by an answer of false, 6 cancelled, 0 when
        // the script ran out.
        long result;
    } cases[] = {
        {"every tool: moves then the release ends it",
         0x401,
         {},
         {},
         {},
         {Move(12, 8), Move(30, 40), Up(33, 44)},
         {{5, 5, P}, {12, 8, M}, {30, 40, M}, {33, 44, E}},
         1},
        {"a false press gets nothing more",
         0x401,
         {},
         {},
         P,
         {Move(12, 8), Up(12, 8)},
         {{5, 5, P}},
         5},
        {"0x001 reports the release at the last point, goes on, reports the next click",
         0x001,
         {},
         {},
         N,
         {Move(20, 20), Up(25, 26), Move(40, 41), Down(44, 45)},
         {{5, 5, P}, {20, 20, M}, {20, 20, R}, {40, 41, M}, {40, 41, N}, {40, 41, E}},
         5},
        {"ignoring releases and ending on the next click",
         0x280,
         {},
         {},
         {},
         {Move(7, 7), Up(8, 8), Down(9, 9)},
         {{5, 5, P}, {7, 7, M}, {9, 9, E}},
         2},
        {"the right and bottom edges are outside; clamping keeps them",
         0x401,
         box,
         {},
         {},
         {Move(100, 50), Move(150, -20), Move(99, 99), Up(99, 99)},
         {{5, 5, P}, {100, 50, M}, {100, 0, M}, {99, 99, M}, {99, 99, E}},
         1},
        {"ending outside the bounds, at the edge",
         0x408,
         box,
         {},
         {},
         {Move(99, 50), Move(100, 50), Up(0, 0)},
         {{5, 5, P}, {99, 50, M}, {100, 50, E}},
         3},
        {"moves outside the bounds ignored",
         0x404,
         box,
         {},
         {},
         {Move(100, 50), Move(10, 100), Move(60, 60), Up(60, 60)},
         {{5, 5, P}, {60, 60, M}, {60, 60, E}},
         1},
        {"outside the bounds but inside the limit is reported; outside the limit ends",
         0x420,
         box,
         wide,
         {},
         {Move(120, 0), Move(150, 0), Up(0, 0)},
         {{5, 5, P}, {120, 0, M}, {150, 0, E}},
         4},
        {"clamped into the limit, then still outside the bounds",
         0x00A,
         box,
         wide,
         {},
         {Move(300, -80)},
         {{5, 5, P}, {150, -50, E}},
         3},
        {"a limit without bounds plays no part",
         0x420,
         {},
         box,
         {},
         {Move(300, 300), Up(1, 1)},
         {{5, 5, P}, {300, 300, M}, {1, 1, E}},
         1},
        {"a modifier key alone is no report",
         0x401,
         {},
         {},
         {},
         {Modifiers(kShiftKey), Move(6, 6, kShiftKey), Up(6, 6)},
         {{5, 5, P}, {6, 6, M}, {6, 6, E}},
         1},
        {"Escape cancels where the mouse is",
         0x401,
         {},
         {},
         {},
         {Move(10, 10), Escape()},
         {{5, 5, P}, {10, 10, M}, {0, 0, E}},
         6},
        {"a move answered false ends at that point",
         0x401,
         {},
         {},
         M,
         {Move(10, 11), Move(20, 20)},
         {{5, 5, P}, {10, 11, M}, {10, 11, E}},
         5},
        {"a script that runs out fails where the drag was",
         0x401,
         {},
         {},
         {},
         {Move(10, 11)},
         {{5, 5, P}, {10, 11, M}, {10, 11, E}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        recorder.stopAt = c.stopAt;
        // An empty optional becomes a null pointer, which means no rectangle. The pointers lead
        // into the row itself, which outlives the tracker.
        MouseTrackerMac tracker(nullptr, c.bounds ? &*c.bounds : nullptr,
                                c.limit ? &*c.limit : nullptr, &recorder, nullptr, nullptr);
        MouseTrackerMac::ScriptNextTrack(c.script);
        VxPoint<long> start(5, 5);
        EXPECT_EQ(tracker.Track(&start, c.flags, nullptr, nullptr, nullptr, nullptr), c.result);
        EXPECT_EQ(recorder.reports, c.expected);
        // The script must be gone even when the drag stopped early. After a false press its move
        // and release are never played, and they must not leak into the next row.
        EXPECT_FALSE(MouseTrackerMac::HasScripts());
    }
}

// With the origin at 100,50 the start 120,80 becomes 20,30, the move 130,90 becomes 30,40 and the
// release 140,95 becomes 40,45.
TEST_F(MouseTrackerTest, TheOriginComesOffEveryPointAndTheStartPoint)
{
    Recorder recorder;
    int context = 0;
    const VxPoint<long> origin(100, 50);
    MouseTrackerMac tracker(nullptr, nullptr, nullptr, &recorder, &origin, &context);
    MouseTrackerMac::ScriptNextTrack({Move(130, 90), Up(140, 95)});
    VxPoint<long> start(120, 80);
    EXPECT_EQ(tracker.Track(&start, 0x401, nullptr, nullptr, nullptr, nullptr), 1);
    // Track writes the shifted start point back into the caller's variable.
    EXPECT_EQ(start, VxPoint<long>(20, 30));
    EXPECT_EQ(recorder.reports, (std::vector<Report>{{20, 30, P}, {30, 40, M}, {40, 45, E}}));
    EXPECT_EQ(tracker.GetStartPoint(), VxPoint<long>(20, 30));
    EXPECT_EQ(tracker.GetCurrentPoint(), VxPoint<long>(40, 45));
    // The previous point is that of the report before the last, here the move.
    EXPECT_EQ(tracker.GetPreviousPoint(), VxPoint<long>(30, 40));
    // The context pointer given to the constructor reaches the callback unchanged.
    EXPECT_EQ(recorder.userData, &context);
    EXPECT_TRUE(recorder.modalMeanwhile) << "a drag counts as a modal loop";
    EXPECT_FALSE(MacEventHandler::IsModalLoopRunning());
}

TEST_F(MouseTrackerTest, KeysComeFromShiftAndControlOnly)
{
    // Built without window, rectangles or recorder, since translating modifier bits needs none of
    // them.
    MouseTrackerMac tracker(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    const struct
    {
        uint32_t bits;
        bool shift, control;
    } cases[] = {{0, false, false},
                 {kShiftKey, true, false},
                 {kControlKey, false, true},
                 {kCmdKey | kOptionKey, false, false},
                 {kShiftKey | kControlKey | kCmdKey, true, true}};
    for (const auto& c : cases) {
        const auto keys = tracker.BuildTrackKeysDownInfo(&c.bits);
        EXPECT_EQ(keys.shiftKeyDown, c.shift) << c.bits;
        EXPECT_EQ(keys.controlKeyDown, c.control) << c.bits;
        EXPECT_FALSE(keys.secondKeyDown) << c.bits;
    }
}

// A real window on the offscreen platform: the drag reads the Qt events posted to it.
class RealDragTest : public MouseTrackerTest
{
protected:
    // An assertion that fails in here ends SetUp, and GoogleTest then skips the test body, so no
    // drag starts without a widget to send events to.
    void SetUp() override
    {
        MouseTrackerTest::SetUp();
        m_window = CreateNewWindow(kDocumentWindowClass, 0, Rect{200, 150, 500, 400}, &m_target);
        ShowWindow(m_window);
        // The mouse events go to the child widget found at this point, so the window has to be
        // laid out and shown first.
        m_content = WindowWidget(m_window)->childAt(QPoint(50, 50));
        ASSERT_NE(m_content, nullptr);
        // A step that never arrives would leave the drag waiting for ever: Escape ends it,
        // and the test fails instead of hanging.
        m_watchdog.setSingleShot(true);
        m_watchdog.setInterval(10000);
        QObject::connect(&m_watchdog, &QTimer::timeout, &m_watchdogTarget, [this] {
            ADD_FAILURE() << "the drag waited for a step that never came";
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // Goes to a widget of the fixture itself and not to the window, which a test may
            // already have disposed of.
            QApplication::sendEvent(&m_watchdogTarget, &escape);
        });
        m_watchdog.start();
    }
    void TearDown() override
    {
        // A test that closes the window itself sets the pointer to null, which prevents a second
        // disposal here.
        if (m_window)
            DisposeWindow(m_window);
        MouseTrackerTest::TearDown();
    }
    // Each event is made and sent when the drag's loop runs, one at a time as the window
    // system delivers them.
    void PostMouse(QEvent::Type type, int x, int y, Qt::MouseButtons buttons,
                   Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Copied into a local so that the lambda keeps this widget pointer instead of reading the
        // member when it runs. The widget is also the timer's context, so nothing is sent if it is
        // destroyed first.
        QWidget* content = m_content;
        QTimer::singleShot(0, content, [=] {
            const QPointF local(x, y);
            // In Qt a move names no changed button; the buttons held down are passed separately.
            QMouseEvent event(type, local, content->mapToGlobal(local),
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                              modifiers);
            QApplication::sendEvent(content, &event);
        });
    }
    static void PostKey(QWidget* widget, int key, const QString& text = QString())
    {
        QTimer::singleShot(0, widget, [=] {
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
            QApplication::sendEvent(widget, &event);
        });
    }
    // Handed to the window by address, so it must outlive it: TearDown disposes of the window
    // before the members are destroyed.
    VxEvents::EventTarget m_target;
    WindowRef m_window = nullptr;
    QWidget* m_content = nullptr;
    QWidget m_watchdogTarget;
    QTimer m_watchdog;
};

// Mixes the drag's own events with a key meant for another widget. With the origin at 10,20 the
// start 25,35 is reported as 15,15, the moves as 20,20 and 25,25, and the release at 36,47 as
// 26,27.
TEST_F(RealDragTest, QtEventsDriveTheDragAndOtherInputWaits)
{
    QLineEdit elsewhere;
    elsewhere.show();
    Recorder recorder;
    const VxPoint<long> origin(10, 20);
    MouseTrackerMac tracker(m_window, nullptr, nullptr, &recorder, &origin, nullptr);
    PostMouse(QEvent::MouseMove, 30, 40, Qt::LeftButton);
    PostKey(&elsewhere, Qt::Key_X, QStringLiteral("x"));
    // The Shift press alone adds no report; the four expected ones are the press, two moves and
    // the end.
    PostKey(m_content, Qt::Key_Shift);
    PostMouse(QEvent::MouseMove, 35, 45, Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier);
    PostMouse(QEvent::MouseButtonRelease, 36, 47, Qt::NoButton);
    VxPoint<long> start(25, 35);
    EXPECT_EQ(tracker.Track(&start, 0x401, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(recorder.reports,
              (std::vector<Report>{{15, 15, P}, {20, 20, M}, {25, 25, M}, {26, 27, E}}));
    ASSERT_EQ(recorder.keys.size(), 4u);
    EXPECT_FALSE(recorder.keys[1].shiftKeyDown);
    EXPECT_TRUE(recorder.keys[2].shiftKeyDown) << "the key state arrives with the next move";
    EXPECT_TRUE(elsewhere.text().isEmpty()) << "typing waited for the end of the drag";
    // The key was held back and not lost: once events run again it arrives, exactly once.
    PumpUntil([&] { return !elsewhere.text().isEmpty(); });
    EXPECT_EQ(elsewhere.text(), QStringLiteral("x"));
}

// Two ways for a real drag to break off. Both end with a report at the last mouse position, but
// Escape gives 6 and a window that disappears gives 0.
TEST_F(RealDragTest, EscapeCancelsAndAClosedWindowFails)
{
    {
        Recorder recorder;
        MouseTrackerMac tracker(m_window, nullptr, nullptr, &recorder, nullptr, nullptr);
        PostMouse(QEvent::MouseMove, 30, 40, Qt::LeftButton);
        PostKey(m_content, Qt::Key_Escape);
        VxPoint<long> start(25, 35);
        EXPECT_EQ(tracker.Track(&start, 0x401, nullptr, nullptr, nullptr, nullptr), 6);
        // A key event carries no position, so the end is reported at the last move; the scripted
        // cancel brings its own point instead.
        EXPECT_EQ(recorder.reports, (std::vector<Report>{{25, 35, P}, {30, 40, M}, {30, 40, E}}))
            << "cancelled where the mouse was last";
    }
    {
        Recorder recorder;
        recorder.onReport = [this](Op op) {
            // Disposal is put off with a zero timer, so the window goes while the drag's loop is
            // running and not in the middle of the tracker's callback.
            if (op == M)
                QTimer::singleShot(0, [this] {
                    DisposeWindow(m_window);
                    // Tells TearDown that there is no window left to dispose of.
                    m_window = nullptr;
                });
        };
        MouseTrackerMac tracker(m_window, nullptr, nullptr, &recorder, nullptr, nullptr);
        PostMouse(QEvent::MouseMove, 30, 40, Qt::LeftButton);
        VxPoint<long> start(25, 35);
        EXPECT_EQ(tracker.Track(&start, 0x401, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(recorder.reports, (std::vector<Report>{{25, 35, P}, {30, 40, M}, {30, 40, E}}));
        // Shows that the timer fired during the drag, so the result 0 does come from the closed
        // window.
        EXPECT_EQ(m_window, nullptr);
    }
}

} // namespace

/*
 * Drives the progress window from a worker thread while the main thread waits. RunOperation starts
 * a TaskThread, keeps the main thread in ProgressDisplay::RunModal and then joins the worker,
 * which in most tests reports through a ProgressUpdater. The fixture installs m_window as the
 * current display. Checks that read controls run on the main thread through OnMainUntil, and the
 * two threads tell each other what they have seen through atomics. SetTimings sets the delay
 * before the window shows and the poll interval, which some tests stretch so that results don't
 * hang on machine speed.
 */
#include "TaskThread.h"
#include "UiTestSupport.h"

#include "foundation/MacEventHandler.h"
#include "foundation/ProgressUpdater.h"
#include "foundation/VxThread.h"
#include "ui/ProgressBarWnd.h"

#include <QMouseEvent>
#include <QTimer>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

using namespace vxtest;
using namespace VxWidgets;

namespace {

// restored is atomic because the worker reads it while the main thread counts; shown is plain
// because the tests read it after the worker has ended.
class RecordingOverlay : public ApplicationIconOverlay
{
public:
    void ShowProgress(int32_t percent) override { shown.push_back(percent); }
    void Restore() override { ++restored; }
    std::vector<int32_t> shown;
    std::atomic<int> restored{0};
};

class ProgressWindowTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        std::filesystem::copy_file(std::string(VX_PROJECT_SOURCE_DIR) +
                                       "/resources/ui/ProgressBarWnd.xml",
                                   TestResourceFolder() + "/ui/ProgressBarWnd.xml",
                                   std::filesystem::copy_options::overwrite_existing);
        m_window = std::make_shared<ProgressBarWnd>();
        m_window->Create();
        m_window->SetTimings(0.3, 0.02);
        m_overlay = std::make_shared<RecordingOverlay>();
        m_window->SetIconOverlay(m_overlay);
        ProgressDisplay::ms_curDisplay = m_window;
    }
    void TearDown() override
    {
        // The shared current display lets go first, then the loop runs for pending events, and
        // only then does the fixture give up its own reference, so those events still find a live
        // window.
        ProgressDisplay::ms_curDisplay.reset();
        VxEvents::RunEventLoopFor(0.02);
        m_window.reset();
        UiTest::TearDown();
    }
    // Runs the task on a worker while the main thread waits as an operation does.
    void RunOperation(std::function<void()> task)
    {
        TaskThread thread(std::move(task));
        thread.Start();
        ProgressDisplay::RunModal(thread);
        // RunModal can return as soon as the task says it is ending, while the worker still runs.
        // Joining here keeps the locals that tasks capture by reference alive until it has
        // stopped.
        thread.WaitForEnd();
    }
    std::wstring MessageLine()
    {
        return GetControlTitle(m_window->GetWinControlByID(ProgressBarWnd::kMessageControl));
    }
    // Waits on the worker until the condition holds. The deadline only keeps a broken build
    // from hanging: a loaded machine may take many seconds to let the main thread show the
    // window, so nothing here depends on how fast that happens.
    static bool WaitOnWorker(const std::function<bool()>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    std::shared_ptr<ProgressBarWnd> m_window;
    std::shared_ptr<RecordingOverlay> m_overlay;
};

TEST_F(ProgressWindowTest, AShortOperationIsNeverShown)
{
    // The operation ends long before the delay, however slowly the machine runs it.
    m_window->SetTimings(600.0, 0.02);
    std::atomic<bool> everShown{false};
    RunOperation([&]() {
        ProgressUpdater task;
        task.Start(L"short", 1.0, false, false);
        for (int i = 1; i <= 5; ++i) {
            task.UpdateProgress(i * 20.0, true);
            everShown = everShown || m_window->IsShown();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        task.End();
    });
    // Gives a show request that might still be queued the chance to run before the checks below.
    VxEvents::RunEventLoopFor(0.05);
    EXPECT_FALSE(everShown.load());
    EXPECT_FALSE(m_window->IsShown());
    EXPECT_TRUE(m_overlay->shown.empty());
    EXPECT_FALSE(MacEventHandler::IsModalLoopRunning());
}

TEST_F(ProgressWindowTest, ATaskThatSaysItIsEndingEndsTheHiddenWaitBeforeItsPoll)
{
    // A poll of a minute: the wait must come back because the task said it is ending, not
    // because the poll came round (the bound is half of it, however loaded the machine).
    m_window->SetTimings(600.0, 60.0);
    const auto start = std::chrono::steady_clock::now();
    RunOperation([] {
        // Lets the main thread get into its wait before the notice arrives. The task uses no
        // ProgressUpdater, so the notice itself is what is tested.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ProgressDisplay::NotifyTaskEnding();
    });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_FALSE(m_window->IsShown());
    EXPECT_FALSE(MacEventHandler::IsModalLoopRunning());
}

// Calls check on the main thread every few milliseconds until it answers true.
void OnMainUntil(std::function<bool()> check)
{
    // The timer belongs to the main thread, so its ticks arrive while RunModal processes events;
    // that is why callers set it up before RunOperation. It goes through deleteLater because it is
    // still delivering its own signal.
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, check]() {
        if (check()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

TEST_F(ProgressWindowTest, AtOnceShowsAndTheLineReadsTenthsOfAPercent)
{
    std::atomic<bool> seen{false};
    std::wstring line;
    OnMainUntil([&]() {
        if (!m_window->IsShown() || MessageLine().find(L"42") == std::wstring::npos)
            return false;
        // Written before seen is set. The worker holds the task open until seen is true, so the
        // window cannot end before the line has been read.
        line = MessageLine();
        seen = true;
        return true;
    });
    RunOperation([&]() {
        ProgressUpdater task;
        task.Start(L"now", 1.0, false, true);
        task.SetMessage(L"Matting");
        EXPECT_TRUE(WaitOnWorker([&] { return m_window->IsShown(); }));
        // 42.57 reads 42.5 in the line, cut to tenths, while the icon gets the whole number 43,
        // rounded.
        task.UpdateProgress(42.57, true);
        EXPECT_TRUE(WaitOnWorker([&] { return seen.load(); }));
        task.End();
    });
    EXPECT_EQ(line, L"Matting 42.5%");
    EXPECT_EQ(m_overlay->shown.back(), 43);
    EXPECT_FALSE(m_window->IsShown());
    EXPECT_GE(m_overlay->restored.load(), 1);
    EXPECT_FALSE(MacEventHandler::IsModalLoopRunning());
}

TEST_F(ProgressWindowTest, CancelAndTheCloseBoxStopTheTasksAndTheWindowStays)
{
    for (bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Cancel");
        bool windowAliveAndVisibleAtCancel = false;
        OnMainUntil([&]() {
            if (!m_window->IsShown())
                return false;
            if (closeBox) {
                m_window->OnDialogCancel();
            } else {
                for (ControlRef c : GetWindowControls(m_window->GetWinRef()))
                    if (GetControlCommandID(c) == VxEvents::FourCharCode("not!"))
                        static_cast<QPushButton*>(ControlWidget(c))->click();
            }
            // Read in the same callback as the cancel, before the main thread can handle the
            // task's end, so it shows that cancelling alone leaves the window up.
            windowAliveAndVisibleAtCancel = IsWindowVisible(m_window->GetWinRef());
            return true;
        });
        std::atomic<bool> stopped{false};
        RunOperation([&]() {
            ProgressUpdater task;
            task.Start(L"long", 1.0, false, true);
            // The worker goes on until the cancel reaches its task; stopped ends up false if the
            // deadline passes first.
            stopped = WaitOnWorker([&] { return task.IsCanceled(); });
            task.End();
        });
        EXPECT_TRUE(stopped.load());
        EXPECT_TRUE(windowAliveAndVisibleAtCancel);
        EXPECT_FALSE(m_window->IsShown());
    }
}

TEST_F(ProgressWindowTest, ASecondStartWaitsUntilTheFirstDisplayHasEnded)
{
    // Starts as true, the failing answer, so the test can't pass unless the worker has stored a
    // result.
    std::atomic<bool> endPendingAtSecondStart{true};
    std::atomic<bool> secondStarted{false};
    std::atomic<int> endsSeen{0};
    // Counts the first display's end on the main thread.
    OnMainUntil([&]() {
        if (m_overlay->restored.load() == 0)
            return false;
        endsSeen = m_overlay->restored.load();
        return true;
    });
    RunOperation([&]() {
        {
            ProgressUpdater first;
            first.Start(L"first", 1.0, false, true);
            EXPECT_TRUE(WaitOnWorker([&] { return m_window->IsShown(); }));
            first.End();
        }
        ProgressUpdater second;
        // Called from the worker while the first display's end may still wait on the main thread;
        // restored has to be above zero by the time this returns.
        second.Start(L"second", 1.0, false, false);
        // The end of the first display has been processed before this start returned.
        endPendingAtSecondStart = m_overlay->restored.load() == 0;
        secondStarted = true;
        second.End();
    });
    VxEvents::RunEventLoopFor(0.05);
    EXPECT_TRUE(secondStarted.load());
    EXPECT_FALSE(endPendingAtSecondStart.load());
    EXPECT_FALSE(m_window->IsShown());
}

} // namespace

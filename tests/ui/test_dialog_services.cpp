/*
 * Drives the alert, question, error and colour dialogs of UIServicesMac from the outside and
 * checks what they return, where they stand and which thread they hold up. A dialog call returns
 * only once it is answered, so a test first arms a callback that answers it and then makes the
 * call. A callback that returns false is tried again later; true ends it. The callbacks write into
 * locals of the test, so they must have run before the test body ends. Calls from a worker thread
 * also need the main thread to turn its event loop.
 */
#include "DialogTestSupport.h"
#include "UiTestSupport.h"

#include "foundation/FileLocation.h"
#include "foundation/MacEventHandler.h"
#include "foundation/VxException.h"
#include "foundation/VxExtensionList.h"
#include "platform/widgets/VxInput.h"
#include "ui/UIServicesMac.h"

#include <QLabel>
#include <QMessageBox>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vxtest;

namespace {

class DialogServicesTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        UIServices::SetUIServices(new UIServicesMac);
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the service goes while the base fixture still
        // stands. Services() must not be used after this, since it dereferences the installed
        // pointer.
        UIServices::SetUIServices(nullptr);
        UiTest::TearDown();
    }
    UIServices& Services() { return *UIServices::GetUIServices(); }
};

TEST_F(DialogServicesTest, EachButtonGivesItsResult)
{
    struct Case
    {
        int buttons;
        int clicked;
        int expected;
    };
    // The result is the zero-based index of the clicked button, whatever the number of buttons:
    // {3, 2, 2} clicks the last of three and gets 2.
    const Case cases[] = {{1, 0, 0}, {2, 0, 0}, {2, 1, 1}, {3, 0, 0}, {3, 1, 1}, {3, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.buttons << " buttons, clicked " << c.clicked);
        ClickNextAlert(c.clicked);
        EXPECT_EQ(Services()._GenericDlg(L"Message", L"Explanation", c.buttons, nullptr, nullptr,
                                         nullptr),
                  c.expected);
    }
}

TEST_F(DialogServicesTest, QuestionsMapTheirButtonsAndEscapeIsCancel)
{
    ClickNextAlert(0);
    EXPECT_EQ(Services()._YesNoCancelDlg(L"Save?", L""), YesNoCancelAnswer::Yes);
    // The middle button is Cancel and the last is No, so index 1 gives Cancel and index 2 gives
    // No.
    ClickNextAlert(1);
    EXPECT_EQ(Services()._YesNoCancelDlg(L"Save?", L""), YesNoCancelAnswer::Cancel);
    ClickNextAlert(2);
    EXPECT_EQ(Services()._YesNoCancelDlg(L"Save?", L""), YesNoCancelAnswer::No);
    PressEscapeOnNextDialog();
    EXPECT_EQ(Services()._YesNoCancelDlg(L"Save?", L""), YesNoCancelAnswer::Cancel);

    ClickNextAlert(0);
    EXPECT_TRUE(Services()._YesNoDlg(L"Go?", L""));
    ClickNextAlert(1);
    EXPECT_FALSE(Services()._YesNoDlg(L"Go?", L""));
    ClickNextAlert(0);
    EXPECT_TRUE(Services()._OKCancelDlg(L"Go?", L""));
    PressEscapeOnNextDialog();
    EXPECT_FALSE(Services()._OKCancelDlg(L"Go?", L""));
}

TEST_F(DialogServicesTest, AnAlertIsModalMarksItselfAndShowsItsTextsAsPlainText)
{
    bool modalMeanwhile = false;
    bool flagMeanwhile = false;
    QStringList shown;
    bool allPlain = true;
    // Both flags hold only while the box is open, so they are sampled in the callback and checked
    // again for false after the call returns.
    WhenDialogOpens([&]() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return false;
        modalMeanwhile = MacEventHandler::IsModalLoopRunning();
        flagMeanwhile = UIServices::ms_alertDisplayed;
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (label->text().isEmpty())
                continue;
            shown << label->text();
            // QLabel::text() gives back the raw string in any format, so matching text alone would
            // not show that the tags were left uninterpreted; the format has to be checked too.
            allPlain = allPlain && label->textFormat() == Qt::PlainText;
        }
        VxWidgets::ClickAlertButton(0);
        return true;
    });
    Services()._OKDlg(L"<b>picture</b>.tif", L"<i>a&amp;b</i>");
    EXPECT_TRUE(modalMeanwhile);
    EXPECT_TRUE(flagMeanwhile);
    EXPECT_TRUE(shown.contains(QStringLiteral("<b>picture</b>.tif")));
    EXPECT_TRUE(shown.contains(QStringLiteral("<i>a&amp;b</i>")));
    EXPECT_TRUE(allPlain);
    EXPECT_FALSE(MacEventHandler::IsModalLoopRunning());
    EXPECT_FALSE(UIServices::ms_alertDisplayed);
}

TEST_F(DialogServicesTest, AnAlertStandsCentredInTheUpperThirdOfItsScreen)
{
    const VxWidgets::Rect screens[] = {TestScreen().available, {1000, 40, 2600, 1240}};
    for (const VxWidgets::Rect& area : screens) {
        SCOPED_TRACE(testing::Message() << "screen from " << area.left << "," << area.top);
        VxWidgets::SetScreenFactsProvider([area] {
            VxWidgets::ScreenFacts facts;
            facts.bounds = facts.available = area;
            return facts;
        });
        QRect frame;
        int polls = 0;
        WhenDialogOpens([&]() {
            QWidget* box = QApplication::activeModalWidget();
            // An alert not shown within seconds is answered anyway: the test fails, not hangs.
            if ((!box || !box->isVisible()) && ++polls < 1000)
                return false;
            // If the box never became visible, the frame keeps its empty default and the assertion
            // below fails.
            if (box && box->isVisible())
                frame = box->frameGeometry();
            return VxWidgets::ClickAlertButton(0);
        });
        Services()._OKDlg(L"Placed", L"Where the eye looks first");
        // Restored before the first ASSERT, which leaves the test at once on failure and would
        // otherwise leave this screen installed.
        VxWidgets::SetScreenFactsProvider(&TestScreen);
        ASSERT_FALSE(frame.isEmpty());
        EXPECT_NEAR(frame.center().x(), area.left + area.Width() / 2, 1);
        const int above = frame.top() - area.top;
        // Uses top plus height because QRect::bottom() lies one pixel short of the real edge.
        const int below = area.bottom - (frame.top() + frame.height());
        EXPECT_GT(above, 0);
        // With 302 spare pixels, a whole-number third leaves 100 above and 202 below, which is 2
        // off the exact double; hence the tolerance.
        EXPECT_NEAR(below, 2 * above, 2) << "a third of the spare height above, two below";
    }
}

TEST_F(DialogServicesTest, SeverityZeroShowsNothingAndOtherErrorsShowOnce)
{
    std::atomic<int> opened{0};
    // Armed once for both halves: the silent exception opens nothing to click, so the callback is
    // still waiting when the real error comes.
    WhenDialogOpens([&]() {
        if (!VxWidgets::ClickAlertButton(0))
            return false;
        ++opened;
        return true;
    });
    VxException silent(10039, VxException::kNotShown, L"test");
    EXPECT_EQ(UIServices::ShowException(silent), 0);
    // Gives an alert that was merely queued the chance to appear before the count is checked.
    VxEvents::RunEventLoopFor(0.05);
    EXPECT_EQ(opened.load(), 0);

    VxException shown(10039, VxException::kError, L"test");
    shown.SetText(L"The picture could not be read.");
    UIServices::ShowException(shown);
    EXPECT_EQ(opened.load(), 1);
}

TEST_F(DialogServicesTest, AWorkersQuestionRunsOnTheMainThreadAndWaitsForTheAnswer)
{
    std::atomic<int> answer{-1};
    std::atomic<bool> done{false};
    ClickNextAlert(2);
    std::thread worker([&]() {
        answer = int(Services()._YesNoCancelDlg(L"From a worker", L""));
        done = true;
    });
    // The worker is blocked until the main thread shows and answers the question, so the loop must
    // turn before join(); joining first would deadlock. 400 turns of 0.01 s bound the wait to
    // about four seconds.
    for (int i = 0; i < 400 && !done; ++i)
        VxEvents::RunEventLoopFor(0.01);
    worker.join();
    EXPECT_EQ(answer.load(), 2);
}

TEST_F(DialogServicesTest, AWorkersErrorDoesNotWaitForTheUser)
{
    std::atomic<bool> returned{false};
    std::thread worker([&]() {
        VxException error(10039, VxException::kError, L"worker");
        error.SetText(L"Failed");
        Services()._ShowException(error);
        returned = true;
    });
    // Joined without turning the event loop: had the worker waited for the alert, this would never
    // return.
    worker.join();
    EXPECT_TRUE(returned.load());
    // The notice is still owed to the user on the main thread.
    bool seen = false;
    WhenDialogOpens([&]() { return seen = VxWidgets::ClickAlertButton(0); });
    for (int i = 0; i < 100 && !seen; ++i)
        VxEvents::RunEventLoopFor(0.01);
    EXPECT_TRUE(seen);
}

TEST_F(DialogServicesTest, TheColourPickerKeepsTheColourWhenCancelledAndTakesSixteenBits)
{
    uint16_t rgb[3] = {1000, 2000, 3000};
    WhenDialogOpens([]() { return VxWidgets::AnswerColorPicker(false, {}); });
    EXPECT_FALSE(UIServicesMac::PickColorDlg(rgb));
    EXPECT_EQ(rgb[0], 1000);
    EXPECT_EQ(rgb[2], 3000);

    // Accepted as it was: the 16-bit channels survive the picker's 8-bit steps.
    WhenDialogOpens([]() { return VxWidgets::AnswerColorPicker(true, {1000, 2000, 3000}); });
    // Relies on rgb still holding the values that the cancelled call left untouched.
    EXPECT_TRUE(UIServicesMac::PickColorDlg(rgb));
    EXPECT_EQ(rgb[0], 1000);
    EXPECT_EQ(rgb[1], 2000);
    EXPECT_EQ(rgb[2], 3000);

    WhenDialogOpens([]() { return VxWidgets::AnswerColorPicker(true, {0x1234, 0x8000, 0xfedc}); });
    EXPECT_TRUE(UIServicesMac::PickColorDlg(rgb));
    // A changed colour keeps only 8 bits per channel, repeated in both bytes: 0x1234 becomes 0x12
    // and comes back as 0x1212.
    EXPECT_EQ(rgb[0], 0x1212);
    EXPECT_EQ(rgb[1], 0x8080);
    EXPECT_EQ(rgb[2], 0xfefe);
}

} // namespace

/*
 * Exercises real Qt windows made by the window classes, checking what a maintainer could break in
 * closing, placing, drawing and menus. Test windows report their callbacks to a WindowLog, so a
 * test acts on a window, lets the event loop run where work is deferred, and then compares counts
 * or geometry. Document windows are created with new and end through their own close, while
 * dialogs live on the stack and end with their scope. Modal loops block the caller, so a timer
 * queued before the loop does the acting inside it. Preferences and the menu bar are shared
 * singletons, so tests that use them clear them first.
 */
#include "TestWindows.h"
#include "UiTestSupport.h"
#include "WindowTestSupport.h"

#include "foundation/VxMessageIds.h"
#include "image/VxImage.h"
#include "serialization/Preferences.h"
#include "ui/Application.h"
#include "ui/PlatformUtils.h"
#include "ui/WindowManager.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <utility>

using namespace vxtest;
using namespace VxWidgets;

namespace {

using WindowTest = WindowManagerFixture;

TEST_F(WindowTest, EveryCloseRouteClosesOnceAndDeletesOnceLater)
{
    // Each route pairs a label for failure messages with one way to close; the label also selects
    // the expected number of closes further down.
    struct Route
    {
        const char* name;
        std::function<void(TestDocWindow*)> close;
    } routes[] = {{"close box", [](TestDocWindow* w) { WindowWidget(w->GetWinRef())->close(); }},
                  {"Close", [](TestDocWindow* w) { w->Close(); }},
                  {"close event",
                   [](TestDocWindow* w) {
                       w->SendEvent2Window(
                           VxEvents::CreateEvent(kEventClassWindow, kEventWindowClose));
                   }},
                  {"twice", [](TestDocWindow* w) {
                       w->Close();
                       w->Close();
                   }}};
    // A fresh log and window per route let the counts be compared with absolute numbers instead of
    // differences.
    for (const Route& route : routes) {
        WindowLog log;
        auto* window = new TestDocWindow(&log);
        window->Create();
        window->Show();
        route.close(window);
        // The close has returned, but the object must still exist: deletion is left to the event
        // loop, because callers further up the stack may still be using the window.
        EXPECT_EQ(log.deletions, 0) << route.name << ": never inside its own callback";
        PumpUntil([&] { return log.deletions > 0; });
        // The wait above stops at the first deletion, so the loop runs a little longer to give a
        // second one the chance to show up in the count.
        VxEvents::RunEventLoopFor(0.02);
        EXPECT_EQ(log.deletions, 1) << route.name;
        // Closing twice is reported twice, yet leads to a single deletion, so the deletion request
        // has to tolerate repetition.
        EXPECT_EQ(log.closes, route.name == std::string("twice") ? 2 : 1) << route.name;
    }
}

TEST_F(WindowTest, ClosingInsideAModalLoopDeletesOnce)
{
    auto* window = new TestDocWindow(&m_log);
    window->Create();
    window->Show();
    TestDialog dialog(&m_log);
    dialog.Create();
    dialog.Show();
    // The quit is queued by the close itself, so a loaded machine cannot reorder the two.
    QTimer::singleShot(10, [&] {
        // This runs inside the dialog's modal loop, so the document window is closed by a nested
        // event loop and not by the one that was running when it was created.
        window->Close();
        QTimer::singleShot(0, [&] { dialog.QuitWindowModalLoop(7); });
    });
    // The loop returns the value given to the quit call. No events are pumped afterwards, so the
    // deletion must already have happened while the loop was running.
    EXPECT_EQ(dialog.RunWindowModalLoop(), 7);
    EXPECT_EQ(m_log.closes, 1);
    EXPECT_EQ(m_log.deletions, 1);
}

TEST_F(WindowTest, ADialogsCloseBoxIsItsCancelAndNeverDeletesIt)
{
    // Declared outside the inner block so that it outlives the dialog and can still be read after
    // the destructor has reported to it.
    WindowLog log;
    {
        TestDialog dialog(&log);
        dialog.Create();
        dialog.Show();
        EXPECT_TRUE(dialog.IsHandlerInModalLoop() == false);
        // The timer cannot fire before the modal loop below processes events, so its check sees
        // the loop running, whereas the check above sees it not yet started.
        QTimer::singleShot(10, [&] {
            EXPECT_TRUE(dialog.IsHandlerInModalLoop());
            WindowWidget(dialog.GetWinRef())->close();
        });
        EXPECT_EQ(dialog.RunWindowModalLoop(), DialogWindow::kDialogCancelled);
        EXPECT_FALSE(dialog.isVisible());
        // A deletion wrongly queued by the close box would run here and raise the count, while the
        // dialog still belongs to this scope.
        VxEvents::RunEventLoopFor(0.02);
        EXPECT_EQ(log.deletions, 0);
        EXPECT_FALSE(MacEventHandler::IsModalLoopRunning());
    }
    EXPECT_EQ(log.deletions, 1) << "the caller's scope ends it";
}

TEST_F(WindowTest, DialogsOpenCentredInTheUpperThird)
{
    TestDialog dialog(&m_log);
    dialog.Create();
    Rect frame = dialog.GetWindowBounds(kWindowStructureRgn);
    // The expected place follows from a 1600 pixel wide screen. A frame 400 wide would start at
    // (1600 - 400) / 2 = 600.
    EXPECT_EQ(frame.left, (1600 - frame.Width()) / 2);
    // The usable area starts at 25 and is 975 high; a third of the spare height goes above the
    // dialog. A frame 300 high would start at 25 + 675 / 3 = 250.
    EXPECT_EQ(frame.top, 25 + (975 - frame.Height()) / 3);
}

TEST_F(WindowTest, ForceHideOutlastsShowUntilForceShow)
{
    auto* window = new TestDocWindow(&m_log);
    window->Create();
    window->Show();
    // From here an ordinary Show has no effect, as the next check confirms.
    window->ForceHide();
    window->Show();
    EXPECT_FALSE(window->isVisible());
    window->Hide();
    // ForceShow must make the window visible even though the last ordinary request was Hide;
    // merely lifting the forced state would not be enough.
    window->ForceShow();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(WindowTest, ResizingLaysOutAndMovingOnlyReports)
{
    auto* window = new TestDocWindow(&m_log);
    window->Create();
    window->Show();
    // Create and Show may have logged geometry events of their own, so the log is emptied before
    // each action that is measured.
    m_log = WindowLog();
    WindowWidget(window->GetWinRef())->move(300, 250);
    EXPECT_EQ(m_log.bounds, 1);
    EXPECT_EQ(m_log.resizes, 0);
    m_log = WindowLog();
    WindowWidget(window->GetWinRef())->resize(640, 480);
    // Comparing the whole sequence checks three things at once: both callbacks come, each comes
    // once, and the bounds report precedes the layout.
    EXPECT_EQ(m_log.order, (std::vector<std::string>{"bounds", "resize"}));
}

TEST_F(WindowTest, TitlesAndTheModifiedMark)
{
    auto* window = new TestDocWindow(&m_log);
    window->Create();
    window->SetWindowTitle(L"");
    // An empty title is stored as a single space, so code that reads a title back cannot rely on
    // getting an empty string.
    EXPECT_EQ(GetWindowTitle(window->GetWinRef()), L" ");
    // Qt treats [*] in a window title as the placeholder for its modified mark. A title containing
    // it must still read back exactly as it was set.
    window->SetWindowTitle(L"Scene [*] one");
    EXPECT_EQ(GetWindowTitle(window->GetWinRef()), L"Scene [*] one");
    window->SetModified(true);
    EXPECT_TRUE(window->IsModified());
    // The flag is checked on the widget as well as on the window object, since Qt draws the mark
    // from the widget's own state.
    EXPECT_TRUE(WindowWidget(window->GetWinRef())->isWindowModified());
    window->SetModified(false);
    EXPECT_FALSE(WindowWidget(window->GetWinRef())->isWindowModified());
}

TEST_F(WindowTest, WindowsByNameComeFromTheirDescription)
{
    // The window's name serves twice: it picks the file ui/About.xml and the window element inside
    // it. The two failure cases below separate these steps.
    WriteFile(TestResourceFolder() + "/ui/About.xml", R"(<?xml version="1.0"?>
<descriptions>
  <window name="About" class="movable-modal" attributes="closebox" left="40" top="60"
          right="340" bottom="180" title="About">
    <control kind="push" id="1" left="210" top="80" right="280" bottom="100" title="OK"/>
    <control kind="check" id="2" left="20" top="20" right="200" bottom="38" title="Again"/>
  </window>
</descriptions>)");
    struct NamedWindow : UIWindow
    {
        using UIWindow::UIWindow;
    };
    NamedWindow about(L"About");
    about.Create();
    EXPECT_EQ(GetWindowTitle(about.GetWinRef()), L"About");
    ControlRef ok = about.GetWinControlByID(1);
    ASSERT_NE(ok, nullptr);
    // Control rectangles are relative to the window's content, so the window's own left 40 and top
    // 60 are not added to them.
    EXPECT_EQ(GetControlBounds(ok), (Rect{210, 80, 280, 100}));
    EXPECT_EQ(GetControlTitle(about.GetWinControlByID(2)), L"Again");
    // An id that the description does not define yields null and not an error.
    EXPECT_EQ(about.GetWinControlByID(3), nullptr);

    struct Case
    {
        const wchar_t* name;
        int status;
    } cases[] = {{L"Missing", kDescriptionFileNotFoundErr}, {L"Other", kDescriptionNotFoundErr}};
    // A file of that name without the window's definition.
    WriteFile(TestResourceFolder() + "/ui/Other.xml", "<descriptions/>");
    // Missing has no file at all, while Other has a file that lacks the window, so both fail in
    // Create with the same message id but a different status.
    for (const Case& c : cases) {
        NamedWindow window(c.name);
        try {
            window.Create();
            // Reached only if Create returns without throwing, which would otherwise let the case
            // pass unnoticed.
            ADD_FAILURE() << "created " << c.name;
        } catch (VxException& e) {
            EXPECT_EQ(e.GetMessageId(), CANT_CREATE_WINDOW_ERR);
            // Parse fills the placeholders from the exception's parameters, so this one comparison
            // shows that both the status and the window's name were attached to the error.
            EXPECT_EQ(e.GetParams().Parse(L"#ERR #WINDOW_NAME"),
                      std::to_wstring(c.status) + L" " + c.name);
        }
    }
}

TEST_F(WindowTest, ControlFactoriesKeepTheirRectanglesAndCompactSizes)
{
    auto* window = new TestDocWindow(&m_log);
    window->Create();
    ControlRef box = nullptr, edit = nullptr, bevel = nullptr, plain = nullptr;
    ASSERT_TRUE(window->CreateWinCheckBoxControl(VxRect<long>(15, 10, 160, 28), L"Show", &box));
    ASSERT_TRUE(
        window->CreateWinEditTextControl(VxRect<long>(15, 40, 90, 62), L"", false, 7, &edit));
    // The controls above were created without an Application instance, so the factories must not
    // depend on one.
    Application* none = Application::GetInstance();
    EXPECT_EQ(none, nullptr);
    // Without a help text a bevel button exists but reports failure; without a registered
    // icon it shows none.
    EXPECT_FALSE(window->CreateWinPushButtonBevelButtonControl(
        VxRect<long>(100, 40, 124, 64), L"", VxEvents::FourCharCode("Tst1"), 8,
        VxEvents::FourCharCode("Tst1"), &bevel));
    // Asserted and not just expected, because the checks that follow use the control. The
    // factory's false result does not mean that the output is null.
    ASSERT_NE(bevel, nullptr);
    EXPECT_FALSE(HasControlIcon(bevel));
    // The size is set before the static text is created, so that text is the control whose font is
    // checked for 9 pixels below. Its id happens to be 9 as well.
    window->SetControlSize(ControlSize::Mini);
    ASSERT_TRUE(
        window->CreateWinStaticTextControl(VxRect<long>(15, 70, 120, 82), L"Mini", 9, &plain));

    EXPECT_EQ(GetControlBounds(box), (Rect{15, 10, 160, 28}));
    // The factories must register their controls under the given ids, since the show and enable
    // calls at the end of the test find them by id alone.
    EXPECT_EQ(window->GetWinControlByID(7), edit);
    EXPECT_EQ(window->GetWinControlByID(8), bevel);
    EXPECT_EQ(GetControlCommandID(bevel), VxEvents::FourCharCode("Tst1"));
    EXPECT_EQ(ControlWidget(plain)->font().pixelSize(), 9);
    window->ShowWinControl(7, false);
    EXPECT_FALSE(IsControlVisible(edit));
    window->EnableWinControl(9, false, false);
    EXPECT_FALSE(IsControlEnabled(plain));
}

class TestToolWindowPrefs : public WindowTest
{
protected:
    // Preferences outlive a single test, so a place stored by an earlier one would be taken for
    // this test's own. The base fixture is set up before they are touched.
    void SetUp() override
    {
        WindowTest::SetUp();
        Preferences::GetInstance().m_features.RemoveAllFeatures();
    }
};

TEST_F(TestToolWindowPrefs, APlaceIsStoredOnMoveAndUsedNextTime)
{
    const VxRect<int> defaults(20, 60, 220, 360);
    // Kept outside the block because the first tool window is gone by the time its stored place is
    // compared.
    VxRect<int> moved;
    {
        WindowLog log;
        TestToolWindow tool(&log, L"Layers", defaults);
        tool.Create();
        EXPECT_EQ(FromPlatformRect(tool.GetWindowBounds(kWindowContentRgn)), defaults);
        tool.Show();
        WindowWidget(tool.GetWinRef())->move(500, 400);
        moved = FromPlatformRect(tool.GetWindowBounds(kWindowContentRgn));
    }
    // Qt's move places the frame, not the content, so the content may start further right than 500
    // by the width of the border. The real position is therefore read back instead of assumed.
    ASSERT_GE(moved.left, 500);
    // The key is a fixed prefix followed by the name given to the tool window, so windows sharing
    // a name share a place.
    const tstring name = L"Pref_TW_Layers";
    VxRect<int> stored =
        Preferences::GetInstance().GetFeatureValueT<VxRect<int>>(name, VxRect<int>());
    EXPECT_EQ(stored, moved);

    // A fixed-size window whose default grew keeps its place and takes the new size.
    WindowLog log;
    // The same name finds the stored place, but the default is now 240 by 340 instead of 200 by
    // 300. Content stored at 500, 400 would come back as 500, 400, 740, 740.
    TestToolWindow grown(&log, L"Layers", VxRect<int>(20, 60, 260, 400));
    grown.Create();
    VxRect<int> r = FromPlatformRect(grown.GetWindowBounds(kWindowContentRgn));
    EXPECT_EQ(r, VxRect<int>(stored.left, stored.top, stored.left + 240, stored.top + 340));
}

TEST_F(TestToolWindowPrefs, DamagedOrWrongTypedPlacesCountAsAbsent)
{
    const VxRect<int> defaults(20, 60, 220, 360);
    struct Case
    {
        const char* name;
        std::function<void()> store;
        VxRect<int> expected;
    } cases[] = {
        {"empty",
         [] {
             // Left equals right and top equals bottom, so the rectangle has no area and cannot
             // serve as a place.
             Preferences::GetInstance().SetFeatureValueT(L"Pref_TW_Info", VxRect<int>(5, 5, 5, 5));
         },
         defaults},
        {"inverted",
         [] {
             Preferences::GetInstance().SetFeatureValueT(L"Pref_TW_Info",
                                                         VxRect<int>(300, 300, 100, 100));
         },
         defaults},
        {"larger than the screen",
         [] {
             // The width of 5000 exceeds the 1600 pixel screen, so shifting could not bring it
             // into view and the default is used.
             Preferences::GetInstance().SetFeatureValueT(L"Pref_TW_Info",
                                                         VxRect<int>(0, 0, 5000, 300));
         },
         defaults},
        {"another type",
         [] { Preferences::GetInstance().SetFeatureValueT(L"Pref_TW_Info", int32_t(3)); },
         defaults},
        {"partly off screen",
         [] {
             // This place is usable but ends at 1700, 100 pixels past the screen's right edge. It
             // is shifted left by that amount and keeps its width of 200, giving 1400 to 1600.
             Preferences::GetInstance().SetFeatureValueT(L"Pref_TW_Info",
                                                         VxRect<int>(1500, 60, 1700, 360));
         },
         VxRect<int>(1400, 60, 1600, 360)},
    };
    for (const Case& c : cases) {
        // Clearing comes before storing, so that each case sees its own entry and nothing left by
        // the case before.
        Preferences::GetInstance().m_features.RemoveAllFeatures();
        c.store();
        WindowLog log;
        TestToolWindow tool(&log, L"Info", defaults);
        tool.Create();
        EXPECT_EQ(FromPlatformRect(tool.GetWindowBounds(kWindowContentRgn)), c.expected) << c.name;
    }
}

TEST_F(WindowTest, ASettledDragSnapsAToolWindowAndDropsADocumentWindow)
{
    auto* left = new TestToolWindow(&m_log, L"Left", VxRect<int>(0, 25, 200, 400));
    left->Create();
    left->Show();
    auto* right = new OtherToolWindow(&m_log, L"Right", VxRect<int>(600, 25, 800, 300));
    right->Create();
    right->Show();
    // Dragged to end 6 pixels right of the left tool window: snaps against it.
    SetWindowContentBounds(right->GetWinRef(), Rect{206, 200, 406, 475});
    // Setting the bounds only moves the window; the event that reports the end of the drag is what
    // triggers the snap. The gap of 6 pixels then closes against the neighbour's frame.
    right->SendEvent2Window(VxEvents::CreateEvent(kEventClassWindow, kEventWindowDragCompleted));
    EXPECT_EQ(right->GetWindowBounds(kWindowContentRgn).left,
              left->GetWindowBounds(kWindowStructureRgn).right);

    // The document window starts inside the area covered by the left tool window, which spans 0 to
    // 200 across and 25 to 400 down. Ending the drag there pushes it down to the tool window's
    // lower edge.
    auto* doc = new TestDocWindow(&m_log, VxRect<int>(20, 100, 150, 200));
    doc->Create();
    doc->Show();
    doc->SendEvent2Window(VxEvents::CreateEvent(kEventClassWindow, kEventWindowDragCompleted));
    EXPECT_EQ(doc->GetWindowBounds(kWindowStructureRgn).top,
              left->GetWindowBounds(kWindowStructureRgn).bottom);
    // A zoom changes nothing.
    Rect before = doc->GetWindowBounds(kWindowStructureRgn);
    // Compared with the frame after the drop, so the zoom event must neither resize the window nor
    // repeat the placement.
    doc->SendEvent2Window(VxEvents::CreateEvent(kEventClassWindow, kEventWindowZoom));
    EXPECT_EQ(doc->GetWindowBounds(kWindowStructureRgn), before);
}

} // namespace

namespace {

TEST_F(WindowTest, EscapeCancelsADialog)
{
    WindowLog log;
    TestDialog dialog(&log);
    dialog.Create();
    dialog.Show();
    QTimer::singleShot(10, [&] {
        // sendEvent delivers synchronously and does not take ownership, so the event may live on
        // the stack; postEvent would need one from the heap.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(WindowWidget(dialog.GetWinRef()), &escape);
    });
    EXPECT_EQ(dialog.RunWindowModalLoop(), DialogWindow::kDialogCancelled);
    // Cancelling must not queue a deletion either, since the dialog is a local object; any such
    // deletion would run here.
    VxEvents::RunEventLoopFor(0.02);
    EXPECT_EQ(log.deletions, 0);
}

// Follows the mouse: where the cursor was asked for, in window coordinates.
class TrackingWindow : public TestDocWindow
{
public:
    using TestDocWindow::TestDocWindow;
    void SetMouseCursor(const Point& local) override { m_cursorAt.push_back(local); }
    // Records what GetMouseEventData extracts and then reports the event as not handled, so that
    // watching the mouse does not consume it.
    VxEvents::OSStatus HandleMouseEvents(VxEvents::CallRef,
                                         const VxEvents::EventRef& event) override
    {
        Point global, local;
        uint32_t button = 0, clicks = 0;
        m_inside.push_back(
            GetMouseEventData(event, &global, &local, &button, &clicks, false, false));
        m_local.push_back(local);
        return VxEvents::kEventNotHandledErr;
    }
    // The minimum is supplied by an override and must arrive at the Qt widget, which the test
    // checks through minimumSize.
    Point GetWindowMinSize() override { return Point{220, 160}; }
    std::vector<Point> m_cursorAt, m_local;
    std::vector<bool> m_inside;
};

TEST_F(WindowTest, MouseMovesAskForTheCursorAndCarryWindowCoordinates)
{
    auto* window = new TrackingWindow(&m_log, VxRect<int>(200, 150, 500, 400));
    window->Create();
    window->Show();
    EXPECT_EQ(WindowWidget(window->GetWinRef())->minimumSize(), QSize(220, 160));
    // The event goes to the child under the point, as a real mouse move would, and has to find its
    // way from there to the window's handler.
    QWidget* content = WindowWidget(window->GetWinRef())->childAt(30, 40);
    ASSERT_NE(content, nullptr);
    Rect bounds = window->GetWindowBounds(kWindowContentRgn);
    QPointF local(30, 40);
    // Local and global positions must describe the same point, as the handler may derive one from
    // the other. With the content at 200, 150 the global point is 230, 190.
    QPointF global(bounds.left + 30, bounds.top + 40);
    QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(content, &move);
    ASSERT_EQ(window->m_cursorAt.size(), 1u);
    EXPECT_EQ(window->m_cursorAt[0], (Point{30, 40}));
    ASSERT_EQ(window->m_local.size(), 1u);
    EXPECT_TRUE(window->m_inside[0]);
    EXPECT_EQ(window->m_local[0], (Point{30, 40}));
}

TEST_F(WindowTest, APortIsTheWindowsBackingImage)
{
    auto* window = new TestDocWindow(&m_log, VxRect<int>(100, 100, 260, 220));
    window->Create();
    window->Show();
    EXPECT_TRUE(LockGWorldPixels(window->GetWinRef()));
    PortImage port = GrabWindowPort(window->GetWinRef());
    UnlockGWorldPixels(window->GetWinRef());
    EXPECT_EQ(port.width, 160);
    EXPECT_EQ(port.height, 120);
    // Four bytes per pixel and no padding between rows: 160 * 120 * 4 = 76800 bytes.
    EXPECT_EQ(port.pixels.size(), size_t(160 * 120 * 4));
}

TEST_F(WindowTest, AnImageOverThePortReadsTheWindowsPixelsAndKeepsThem)
{
    auto* window = new TestDocWindow(&m_log, VxRect<int>(100, 100, 260, 220));
    window->Create();
    window->Show();
    // The pixels are copied first, to have something to compare with once the window is gone.
    const PortImage port = GrabWindowPort(window->GetWinRef());
    boost::shared_ptr<VxImage> image = SetupVxImageForPort(window->GetWinRef());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetWidth(), 160);
    EXPECT_EQ(image->GetHeight(), 120);
    EXPECT_EQ(image->GetStride(), port.rowBytes);
    // The image refers to memory it does not own, so something other than its own buffer must keep
    // the pixels alive after the close below.
    EXPECT_FALSE(image->OwnsBuffer());
    EXPECT_EQ(image->GetModel().GetColorSpace(), ImageModel::kRGB);
    EXPECT_EQ(image->GetModel().GetAlphaType(), ImageModel::kAlphaLast);
    // Closing the window leaves the image readable: the pixels live as long as it does.
    window->Close();
    PumpUntil([&] { return m_log.deletions > 0; });
    // The two opposite corners catch errors in the extent, and the point in between catches a
    // wrong stride: pixel 80, 7 lies at 7 * rowBytes + 320.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{159, 119}, std::pair{80, 7}})
        EXPECT_TRUE(std::equal(image->GetPixel(x, y), image->GetPixel(x, y) + 4,
                               port.pixels.begin() + y * port.rowBytes + x * 4))
            << x << "," << y;
    // Without a window there is no image, and the result is an empty pointer.
    EXPECT_FALSE(SetupVxImageForPort(nullptr));
}

TEST_F(WindowTest, AToolkitImageBorrowsTheAreaOfAnImage)
{
    // 4 x 3 pixels whose red sample is 16 * y + x, so each pixel says where it is.
    VxImage image(VxSize<long>(4, 3), ImageModel(ImageModel::kRGB, ImageModel::kAlphaLast), 2);
    image.Clear(0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = image.GetPixel(x, y);
            // Pixel 2, 1 gets red 16 * 1 + 2 = 18. Green, blue and alpha are constant, so a
            // swapped channel also shows.
            p[0] = uint8_t(16 * y + x);
            p[1] = 7;
            p[2] = 9;
            p[3] = 255;
        }
    // The rectangle is clipped to the image, and firstX, firstY name the source pixel that becomes
    // the borrowed image's corner. For 2, 1, 9, 9 the clipped area is 2, 1, 4, 3, which is 2 by 2
    // pixels. A width of 0 means that no image is expected.
    struct Case
    {
        const char* name;
        std::optional<VxRect<long>> rect;
        int width, height;
        int firstX, firstY;
    } cases[] = {
        {"whole image", std::nullopt, 4, 3, 0, 0},
        {"larger on every side", VxRect<long>(-5, -5, 20, 20), 4, 3, 0, 0},
        {"inside", VxRect<long>(1, 1, 3, 3), 2, 2, 1, 1},
        {"reaching out right and below", VxRect<long>(2, 1, 9, 9), 2, 2, 2, 1},
        {"entirely left", VxRect<long>(-10, 0, -2, 3), 0, 0, 0, 0},
        {"inverted", VxRect<long>(3, 2, 1, 0), 0, 0, 0, 0},
        {"one column wide, no rows", VxRect<long>(1, 2, 2, 2), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a non-null value proves that the function itself writes null when nothing
        // is left after clipping.
        ImageRef borrowed = reinterpret_cast<ImageRef>(1);
        SetupCGImageForVxImage(image, borrowed, c.rect ? &*c.rect : nullptr);
        if (c.width == 0) {
            EXPECT_EQ(borrowed, nullptr);
            continue;
        }
        ASSERT_NE(borrowed, nullptr);
        EXPECT_EQ(GetImageWidth(borrowed), c.width);
        EXPECT_EQ(GetImageHeight(borrowed), c.height);
        // Equal addresses show that the borrowed image points into the source's pixels, so the
        // source must outlive it.
        EXPECT_EQ(GetImagePixels(borrowed), image.GetPixel(c.firstX, c.firstY)) << "no copy";
        // Red sits in bits 16 to 23 of the value read back. In the case named inside, pixel 0, 0
        // is source pixel 1, 1 with red 17, which gives 0xFF110709.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(GetImagePixel(borrowed, x, y),
                          0xFF000709u | uint32_t(16 * (c.firstY + y) + c.firstX + x) << 16);
        CloseCGImageForVxImage(image, borrowed);
        EXPECT_EQ(borrowed, nullptr);
    }

    // Layouts the toolkit cannot take give no image rather than misread bytes.
    for (const ImageModel& model : {ImageModel(ImageModel::kRGB, ImageModel::kAlphaFirst),
                                    ImageModel(ImageModel::kCMYK, ImageModel::kNoAlpha)}) {
        VxImage other(VxSize<long>(2, 2), model, 0);
        ImageRef borrowed = nullptr;
        SetupCGImageForVxImage(other, borrowed);
        EXPECT_EQ(borrowed, nullptr);
    }
    VxImage gray(VxSize<long>(3, 2), ImageModel(ImageModel::kGray, ImageModel::kNoAlpha), 0);
    gray.Clear(0x40);
    ImageRef borrowed = nullptr;
    SetupCGImageForVxImage(gray, borrowed);
    ASSERT_NE(borrowed, nullptr);
    // The single gray sample appears in all three colour channels, and alpha reads as opaque
    // although the source has none.
    EXPECT_EQ(GetImagePixel(borrowed, 2, 1), 0xFF404040u);
    CloseCGImageForVxImage(gray, borrowed);
}

TEST_F(WindowTest, TheShippedMenusLoadAndEveryBarSharesTheirActions)
{
    // The menu bar is a process-wide instance, so menus loaded by an earlier test are removed
    // before the file is read.
    MenuBar::Instance().Clear();
    const std::string file = std::string(VX_PROJECT_SOURCE_DIR) + "/resources/ui/mainNoExp.xml";
    ASSERT_EQ(LoadMenuBarDescription(file, L"MenuBar"), 0);
    ASSERT_EQ(LoadMenuDescription(file, L"UnitsTypesMenu"), 0);
    Menu* units = MenuBar::Instance().GetMenu(301);
    ASSERT_NE(units, nullptr);
    std::vector<std::wstring> items;
    // Menu items are numbered from 1, so the loop includes CountItems itself.
    for (uint16_t i = 1; i <= units->CountItems(); ++i)
        items.push_back(units->GetItemText(i));
    EXPECT_EQ(items, (std::vector<std::wstring>{L"inch", L"cm", L"mm", L"pixel"}));
    ASSERT_NE(WindowManager::GetWindowMenuRef(), nullptr);

    auto* a = new TestDocWindow(&m_log);
    auto* b = new TestDocWindow(&m_log);
    a->Create();
    b->Create();
    // Taken before the bars are attached, so that the check can show the content neither moved nor
    // shrank to make room.
    Rect before = a->GetWindowBounds(kWindowContentRgn);
    AttachMenuBar(a->GetWinRef());
    AttachMenuBar(b->GetWinRef());
    EXPECT_EQ(a->GetWindowBounds(kWindowContentRgn), before) << "the bar sits above the content";
    auto barOf = [](DocWindow* w) { return WindowWidget(w->GetWinRef())->findChild<QMenuBar*>(); };
    ASSERT_NE(barOf(a), nullptr);
    ASSERT_NE(barOf(b), nullptr);
    EXPECT_NE(barOf(a), barOf(b));
    // The lists hold QAction pointers, so equality means both bars show the same action objects
    // and a change to one action appears in each bar. The bars themselves are separate widgets.
    EXPECT_EQ(barOf(a)->actions(), barOf(b)->actions());
}

// Document windows get their bar right after they are made, the later ones after the cascade
// placed them: the bar of the one before stays in view above them, and each keeps its content's
// size.
TEST_F(WindowTest, ACascadedWindowLeavesTheBarOfTheOneBeforeInView)
{
    MenuBar::Instance().Clear();
    const std::string file = std::string(VX_PROJECT_SOURCE_DIR) + "/resources/ui/mainNoExp.xml";
    ASSERT_EQ(LoadMenuBarDescription(file, L"MenuBar"), 0);
    std::vector<TestDocWindow*> windows;
    // All three windows ask for the same rectangle, so any offset between them comes from the
    // cascade. Each bar is attached before the next window is made, which lets the next placement
    // take it into account.
    for (int i = 0; i < 3; ++i) {
        windows.push_back(new TestDocWindow(&m_log, VxRect<int>(100, 100, 500, 400)));
        windows.back()->Create();
        AttachMenuBar(windows.back()->GetWinRef());
    }
    const Rect firstContent = windows[0]->GetWindowBounds(kWindowContentRgn);
    EXPECT_EQ(firstContent.left, 100) << "the first keeps its place";
    EXPECT_EQ(firstContent.top, 100);
    for (size_t i = 1; i < windows.size(); ++i) {
        SCOPED_TRACE(i);
        const Rect before = windows[i - 1]->GetWindowBounds(kWindowStructureRgn);
        const Rect beforeContent = windows[i - 1]->GetWindowBounds(kWindowContentRgn);
        const Rect frame = windows[i]->GetWindowBounds(kWindowStructureRgn);
        const Rect content = windows[i]->GetWindowBounds(kWindowContentRgn);
        // The height of everything above the content: the frame's upper part plus the menu bar.
        const int32_t above = beforeContent.top - before.top;
        ASSERT_GT(above, 0) << "a bar above the content";
        EXPECT_GE(frame.top, beforeContent.top) << "the bar of the one before in view";
        // The step is the larger of 20 and that height, in both directions. With 45 pixels above
        // the content the next frame moves by 45; with 12 it would still move by 20.
        EXPECT_EQ(frame.top - before.top, std::max(20, above));
        EXPECT_EQ(frame.left - before.left, std::max(20, above));
        EXPECT_EQ(content.Width(), firstContent.Width());
        EXPECT_EQ(content.Height(), firstContent.Height());
    }
}

} // namespace

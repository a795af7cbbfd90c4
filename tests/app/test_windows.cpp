/*
 * Drives the splash window, in its About and start-up roles, and the preferences dialog with Qt
 * events and commands, then checks what is shown and what is stored. RunSplash blocks, so its
 * tests first put their clicks and probes on timers, which fire from inside that loop. The
 * preferences tests change controls, send a button's command and then read the one shared settings
 * table, so a value left there by one step is seen by the next. Answers to the colour picker are
 * likewise set up before the click that opens it.
 */
#include "AppTestSupport.h"

#include "app/AppPreferencesWnd.h"
#include "app/SplashScreenWnd.h"
#include "foundation/EventsTestSupport.h"
#include "foundation/FileList.h"
#include "platform/events/VxMainLoopTimer.h"
#include "platform/widgets/VxDialogs.h"
#include "platform/widgets/VxScrollBars.h"
#include "ui/PlatformUtils.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

using namespace apptest;
using VxEvents::FourCharCode;

namespace {

// A press (and release) of the left button at a point of the window's content, delivered to
// whatever widget lies there, as the window system would.
void ClickAt(VxWidgets::WindowRef window, VxWidgets::Point local)
{
    QWidget* top = VxWidgets::WindowWidget(window);
    VxWidgets::Point global = VxWidgets::LocalToGlobal(window, local);
    QPoint g(global.x, global.y);
    // No child lies under the point where the window itself is bare; the window then takes the
    // click.
    QWidget* target = top->childAt(top->mapFromGlobal(g));
    if (!target)
        target = top;
    // Each widget expects the position in its own coordinates, so the global point is converted
    // again for the one that was found.
    QPointF at = target->mapFromGlobal(QPointF(g));
    QMouseEvent press(QEvent::MouseButtonPress, at, QPointF(g), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // The button being released is named first; the set of buttons still held is already empty.
    QMouseEvent release(QEvent::MouseButtonRelease, at, QPointF(g), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// Calls act every few milliseconds until it reports that it found its dialog.
void WhenDialogOpens(std::function<bool()> act)
{
    // Owned by the application, so the timer outlives this function. The act is captured by value
    // for the same reason.
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act]() {
        if (act()) {
            // deleteLater waits for the event loop, so the timer is stopped first and cannot call
            // act again in the meantime.
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

tstring Text(VxWidgets::ControlRef control)
{
    return VxWidgets::GetControlTitle(control);
}

// Runs act once the loop has run for the delay.
void After(double seconds, std::function<void()> act,
           std::vector<std::unique_ptr<VxEvents::MainLoopTimer>>& keep)
{
    // The vector owns the timers, and destroying one takes its act away. It must therefore outlive
    // the loop that waits for them, as must the locals that the acts capture by reference.
    keep.push_back(std::make_unique<VxEvents::MainLoopTimer>(std::move(act)));
    keep.back()->Install(seconds, 0);
}

TEST(SplashVersion, AMissingVersionReadsUnknown)
{
    EXPECT_EQ(SplashScreenWnd::VersionText(""), L"Unknown Version");
    EXPECT_EQ(SplashScreenWnd::VersionText("0.1"), L"Version 0.1");
}

// Adds nothing to AppTest; it gives these tests a suite name of their own.
class WindowsTest : public AppTest
{};

// A window of the program beside the About window, counting the presses that reach it.
class BystanderWindow : public UIWindow
{
public:
    BystanderWindow() : UIWindow(L"") { m_bounds = VxQDRect{700, 50, 900, 350}; }
    VxEvents::OSStatus HandleMouseEvents(VxEvents::CallRef,
                                         const VxEvents::EventRef& event) override
    {
        // Counts the press and not the release, so a whole click adds one.
        if (event->GetKind() == VxWidgets::kEventMouseDown)
            ++m_presses;
        return VxEvents::kNoErr;
    }
    VxEvents::OSStatus HandleKeyboardEvents(VxEvents::CallRef,
                                            const VxEvents::EventRef& event) override
    {
        // Keys go into the same counter, so one number shows whether either kind of input came
        // through.
        if (event->GetKind() == VxWidgets::kEventRawKeyDown)
            ++m_presses;
        return VxEvents::kNoErr;
    }
    int m_presses = 0;
};

// A press of the left button and its release at a point of the screen, or a key, handed to
// the program's window that the window system gives them to: the window finds the receiver.
void ClickThroughWindow(VxWidgets::WindowRef window, QPoint global)
{
    // Null until the native window exists, so the window must have been created and shown. The
    // ASSERT leaves just this helper; the calling test goes on.
    QWindow* handle = VxWidgets::WindowWidget(window)->windowHandle();
    ASSERT_NE(handle, nullptr);
    const QPointF at(handle->mapFromGlobal(global));
    QMouseEvent press(QEvent::MouseButtonPress, at, at, QPointF(global), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // Sent to the window handle rather than to a widget, unlike ClickAt. Qt then picks the
    // receiver itself, so a running modal window has its say about input for other windows.
    QApplication::sendEvent(handle, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, QPointF(global), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &release);
}

void KeyThroughWindow(VxWidgets::WindowRef window)
{
    QWindow* handle = VxWidgets::WindowWidget(window)->windowHandle();
    ASSERT_NE(handle, nullptr);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(handle, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(handle, &release);
}

// Runs the same script for five kinds of input: each must close the About window, be swallowed by
// it and leave the other window usable.
TEST_F(WindowsTest, TheAboutWindowGoesAtTheFirstClickOrKeyWhereverItHappens)
{
    enum class Where
    {
        BelowThePicture,
        OnThePicture,
        OnAnotherWindow,
        KeyInTheWindow,
        KeyInAnotherWindow,
    };
    const std::pair<Where, const char*> cases[] = {
        {Where::BelowThePicture, "a click below the picture"},
        {Where::OnThePicture, "a click on the picture"},
        {Where::OnAnotherWindow, "a click on another window"},
        {Where::KeyInTheWindow, "a key in the About window"},
        {Where::KeyInAnotherWindow, "a key in the window that has the keyboard"},
    };
    for (const auto& [where, name] : cases) {
        SCOPED_TRACE(name);
        // Both windows are made anew for each case, so the count of presses starts at zero.
        BystanderWindow bystanderWindow;
        BystanderWindow* bystander = &bystanderWindow;
        bystander->Create();
        bystander->Show();
        SplashScreenWnd about;
        about.Create();
        std::vector<std::unique_ptr<VxEvents::MainLoopTimer>> timers;
        // Filled in by the timer, because the test itself is stuck in RunSplash while the window
        // is up.
        bool visibleBefore = false;
        VxWidgets::WindowRef aboutWindow = about.GetWinRef();
        // The short delay lets the modal loop start, so the input meets a window that is already
        // waiting for it.
        After(
            0.05,
            [&] {
                visibleBefore = about.isVisible();
                const VxWidgets::Point picture = VxWidgets::LocalToGlobal(aboutWindow, {100, 100});
                // Both points have x 100 in the window; y 100 falls on the picture and y 300 below
                // it.
                const VxWidgets::Point below = VxWidgets::LocalToGlobal(aboutWindow, {100, 300});
                const VxWidgets::Point other =
                    VxWidgets::LocalToGlobal(bystander->GetWinRef(), {50, 50});
                switch (where) {
                case Where::BelowThePicture:
                    ClickThroughWindow(aboutWindow, QPoint(below.x, below.y));
                    break;
                case Where::OnThePicture:
                    ClickThroughWindow(aboutWindow, QPoint(picture.x, picture.y));
                    break;
                case Where::OnAnotherWindow:
                    ClickThroughWindow(bystander->GetWinRef(), QPoint(other.x, other.y));
                    break;
                case Where::KeyInTheWindow:
                    KeyThroughWindow(aboutWindow);
                    break;
                case Where::KeyInAnotherWindow:
                    KeyThroughWindow(bystander->GetWinRef());
                    break;
                }
            },
            timers);
        // Should the window not react, the test ends instead of hanging.
        After(
            10, [&] { about.QuitWindowModalLoop(); }, timers);
        // Returns after the input above has closed the window, or after the ten-second fallback
        // has quit the loop. The -1 sets no running time here, whereas the start-up test passes
        // one second. The timers have to be installed before this call.
        about.RunSplash(-1);
        EXPECT_TRUE(visibleBefore);
        EXPECT_FALSE(about.isVisible());
        EXPECT_FALSE(MacEventHandler::IsModalLoopRunning());
        // The input that closes the About window is used up by it, even when it was aimed at the
        // other window.
        EXPECT_EQ(bystander->m_presses, 0) << "the press went no further";
        // The program goes on: the other window takes presses again.
        const VxWidgets::Point other = VxWidgets::LocalToGlobal(bystander->GetWinRef(), {50, 50});
        ClickThroughWindow(bystander->GetWinRef(), QPoint(other.x, other.y));
        EXPECT_EQ(bystander->m_presses, 1);
    }
}

// The order in time is a click at 0.1 seconds, a look at 0.4 and the end at 1.0. The look must
// fall between the other two, or it would prove nothing about the click.
TEST_F(WindowsTest, TheStartUpSplashPaintsForItsTimeAndIgnoresClicks)
{
    SplashScreenWnd splash;
    splash.Create();
    std::vector<std::unique_ptr<VxEvents::MainLoopTimer>> timers;
    bool visibleAfterClick = false;
    VxWidgets::PortImage port;
    After(
        0.1,
        [&] {
            // The same point that closes the About window in the test before; here it must have no
            // effect.
            ClickAt(splash.GetWinRef(), {100, 300});
        },
        timers);
    After(
        0.4,
        [&] {
            visibleAfterClick = splash.isVisible();
            // Grabbed while the splash is still up, since it is hidden by the time RunSplash
            // returns.
            port = VxWidgets::GrabWindowPort(splash.GetWinRef());
        },
        timers);
    splash.RunSplash(1.0);
    EXPECT_TRUE(visibleAfterClick);
    EXPECT_FALSE(splash.isVisible());
    // The picture was painted meanwhile: its top left pixel is the picture's.
    ASSERT_GE(port.width, SplashScreenWnd::kWidth);
    // Made without the window, as the reference. The first three bytes are the colour channels of
    // the top left pixel, and a difference of 2 is allowed for rounding on the way to the screen.
    std::vector<uint8_t> picture = SplashScreenWnd::MakePicture();
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(port.pixels[size_t(c)], picture[size_t(c)], 2) << c;
}

// Creates and shows the preferences dialog for each test. The scripted dialogs are installed
// first, so a refusal is recorded in m_calls.
class PreferencesTest : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        m_dialogs = new ScriptedDialogs(&m_calls);
        UIServices::SetUIServices(m_dialogs);
        m_dialog = std::make_unique<AppPreferencesWnd>();
        m_dialog->Create();
        m_dialog->Show();
    }
    void TearDown() override
    {
        // The dialog is destroyed while the application is still set up; the base TearDown
        // follows.
        m_dialog.reset();
        AppTest::TearDown();
    }
    void Command(const char (&code)[5])
    {
        // The event is handled before SendEvent returns, so tests can look at the result on the
        // next line. Codes have four characters, and shorter ones are filled up with spaces, as in
        // "ok  ".
        VxEvents::SendEvent(CreateCommandEvent(FourCharCode(code)), m_dialog->GetEventTarget());
    }
    VxWidgets::ControlRef Control(int32_t id) { return m_dialog->GetWinControlByID(id); }

    std::unique_ptr<AppPreferencesWnd> m_dialog;
};

TEST_F(PreferencesTest, AnEmptyTableShowsTheDefaults)
{
    // The tests below show what some of the numbers stand for: 201 is the automatic saving box,
    // 202 its minutes and 401 the layer boundary thickness. Nothing is stored at this point, so
    // the values come from the defaults.
    EXPECT_EQ(VxWidgets::GetControlValue(Control(201)), 1);
    EXPECT_EQ(Text(Control(202)), L"5.00");
    EXPECT_EQ(VxWidgets::GetControlValue(Control(251)), 1);
    EXPECT_EQ(VxWidgets::GetScrollBarValue(Control(401)), 3);
    EXPECT_EQ(VxWidgets::GetScrollBarValue(Control(402)), 30);
    EXPECT_EQ(VxWidgets::GetControlValue(Control(501)), 1);
    // Control 501 is on and cannot be changed while no editor is remembered; there is nothing to
    // forget yet.
    EXPECT_FALSE(VxWidgets::IsControlEnabled(Control(501)));
    for (int i = 0; i < AppPreferencesWnd::kColorCount; ++i) {
        const VxRGBColor& want = AppPreferencesWnd::Colors()[size_t(i)].defaultColor;
        const VxRGBColor& got = m_dialog->GetEditedColor(i);
        // Ties the three channels together so that one comparison covers the whole colour.
        EXPECT_EQ(std::tie(got.red, got.green, got.blue), std::tie(want.red, want.green, want.blue))
            << i;
    }
}

// OK is the default button: Return typed in a field stores the settings and closes.
TEST_F(PreferencesTest, ReturnInAFieldPressesOk)
{
    VxWidgets::SetControlTitle(Control(202), L"7");
    QWidget* field = VxWidgets::ControlWidget(Control(202));
    ASSERT_NE(field, nullptr);
    // The key goes to the text field, not to the dialog, so the field has to pass Return on to the
    // default button.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(field, &key);
    EXPECT_FALSE(m_dialog->isVisible());
    // The fallback is 0, so 7.0 can have come from the table alone.
    EXPECT_EQ(Preferences::GetInstance().GetFeatureValueT<double>(L"Pref_AutoSaveTime", 0), 7.0);
}

TEST_F(PreferencesTest, ABadMinutesValueKeepsTheDialogOpenAndStoresNothing)
{
    // The value as shown passes.
    Command("ok  ");
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_EQ(Preferences::GetInstance().GetFeatureValueT<double>(L"Pref_AutoSaveTime", 0), 5.0);
    // The accepted OK has just filled the table. It is emptied so that the refused attempts below
    // can be seen to add nothing.
    Preferences::GetInstance().m_features.RemoveAllFeatures();
    m_dialog->Show();

    for (const wchar_t* text : {L"0", L""}) {
        VxWidgets::SetControlTitle(Control(202), text);
        // A good value next to the bad one. It must stay out of the table too, so the minutes have
        // to be checked before anything is stored.
        VxWidgets::SetScrollBarValue(Control(401), 7);
        Command("ok  ");
        EXPECT_TRUE(m_dialog->isVisible()) << text;
        EXPECT_EQ(Preferences::GetInstance().m_features.FindFeature(L"Pref_LayerBoundaryThickness"),
                  nullptr)
            << text;
    }
    EXPECT_EQ(Calls("OK").size(), 2u) << "each refusal is told";

    // The scroll bar still stands at 7 from the loop, which is why the thickness read below is
    // 7.0.
    VxWidgets::SetControlTitle(Control(202), L"2");
    VxWidgets::SetControlValue(Control(201), 0);
    Command("ok  ");
    EXPECT_FALSE(m_dialog->isVisible());
    Preferences& p = Preferences::GetInstance();
    EXPECT_EQ(p.GetFeatureValueT<double>(L"Pref_AutoSaveTime", 0), 2.0);
    // The fallback is true, so false shows that the cleared box was really stored.
    EXPECT_FALSE(p.GetFeatureValueT<bool>(L"Pref_AutoSave", true));
    EXPECT_EQ(p.GetFeatureValueT<double>(L"Pref_LayerBoundaryThickness", 0), 7.0);
}

TEST_F(PreferencesTest, ResetThenCancelLeavesTheTableEmpty)
{
    Preferences& p = Preferences::GetInstance();
    // Gives the table a file, which the reset writes and the end of the test loads again.
    p.m_fileLocation = Preferences::GetDefaultLocation();
    p.SetFeatureValueT<double>(L"Pref_AutoSaveTime", 9);
    p.SetFeatureValueT<FileList>(L"Pref_OpenDocuments", FileList());
    p.SetFeatureValueT<VxRect<int>>(L"Pref_TW_Layers", VxRect<int>(1, 2, 3, 4));
    // Brings the stored 9 into the controls, so the 5.00 seen after the reset is a real change.
    m_dialog->Data2WindowControls();
    Command("r2FS");
    EXPECT_EQ(Text(Control(202)), L"5.00") << "the defaults are shown again";
    EXPECT_TRUE(m_dialog->isVisible());
    // Cancelling must not put the shown defaults into the table, which has to stay empty.
    Command("not!");
    EXPECT_FALSE(m_dialog->isVisible());
    // Names each entry that is left, which tells more than a wrong count would.
    for (const auto& [name, feature] : p.m_features.GetFeatures())
        ADD_FAILURE() << "left: " << VxCharConverter::TStringToString(name);
    // The emptied table was written at once.
    p.m_features.RemoveAllFeatures();
    // The table in memory was cleared just before, so an entry counted after loading could come
    // from the file alone.
    ASSERT_TRUE(p.Load());
    EXPECT_EQ(p.m_features.GetFeatures().size(), 0u);
}

// The box and the stored number are opposites: a remembered editor, 1, shows the box off and
// enabled. OK with the box off keeps the 1, and OK with it on stores 0.
TEST_F(PreferencesTest, TurningTheEditorBoxOnForgetsTheRememberedEditor)
{
    Preferences& p = Preferences::GetInstance();
    p.SetFeatureValueT<int32_t>(L"Pref_ExternalApp", 1);
    m_dialog->Data2WindowControls();
    EXPECT_EQ(VxWidgets::GetControlValue(Control(501)), 0);
    EXPECT_TRUE(VxWidgets::IsControlEnabled(Control(501)));
    Command("ok  ");
    EXPECT_EQ(p.GetFeatureValueT<int32_t>(L"Pref_ExternalApp", -1), 1) << "left off: kept";

    m_dialog->Show();
    m_dialog->Data2WindowControls();
    VxWidgets::SetControlValue(Control(501), 1);
    Command("ok  ");
    // The fallback is -1, so 0 means that the entry was reset to 0 and not that it is absent.
    EXPECT_EQ(p.GetFeatureValueT<int32_t>(L"Pref_ExternalApp", -1), 0);
}

// The swatches as a person sees them: each rectangle of the grabbed window holds its colour,
// framed in black; a colour picked for one swatch shows there and a cancelled pick changes
// nothing.
TEST_F(PreferencesTest, EachSwatchShowsItsColourInItsRectangle)
{
    auto pixel = [](const VxWidgets::PortImage& port, long x, long y) {
        // Rows are rowBytes apart, which need not equal the width times the 4 bytes of a pixel.
        const uint8_t* p = &port.pixels[size_t(y) * size_t(port.rowBytes) + size_t(x) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    auto expectSwatches = [&](const char* when) {
        VxWidgets::PortImage port = VxWidgets::GrabWindowPort(m_dialog->GetWinRef());
        for (int i = 0; i < AppPreferencesWnd::kColorCount; ++i) {
            VxRect<long> r = AppPreferencesWnd::SwatchRect(i);
            const VxRGBColor& c = m_dialog->GetEditedColor(i);
            // The dialog keeps 16 bits a channel and the grabbed image 8, so the upper byte is
            // compared: 0x3434 becomes 0x34.
            std::array<int, 3> want{c.red >> 8, c.green >> 8, c.blue >> 8};
            // Samples a grid across the swatch, staying 2 pixels inside so that the black frame is
            // not hit.
            for (long x = r.left + 2; x < r.right - 2; x += 7)
                for (long y = r.top + 2; y < r.bottom - 2; y += 4)
                    ASSERT_EQ(pixel(port, x, y), want) << when << " swatch " << i;
            EXPECT_EQ(pixel(port, r.left, (r.top + r.bottom) / 2), (std::array<int, 3>{0, 0, 0}))
                << when << " frame of " << i;
        }
    };
    expectSwatches("at first");

    // Swatch 2 is the one for shadows, as the default colour and the stored name below show. The
    // click point lies well inside its frame.
    const VxRect<long> shadow = AppPreferencesWnd::SwatchRect(2);
    const VxWidgets::Point inShadow{int32_t(shadow.left + 10), int32_t(shadow.top + 5)};
    // Set up before the click, since the picker opens because of it. The first answer cancels, so
    // the colour passed along must leave no trace.
    WhenDialogOpens([] { return VxWidgets::AnswerColorPicker(false, {0, 0, 0}); });
    ClickAt(m_dialog->GetWinRef(), inShadow);
    // Lets the loop run long enough for several of the 5 millisecond ticks, so that the picker is
    // answered and closed before the check.
    VxEvents::RunEventLoopFor(0.05);
    EXPECT_EQ(m_dialog->GetEditedColor(2).red, AppPreferencesWnd::ms_shadowsDefaultColor.red);

    // Each channel repeats one byte, so it survives a trip through 8 bits exactly: 0x12 * 257 =
    // 0x1212.
    WhenDialogOpens([] { return VxWidgets::AnswerColorPicker(true, {0x1212, 0x3434, 0x5656}); });
    ClickAt(m_dialog->GetWinRef(), inShadow);
    VxEvents::RunEventLoopFor(0.05);
    // At this stage the colour is held by the dialog; the command for OK below is what puts it
    // into the table.
    EXPECT_EQ(m_dialog->GetEditedColor(2).green, 0x3434);
    expectSwatches("after a pick");

    Command("ok  ");
    VxRGBColor stored = Preferences::GetInstance().GetColor(L"Pref_ShadowsColor", VxRGBColor());
    EXPECT_EQ(stored.blue, 0x5656);
}

} // namespace

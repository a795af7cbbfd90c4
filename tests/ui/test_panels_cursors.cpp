/*
 * Exercises control panels, window layout, cursors, address opening and command events against
 * real Qt widgets. PanelTest gives each test a document window, and ButtonPanel supplies a panel
 * whose push button runs a command, so a click can be followed from widget to functor. The panel
 * tests read results back through control bounds, super controls and widget visibility. Cursor
 * state and the URL opener are process-wide, not part of the fixture, so the tests that change
 * them put them back themselves before they end.
 */
#include "TestWindows.h"
#include "UiTestSupport.h"
#include "WindowTestSupport.h"

#include "foundation/VxMessageIds.h"
#include "ui/ControlsPanel.h"
#include "ui/PlatformUtils.h"

#include <QAbstractButton>
#include <QCursor>
#include <QGuiApplication>

using namespace vxtest;
using namespace VxWidgets;

namespace {

class PanelTest : public WindowManagerFixture
{
protected:
    void SetUp() override
    {
        WindowManagerFixture::SetUp();
        m_window = new TestDocWindow(&m_log, VxRect<int>(100, 100, 400, 400));
        m_window->Create();
    }
    TestDocWindow* m_window = nullptr;
};

// A panel with one push button that carries a command.
class ButtonPanel : public ControlsPanel
{
public:
    using ControlsPanel::ControlsPanel;
    // The base Create must run first, because the button is placed relative to the placard's
    // bounds. The offsets give a 55 by 20 button: a placard at 10, 10 puts it at 15, 15 to 70, 35.
    void Create() override
    {
        ControlsPanel::Create();
        ControlSpec spec;
        spec.kind = kControlPushButton;
        spec.title = L"Go";
        spec.commandID = VxEvents::FourCharCode("go  ");
        Rect placard = GetControlBounds(GetPlacard());
        spec.bounds = Rect{placard.left + 5, placard.top + 5, placard.left + 60, placard.top + 25};
        m_button = CreateControl(m_container->GetWinRef(), spec);
        EmbedControlInPanel(m_button);
        RegisterCommand(spec.commandID,
                        new ProcessCommandMethodFunctor<ButtonPanel>(this, &ButtonPanel::OnGo),
                        nullptr);
    }
    VxEvents::OSStatus OnGo(VxEvents::HICommand)
    {
        ++m_pressed;
        return VxEvents::kNoErr;
    }
    ControlRef m_button = nullptr;
    int m_pressed = 0;
};

TEST_F(PanelTest, APanelsControlsFollowItsPlacardAndReachItsCommands)
{
    ButtonPanel panel(m_window, VxRect<long>(10, 10, 150, 90), 50);
    panel.Create();
    EXPECT_EQ(GetControlBounds(panel.GetPlacard()), (Rect{10, 10, 150, 90}));
    EXPECT_EQ(GetControlBounds(panel.m_button), (Rect{15, 15, 70, 35})) << "window coordinates";
    EXPECT_EQ(GetSuperControl(panel.m_button), panel.GetPlacard());
    static_cast<QAbstractButton*>(ControlWidget(panel.m_button))->click();
    EXPECT_EQ(panel.m_pressed, 1);
    panel.Disable();
    EXPECT_FALSE(IsControlEnabled(panel.m_button));
    panel.Enable();
    panel.Hide();
    // Either form of hiding passes: the button's own widget hidden, or an ancestor below the
    // window hidden. isVisibleTo leaves out whether the window itself is on screen.
    EXPECT_TRUE(ControlWidget(panel.m_button)->isHidden() ||
                !ControlWidget(panel.m_button)->isVisibleTo(WindowWidget(m_window->GetWinRef())));
}

TEST_F(PanelTest, APlaceholderInTheWindowGivesThePanelItsPlace)
{
    ControlSpec placeholder;
    placeholder.kind = kControlStaticText;
    placeholder.bounds = Rect{30, 40, 230, 140};
    SetControlID(CreateControl(m_window->GetWinRef(), placeholder), kVxControlSignature, 60);
    // The panel shares ID 60 with the placeholder. Its own rectangle, 0, 0 to 10, 10, differs from
    // the placeholder's, so the bounds checked below can have come from the placeholder alone.
    ButtonPanel panel(m_window, VxRect<long>(0, 0, 10, 10), 60);
    panel.Create();
    EXPECT_EQ(GetControlBounds(panel.GetPlacard()), (Rect{30, 40, 230, 140}));
    EXPECT_EQ(GetControlKind(m_window->GetWinControlByID(60)), kControlPlacard);
    EXPECT_EQ(GetWindowControls(m_window->GetWinRef()).size(), 2u) << "the placeholder is gone";
}

TEST_F(PanelTest, AChangeableContainerShowsOnePanelAtATime)
{
    ChangeablePanelContainer container(m_window, VxRect<long>(0, 0, 200, 200), 70);
    container.Create();
    auto a = std::make_shared<ButtonPanel>(&container, VxRect<long>(0, 0, 200, 200), 71);
    auto b = std::make_shared<ButtonPanel>(&container, VxRect<long>(0, 0, 200, 200), 72);
    a->Create();
    b->Create();
    container.RegisterPanel(a, 1);
    container.RegisterPanel(b, 2);
    container.RegisterPanel(nullptr, 3);
    auto shown = [](const std::shared_ptr<ButtonPanel>& p) {
        return !ControlWidget(p->GetPlacard())->isHidden();
    };
    container.ActivatePanel(2);
    EXPECT_FALSE(shown(a));
    EXPECT_TRUE(shown(b));
    EXPECT_EQ(container.GetCurrentPanelNumber(), 2);
    // Hides the shown panel although none is registered under 9. The current number stays 2, so
    // that number alone doesn't tell whether a panel is visible.
    container.ActivatePanel(9);
    EXPECT_FALSE(shown(a));
    EXPECT_FALSE(shown(b));
    EXPECT_EQ(container.GetCurrentPanelNumber(), 2) << "an unknown number keeps the current one";
    // The lookup answers for controls embedded in the placard; the placard itself yields null.
    EXPECT_EQ(container.GetPanelByEmbeddedControl(b->m_button), b);
    EXPECT_EQ(container.GetPanelByEmbeddedControl(b->GetPlacard()), nullptr);

    // The panels cover the container's placard after a resize; a replaced one is released.
    SetControlBounds(container.GetPlacard(), Rect{0, 0, 260, 240});
    // Panel a is hidden at this point and still has to take the new bounds.
    container.Resize();
    EXPECT_EQ(GetControlBounds(a->GetPlacard()), (Rect{0, 0, 260, 240}));
    // Watches panel a without owning it. Registering b under 1 must drop the container's
    // reference, and a.reset() drops the test's, so the pointer expires only if nothing else holds
    // the panel.
    std::weak_ptr<ButtonPanel> weak = a;
    container.RegisterPanel(b, 1);
    a.reset();
    EXPECT_TRUE(weak.expired());
    // Panel b is now registered under both 1 and 2; deactivating the current number leaves -1 for
    // no current panel.
    container.DeactivatePanel(2);
    EXPECT_EQ(container.GetCurrentPanelNumber(), -1);
}

TEST_F(PanelTest, AWindowLaysItsControlsOutOnResize)
{
    struct LaidOut : TestDocWindow
    {
        using TestDocWindow::TestDocWindow;
        const SWinControlInfo* GetWindowControlList(int32_t& count) override
        {
            // Static because the caller receives a pointer that has to stay valid after the
            // return.
            static const SWinControlInfo s_list[] = {
                {1, 20, 0, 10, 0, 20, 0, 0, 2},
                {2, 0, 2, 0, 2, 20, 0, 15, 0},
                {99, 0, 0, 0, 0, 0, 0, 0, 0}, // no such control: skipped
            };
            count = 3;
            return s_list;
        }
    };
    WindowLog log;
    auto* window = new LaidOut(&log, VxRect<int>(100, 100, 400, 300));
    window->Create();
    ControlRef field = nullptr, button = nullptr;
    window->CreateWinEditTextControl(VxRect<long>(20, 10, 280, 32), L"", false, 1, &field);
    window->CreateWinStaticTextControl(VxRect<long>(200, 165, 280, 185), L"OK", 2, &button);
    window->Show();
    // The window grows from 300 by 200 to 500 by 300. The field keeps its left edge and stays 20
    // from the right, 500 - 20 = 480; the button keeps its size of 80 by 20 and moves from 200,
    // 165 to 400, 265.
    WindowWidget(window->GetWinRef())->resize(500, 300);
    EXPECT_EQ(GetControlBounds(field), (Rect{20, 10, 480, 32}));
    EXPECT_EQ(GetControlBounds(button), (Rect{400, 265, 480, 285}));
}

struct CursorStep
{
    const char* name;
    std::function<void()> act;
    std::wstring id;
};

TEST_F(PanelTest, TheCursorIdentifierTellsWhatWasSetLast)
{
    const uint8_t pixels[4 * 4 * 4] = {};
    // The steps run in order against shared cursor state. Theme 5 is repeated after the foreign
    // cursor to show that the same number is reported again, and resource 4242 falls back to theme
    // 0. The image steps hold pixels by reference.
    const CursorStep steps[] = {
        {"theme", [] { VxSetThemeCursor(5); }, L"ThemeCursor:5"},
        {"resource", [] { VxSetResourceCursor(128); }, L"ResourceCursor:128"},
        {"missing resource", [] { VxSetResourceCursor(4242); }, L"ThemeCursor:0"},
        {"image", [&] { VxSetCursor(L"BrushCursor", pixels, 4, 4, 1, 1); }, L"BrushCursor"},
        {"someone else's", [] { ShowForeignCursor(); }, L""},
        {"theme after", [] { VxSetThemeCursor(5); }, L"ThemeCursor:5"},
        {"image again", [&] { VxSetCursor(L"Eraser", pixels, 4, 4, 0, 0); }, L"Eraser"},
        {"theme over image", [] { VxSetThemeCursor(0); }, L"ThemeCursor:0"},
    };
    for (const CursorStep& step : steps) {
        step.act();
        EXPECT_EQ(VxGetCurCursorID(), step.id) << step.name;
    }
    // Qt keeps override cursors on an application-wide stack; popping until none is left stops
    // this test's cursor from reaching later ones.
    VxSetThemeCursor(0);
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

TEST_F(PanelTest, ThemeCursorsShowTheShapeTheirNumberNames)
{
    const struct
    {
        int32_t number;
        Qt::CursorShape shape;
    } cases[] = {
        {0, Qt::ArrowCursor},          {4, Qt::IBeamCursor},      {5, Qt::CrossCursor},
        {7, Qt::WaitCursor},           {8, Qt::ClosedHandCursor}, {9, Qt::OpenHandCursor},
        {10, Qt::PointingHandCursor},  {15, Qt::SizeHorCursor},   {16, Qt::SizeHorCursor},
        {18, Qt::ForbiddenCursor},     {19, Qt::SizeVerCursor},   {20, Qt::SizeVerCursor},
    };
    for (const auto& c : cases) {
        VxSetThemeCursor(c.number);
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), c.shape) << c.number;
    }

    // Busy over the hand; the hand again afterwards, also after nested busy spells.
    VxSetThemeCursor(9);
    {
        // Each VxBusyCursor lasts for its scope. When inner ends, busy still holds the wait shape;
        // theme 9 returns when the outer one goes.
        VxBusyCursor busy;
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        {
            VxBusyCursor inner;
            EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::OpenHandCursor);
    EXPECT_EQ(VxGetCurCursorID(), L"ThemeCursor:9");

    // With every cursor taken off meanwhile, the next one still shows.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    // The pops above bypass the Vx functions, so whatever they remember of the last cursor must
    // not keep this one from being shown.
    VxSetThemeCursor(8);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

TEST_F(PanelTest, OnlyHttpsAddressesReachTheOpener)
{
    std::vector<std::string> opened;
    // Replaces the opener with one that records the address and reports success. It refers to the
    // local vector, so the reset at the end has to happen before that vector goes away.
    SetURLOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    struct
    {
        const wchar_t* url;
        // Null means that OpenURL must return false and the opener must not be called.
        const char* opened;
    } cases[] = {
        {L"https://example.org/a b c", "https://example.org/a%20b%20c"},
        {L"http://example.org/", nullptr},
        {L"file:///etc/passwd", nullptr},
        {L"https://", nullptr},
        {L"https://example.org/\n--help", nullptr},
        {L"javascript:alert(1)", nullptr},
        {L" https://example.org", nullptr},
    };
    for (const auto& c : cases) {
        opened.clear();
        bool result = OpenURL(c.url);
        EXPECT_EQ(result, c.opened != nullptr);
        if (c.opened) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0], c.opened);
        } else {
            EXPECT_TRUE(opened.empty());
        }
    }
    SetURLOpener(nullptr);
}

TEST_F(PanelTest, CommandEventsCarryAMenuCommand)
{
    VxEvents::EventRef event = CreateCommandEvent(VxEvents::FourCharCode("RzCd"));
    VxEvents::HICommand command;
    ASSERT_TRUE(
        event->GetParameter(VxEvents::kParamDirectObject, VxEvents::kTypeHICommand, command));
    EXPECT_EQ(command.attributes, 1u);
    EXPECT_EQ(command.commandID, VxEvents::FourCharCode("RzCd"));
    EXPECT_EQ(command.menu, nullptr);
    EXPECT_EQ(command.menuItemIndex, 0);
}

} // namespace

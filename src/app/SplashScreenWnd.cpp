#include "app/SplashScreenWnd.h"

#include "foundation/VxCharConverter.h"
#include "platform/events/VxMainLoopTimer.h"
#include "platform/widgets/VxPaneWidget.h"
#include "platform/widgets/VxWindows.h"

#include <cmath>

using namespace VxEvents;

#ifndef VX_APP_VERSION
#define VX_APP_VERSION ""
#endif

SplashScreenWnd::SplashScreenWnd() : DialogWindow(L"")
{
    m_windowClass = VxWidgets::kAlertWindowClass;
    m_windowAttributes = 0;
    m_bounds = VxQDRect{0, 0, int16_t(kHeight), int16_t(kWidth)};
}

std::string SplashScreenWnd::ProgramVersion()
{
    return VX_APP_VERSION;
}

tstring SplashScreenWnd::VersionText(const std::string& version)
{
    if (version.empty())
        return L"Unknown Version";
    return L"Version " + VxCharConverter::StringToTString(version);
}

std::vector<uint8_t> SplashScreenWnd::MakePicture()
{
    // Depth bands behind a lens sheet: the ribs of the lenses shade each band a little.
    std::vector<uint8_t> pixels(size_t(kWidth) * kPictureHeight * 4);
    for (int32_t y = 0; y < kPictureHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            double band = std::floor((y + 0.35 * x) / 48.0);
            double rib = 0.85 + 0.15 * std::cos((x % 8) / 8.0 * 2 * M_PI);
            double t = std::fmod(band * 0.23, 1.0);
            uint8_t* p = &pixels[(size_t(y) * kWidth + x) * 4];
            p[0] = uint8_t(std::lround((40 + 150 * t) * rib));
            p[1] = uint8_t(std::lround((70 + 110 * (1 - t)) * rib));
            p[2] = uint8_t(std::lround((150 + 90 * t) * rib));
            p[3] = 255;
        }
    }
    return pixels;
}

void SplashScreenWnd::Create()
{
    DialogWindow::Create();
    VxWidgets::ControlRef picture =
        VxWidgets::CreateUserPaneControl(m_window, VxWidgets::Rect{0, 0, kWidth, kPictureHeight});
    if (!picture)
        return;
    // The pane takes its frame lowest row first, as a graphics read-back gives it.
    std::vector<uint8_t> top = MakePicture();
    std::vector<uint8_t> bottomUp(top.size());
    const size_t row = size_t(kWidth) * 4;
    for (int32_t y = 0; y < kPictureHeight; ++y)
        std::copy_n(&top[size_t(y) * row], row, &bottomUp[size_t(kPictureHeight - 1 - y) * row]);
    VxWidgets::SetPaneFrame(picture, kWidth, kPictureHeight, bottomUp.data(), int32_t(row));
}

void SplashScreenWnd::Show()
{
    for (VxWidgets::ControlRef text : m_texts)
        VxWidgets::DisposeControl(text);
    m_texts.clear();
    SetControlSize(VxWidgets::ControlSize::Small);
    struct Line
    {
        VxRect<long> bounds;
        tstring text;
    };
    const Line lines[] = {
        {VxRect<long>(20, 248, 492, 261), VersionText(ProgramVersion())},
        {VxRect<long>(20, 353, 153, 366), L"Made by a small team"},
        {VxRect<long>(161, 353, 406, 366), L"for pictures that move behind lenses"},
    };
    for (const Line& line : lines) {
        VxWidgets::ControlRef control = nullptr;
        if (CreateWinStaticTextControl(line.bounds, line.text, 0, &control))
            m_texts.push_back(control);
    }
    SetControlSize(VxWidgets::ControlSize::Normal);
    MacWindow::Show();
}

OSStatus SplashScreenWnd::HandleMouseEvents(CallRef, const EventRef& event)
{
    if (m_dismissOnInput && event->GetKind() == VxWidgets::kEventMouseDown) {
        Hide();
        QuitWindowModalLoop();
    }
    // The splash swallows every click: nothing behind it reacts.
    return kNoErr;
}

OSStatus SplashScreenWnd::HandleKeyboardEvents(CallRef, const EventRef& event)
{
    if (m_dismissOnInput && event->GetKind() == VxWidgets::kEventRawKeyDown) {
        Hide();
        QuitWindowModalLoop();
    }
    return kNoErr;
}

void SplashScreenWnd::RunSplash(double seconds)
{
    Show();
    if (seconds >= 0) {
        // A local loop, so the window paints while the time runs; input is not acted on.
        m_dismissOnInput = false;
        MainLoopTimer timer([this] { QuitWindowModalLoop(); });
        if (timer.Install(std::round(seconds), 0))
            RunWindowModalLoop();
        Hide();
        return;
    }
    m_dismissOnInput = true;
    Activate();
    // The first click or key goes, wherever it happens, and nothing else acts on it: not the
    // window under the pointer, nor the one that had the keyboard.
    VxWidgets::SetWindowTakesAllInput(m_window, true);
    RunWindowModalLoop();
    VxWidgets::SetWindowTakesAllInput(m_window, false);
    m_dismissOnInput = false;
    Hide();
}

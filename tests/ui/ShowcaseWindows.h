/*
 * Builds sample windows filled with controls, without any resource description. Each class sets
 * its bounds in the constructor and adds its controls in Create, after the base class has done its
 * part. BuildWindowsInCode makes one of each, calls Create on it and returns plain pointers for
 * the caller to look at, not to delete.
 */
#pragma once

// Windows built in code with the framework's factories, of each kind: a document window with
// the common controls and a layout list, and two tool windows with Window-menu keys. They serve
// the text-fit check and the screenshots taken under Xvfb.

#include "platform/widgets/VxInput.h"
#include "ui/Application.h"
#include "ui/UIWindow.h"
#include "ui/WindowManager.h"

#include <vector>

namespace vxtest {

class ShowcaseDocWindow : public DocWindow
{
public:
    // VxQDRect takes top, left, bottom, right, so the window is 700 wide and 460 high. The layout
    // list below relies on that size.
    ShowcaseDocWindow() : DocWindow(L"") { m_bounds = VxQDRect{80, 60, 540, 760}; }

    void Create() override
    {
        DocWindow::Create();
        VxWidgets::ControlRef c = nullptr;
        CreateGroupBoxControl(VxRect<long>(20, 15, 330, 150), L"Layer", true, &c);
        CreateWinCheckBoxControl(VxRect<long>(35, 40, 200, 58), L"Show guides", &c);
        CreateWinStaticTextControl(VxRect<long>(35, 72, 95, 88), L"Width:", 10, &c);
        CreateWinEditTextControl(VxRect<long>(100, 68, 170, 90), L"12.5", false, 11, &c);
        CreateWinPopupButtonControl(VxRect<long>(180, 68, 310, 90), &c);
        // The popup factory takes no ID, unlike the text ones, so it is set here, before the next
        // call reuses c. The push buttons below are handled the same way.
        SetControlID(c, kVxControlSignature, 12);
        CreateWinStaticTextControl(VxRect<long>(35, 108, 310, 124), L"Depth layers: 4", 13, &c);
        CreateWinPushButtonControl(VxRect<long>(520, 410, 600, 430), L"Cancel", &c);
        SetControlID(c, kVxControlSignature, 1);
        CreateWinPushButtonControl(VxRect<long>(610, 410, 690, 430), L"OK", &c);
        SetControlID(c, kVxControlSignature, 2);
        // The size is a setting of the window that holds for the controls created after it, so it
        // is put back to Normal once the small text is made.
        SetControlSize(VxWidgets::ControlSize::Small);
        CreateWinStaticTextControl(VxRect<long>(20, 435, 300, 450),
                                   L"Small text: 1024 x 768 pixels", 14, &c);
        SetControlSize(VxWidgets::ControlSize::Normal);
    }
    const SWinControlInfo* GetWindowControlList(int32_t& count) override
    {
        // The rows repeat the distances that the rectangles in Create leave in a 700 by 460
        // window. Cancel ends at (600, 430), 100 from the right and 30 from the bottom; OK ends at
        // (690, 430), leaving 10 and 30; the small text starts at 20 and leaves 400 and 10. Move a
        // control and its row has to follow. The list is static because the caller gets a pointer
        // to it.
        static const SWinControlInfo s_list[] = {
            {1, 0, 2, 0, 2, 100, 0, 30, 0},
            {2, 0, 2, 0, 2, 10, 0, 30, 0},
            {14, 20, 0, 0, 2, 400, 0, 10, 0},
        };
        count = 3;
        return s_list;
    }
    tstring GetWindowTitle() override { return L"Untitled 1"; }
};

class PlayerControlsWindow : public ToolWindow
{
public:
    PlayerControlsWindow() : ToolWindow(L"")
    {
        m_title = L"Player Controls";
        m_bounds = VxQDRect{0, 0, 56, 214};
    }
    void Create() override
    {
        ToolWindow::Create();
        using VxEvents::FourCharCode;
        // Icon codes and help texts are matched by index, so both arrays and the loop's limit of 6
        // have to change together.
        const uint32_t ids[] = {FourCharCode("Rwnd"), FourCharCode("Play"), FourCharCode("Paus"),
                                FourCharCode("Stop"), FourCharCode("FFwd"), FourCharCode("Loop")};
        const wchar_t* help[] = {L"Rewind", L"Play", L"Pause", L"Stop", L"Fast forward", L"Loop"};
        for (int i = 0; i < 6; ++i) {
            uint32_t id = ids[i];
            // The icon is registered before the button that uses it. Without an Application this
            // step is skipped and the button is still created.
            if (Application* app = Application::GetInstance())
                app->AddAndRegisterIcon(id);
            VxWidgets::ControlRef c = nullptr;
            // Buttons are 32 wide with a gap of 2. The sixth starts at 8 + 5 x 34 = 178 and ends
            // at 210, inside the width of 214.
            long left = 8 + i * 34;
            // Loop is the one button made as a toggle; the other five are push buttons.
            if (i == 5)
                CreateToggleBevelButtonControl(VxRect<long>(left, 12, left + 32, 44), help[i], id,
                                               20 + i, id, &c);
            else
                CreateWinPushButtonBevelButtonControl(VxRect<long>(left, 12, left + 32, 44),
                                                      help[i], id, 20 + i, id, &c);
        }
    }
    bool CanBeVisible() override
    {
        WindowManager* manager = WindowManager::GetInstance();
        return manager && manager->GetActiveDocWindow();
    }
    void UpdateToolWindowDisplay() override {}
    // VxRect takes left, top, right, bottom: again 214 by 56, the size set in the constructor.
    VxRect<int> GetDefaultBounds() override { return VxRect<int>(0, 365, 214, 421); }
    uint16_t GetVirtualKey() override { return 0x76; }
};

class ImageInfoWindow : public ToolWindow
{
public:
    ImageInfoWindow() : ToolWindow(L"")
    {
        m_title = L"Lenticular Image Info";
        // Added to the attributes already there, and before Create makes the window.
        m_windowAttributes |= VxWidgets::kWindowResizableAttribute;
        m_bounds = VxQDRect{45, 783, 256, 1023};
    }
    void Create() override
    {
        ToolWindow::Create();
        const wchar_t* rows[][2] = {{L"Lenses per inch:", L"60.00"},
                                    {L"Views:", L"12"},
                                    {L"Print size:", L"8.00 x 10.00 in"},
                                    {L"Resolution:", L"720 dpi"}};
        for (int i = 0; i < 4; ++i) {
            VxWidgets::ControlRef c = nullptr;
            long top = 15 + i * 24;
            // Labels get the IDs 30 to 33 and values 40 to 43, so the two texts of a row are 10
            // apart.
            CreateWinStaticTextControl(VxRect<long>(12, top, 118, top + 16), rows[i][0], 30 + i,
                                       &c);
            CreateWinStaticTextControl(VxRect<long>(122, top, 232, top + 16), rows[i][1], 40 + i,
                                       &c);
        }
    }
    bool CanBeVisible() override { return true; }
    void UpdateToolWindowDisplay() override {}
    VxRect<int> GetDefaultBounds() override
    {
        // Sits at the right edge of the available area and keeps the constructor's 240 by 211. An
        // area 1600 wide that starts 25 down gives left 1360, top 268, right 1600 and bottom 479.
        VxWidgets::Rect a = VxWidgets::GetMainScreenFacts().available;
        int w = a.right - a.left;
        return VxRect<int>(w - 240, a.top + 243, w, a.top + 454);
    }
    uint16_t GetVirtualKey() override { return 0x62; }
};

// Every window of the program built in code, made and created; the window manager owns them.
// Later windows join this list so the text-fit check covers them.
inline std::vector<MacWindow*> BuildWindowsInCode()
{
    std::vector<MacWindow*> windows;
    // Create is virtual and is called here on the finished object, since a call from a base
    // constructor would not reach the override.
    auto add = [&](MacWindow* w) {
        w->Create();
        windows.push_back(w);
    };
    add(new ShowcaseDocWindow);
    add(new PlayerControlsWindow);
    add(new ImageInfoWindow);
    return windows;
}

} // namespace vxtest

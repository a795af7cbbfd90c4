#pragma once
// The picture with the program's version: for a few seconds at start-up (input ignored), and
// as the About window until the first click or key.

#include "ui/UIWindow.h"

#include <cstdint>
#include <string>
#include <vector>

class SplashScreenWnd : public DialogWindow
{
public:
    static constexpr int32_t kWidth = 512;
    static constexpr int32_t kHeight = 386;
    static constexpr int32_t kPictureHeight = 240;

    SplashScreenWnd();

    void Create() override;
    void Show() override;
    VxEvents::OSStatus HandleMouseEvents(VxEvents::CallRef callRef,
                                         const VxEvents::EventRef& event) override;
    VxEvents::OSStatus HandleKeyboardEvents(VxEvents::CallRef callRef,
                                            const VxEvents::EventRef& event) override;

    // seconds >= 0: shown for that many whole seconds (rounded) while the loop paints and
    // input is ignored; negative: shown until the first click or key.
    void RunSplash(double seconds);

    // The version line: the program's version, or "Unknown Version" when it has none.
    static tstring VersionText(const std::string& version);
    // The version the build stamped into the program.
    static std::string ProgramVersion();

    // The picture, RGBA, top row first, kWidth x kPictureHeight.
    static std::vector<uint8_t> MakePicture();

private:
    bool m_dismissOnInput = false;
    std::vector<VxWidgets::ControlRef> m_texts;
};

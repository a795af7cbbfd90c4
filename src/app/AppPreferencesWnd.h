#pragma once
// The modal dialog of the user settings: auto-save, default unit, the display colours, the
// layer boundary thickness, the selected layer's opacity and whether the external editor
// choice is asked again.

#include "foundation/VxRGBColor.h"
#include "ui/UIWindow.h"

#include <array>

class AppPreferencesWnd : public DialogWindow
{
public:
    static constexpr int kColorCount = 12;
    static constexpr int32_t kFirstSwatchID = 300;

    struct ColorEntry
    {
        int32_t id;
        const wchar_t* label; // null: the checker swatches, which share one label
        const wchar_t* key;
        VxRGBColor defaultColor;
        VxRect<long> labelRect; // for the checker swatches, the swatch itself
    };
    static const std::array<ColorEntry, kColorCount>& Colors();

    static const VxRGBColor ms_backgroundDefaultColor, ms_gridsDefaultColor, ms_shadowsDefaultColor,
        ms_boundsDefaultColor, ms_selectedLayerDefaultColor, ms_sketchCoarseDefaultColor,
        ms_sketchFineDefaultColor, ms_layerBoundaryDefaultColor, ms_segmentDefaultColor,
        ms_selectedSegmentDefaultColor, ms_checkedBGDefaultColor1, ms_checkedBGDefaultColor2;

    AppPreferencesWnd();

    void Create() override;
    VxEvents::OSStatus HandleMouseEvents(VxEvents::CallRef callRef,
                                         const VxEvents::EventRef& event) override;
    const int32_t* GetControlListToObserve(int32_t& count) override;
    void OnControlChanged(VxWidgets::ControlRef control) override;

    void Data2WindowControls();
    void WindowControls2Data();
    VxEvents::OSStatus OkCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus CancelCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus Reset2FSCmdCB(VxEvents::HICommand command);

    // Where swatch i (0 to 11) lies in the window.
    static VxRect<long> SwatchRect(int index);
    const VxRGBColor& GetEditedColor(int index) const { return m_colors[size_t(index)]; }
    // Opens the picker for a click at the window point; true when a swatch took the click.
    bool HandleColorPaneClick(const VxWidgets::Point& local);

private:
    void AddColorControl(const VxRect<long>& labelRect, const tstring& label, int index);
    void DrawColorPane(int index);
    VxWidgets::ControlRef Control(int32_t id) { return GetWinControlByID(id); }

    std::array<VxRGBColor, kColorCount> m_colors;
    std::array<VxWidgets::ControlRef, kColorCount> m_swatches{};
};

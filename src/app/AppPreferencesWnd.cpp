/*
 * Runs the modal settings dialog: it builds the controls at fixed positions, fills them from the
 * Preferences store and writes them back on OK. Colors() is the table that ties a colour's place
 * in m_colors and m_swatches to its control ID, caption, preference key and default. Create has to
 * run before data can move, because Data2WindowControls and WindowControls2Data find their
 * controls by ID. Picked colours stay in m_colors until OK stores them, while Reset clears and
 * saves the store at once. Both OK and Reset tell the observers of Preferences.
 */
#include "app/AppPreferencesWnd.h"

#include "app/TesselApplication.h"

#include "foundation/FileList.h"
#include "foundation/Observer.h"
#include "foundation/VxLocale.h"
#include "foundation/VxMessageIds.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "serialization/Preferences.h"
#include "ui/ControlUtils.h"
#include "ui/TextValidation.h"
#include "ui/UIServicesMac.h"
#include "platform/widgets/VxPaneWidget.h"
#include "platform/widgets/VxScrollBars.h"

#include <cmath>

using namespace VxEvents;

namespace {

// Codes the three push buttons send. Create registers a handler for each, so a button is reached
// by its command and needs no control ID.
constexpr uint32_t kCmdOk = FourCharCode("ok  ");
constexpr uint32_t kCmdCancel = FourCharCode("not!");
constexpr uint32_t kCmdReset = FourCharCode("r2FS");

// IDs by which Control() finds the controls again. The swatches take 300 to 311 from Colors(), so
// a new ID has to stay clear of that range.
constexpr int32_t kAutoSaveBox = 201;
constexpr int32_t kMinutesField = 202;
constexpr int32_t kUnitsPopup = 251;
constexpr int32_t kThicknessSlider = 401;
constexpr int32_t kOpacitySlider = 402;
constexpr int32_t kExternalAppBox = 501;

// Keys of the stored settings. With a changed string the value saved under the old key is no
// longer found, and the dialog shows the default instead.
const wchar_t kPrefAutoSave[] = L"Pref_AutoSave";
const wchar_t kPrefAutoSaveTime[] = L"Pref_AutoSaveTime";
const wchar_t kPrefDefaultUnits[] = L"Pref_DefaultUnits";
const wchar_t kPrefThickness[] = L"Pref_LayerBoundaryThickness";
const wchar_t kPrefOpacity[] = L"Pref_SelectedLayerOpacity";
const wchar_t kPrefExternalApp[] = L"Pref_ExternalApp";

// Controls whose changes OnControlChanged wants to hear of. GetControlListToObserve returns the
// length as a plain number, which has to grow with this list.
const int32_t kObserved[] = {kAutoSaveBox};

VxWidgets::Rect ToRect(const VxRect<long>& r)
{
    return VxWidgets::Rect{int32_t(r.left), int32_t(r.top), int32_t(r.right), int32_t(r.bottom)};
}

} // namespace

// Channels are 16 bits wide. DrawColorPane shows the high byte, so 0xBFFF appears as 0xBF, which
// is 191 of 255.
const VxRGBColor AppPreferencesWnd::ms_backgroundDefaultColor{0xBFFF, 0xBFFF, 0xBFFF};
const VxRGBColor AppPreferencesWnd::ms_gridsDefaultColor{0xFFFF, 0xFFFF, 0xFFFF};
const VxRGBColor AppPreferencesWnd::ms_shadowsDefaultColor{0x7FFF, 0, 0};
const VxRGBColor AppPreferencesWnd::ms_boundsDefaultColor{0x7FFF, 0x7FFF, 0x7FFF};
const VxRGBColor AppPreferencesWnd::ms_selectedLayerDefaultColor{0, 0, 0xFFFF};
const VxRGBColor AppPreferencesWnd::ms_sketchCoarseDefaultColor{0, 0xFFFF, 0xFFFF};
const VxRGBColor AppPreferencesWnd::ms_sketchFineDefaultColor{0xFFFF, 0xFFFF, 0};
const VxRGBColor AppPreferencesWnd::ms_layerBoundaryDefaultColor{0xFFFF, 0xFFFF, 0xFFFF};
const VxRGBColor AppPreferencesWnd::ms_segmentDefaultColor{0x4CCC, 0x7FFF, 0xB332};
const VxRGBColor AppPreferencesWnd::ms_selectedSegmentDefaultColor{0x7FFF, 0xB332, 0xE665};
const VxRGBColor AppPreferencesWnd::ms_checkedBGDefaultColor1{0xFFFF, 0xFFFF, 0xFFFF};
const VxRGBColor AppPreferencesWnd::ms_checkedBGDefaultColor2{0xCCCC, 0xCCCC, 0xCCCC};

// An entry's position is also its index in m_colors and m_swatches, so the order matters: the two
// checker colours must stay at 10 and 11, which Create and WindowControls2Data use as literal
// numbers. The labels of a column share their right edge, 176 or 381, which makes the swatches
// beside them line up.
const std::array<AppPreferencesWnd::ColorEntry, AppPreferencesWnd::kColorCount>&
AppPreferencesWnd::Colors()
{
    static const std::array<ColorEntry, kColorCount> s_colors = {{
        {300, L"3D Background", L"Pref_BackgroundColor", ms_backgroundDefaultColor,
         VxRect<long>(77, 20, 176, 36)},
        {301, L"Grid", L"Pref_GridsColor", ms_gridsDefaultColor, VxRect<long>(146, 44, 176, 60)},
        {302, L"Shadow", L"Pref_ShadowsColor", ms_shadowsDefaultColor,
         VxRect<long>(125, 68, 176, 84)},
        {303, L"Document Border", L"Pref_BoundsColor", ms_boundsDefaultColor,
         VxRect<long>(63, 92, 176, 108)},
        {304, L"Selected Sub-layer", L"Pref_SelectedLayerColor", ms_selectedLayerDefaultColor,
         VxRect<long>(261, 20, 381, 36)},
        {305, L"Intelligent Brush", L"Pref_SketchCoarseColor", ms_sketchCoarseDefaultColor,
         VxRect<long>(275, 44, 381, 60)},
        {306, L"Fine Brush", L"Pref_SketchFineColor", ms_sketchFineDefaultColor,
         VxRect<long>(313, 68, 381, 84)},
        {307, L"Sub-layer Boundary", L"Pref_LayerBoundaryColor", ms_layerBoundaryDefaultColor,
         VxRect<long>(254, 92, 381, 108)},
        {308, L"Segment", L"Pref_SegmentColor", ms_segmentDefaultColor,
         VxRect<long>(322, 116, 381, 132)},
        {309, L"Selected Segment", L"Pref_SelectedSegmentColor", ms_selectedSegmentDefaultColor,
         VxRect<long>(267, 140, 381, 156)},
        {310, nullptr, L"Pref_CheckedBGColor1", ms_checkedBGDefaultColor1,
         VxRect<long>(123, 140, 176, 156)},
        {311, nullptr, L"Pref_CheckedBGColor2", ms_checkedBGDefaultColor2,
         VxRect<long>(184, 140, 237, 156)},
    }};
    return s_colors;
}

// A labelled swatch is 53 wide and starts 8 to the right of its label. Grid has the label 146 to
// 176, so its swatch runs from 184 to 237, the same columns as the second checker swatch. The
// index is not checked and must lie in 0 to 11.
VxRect<long> AppPreferencesWnd::SwatchRect(int index)
{
    const ColorEntry& entry = Colors()[size_t(index)];
    if (!entry.label)
        return entry.labelRect;
    const VxRect<long>& l = entry.labelRect;
    return VxRect<long>(l.right + 8, l.top, l.right + 8 + 53, l.bottom);
}

AppPreferencesWnd::AppPreferencesWnd() : DialogWindow(L"")
{
    m_windowClass = VxWidgets::kMovableModalWindowClass;
    // The order is top, left, bottom, right: the window is 480 wide and 357 high.
    m_bounds = VxQDRect{0, 0, 357, 480};
    // Gives m_colors usable values before Data2WindowControls reads the stored ones.
    for (int i = 0; i < kColorCount; ++i)
        m_colors[size_t(i)] = Colors()[size_t(i)].defaultColor;
}

// Makes the caption and the clickable pane of one colour. An empty label skips the caption, as the
// checker swatches need. On failure the entry in m_swatches stays null, and DrawColorPane and
// HandleColorPaneClick then pass over that colour.
void AppPreferencesWnd::AddColorControl(const VxRect<long>& labelRect, const tstring& label,
                                        int index)
{
    VxWidgets::ControlRef text = nullptr;
    if (!label.empty() && !CreateWinStaticTextControl(labelRect, label + L":", 0, &text))
        return;
    VxWidgets::ControlRef swatch =
        VxWidgets::CreateUserPaneControl(m_window, ToRect(SwatchRect(index)));
    if (!swatch)
        return;
    VxWidgets::SetControlID(swatch, kVxControlSignature, Colors()[size_t(index)].id);
    m_swatches[size_t(index)] = swatch;
}

// Paints the swatch as a picture of its own: a black frame one pixel wide around the colour, fully
// opaque. Call it after a change to m_colors, since the pane does not read that array itself.
void AppPreferencesWnd::DrawColorPane(int index)
{
    VxWidgets::ControlRef swatch = m_swatches[size_t(index)];
    if (!swatch)
        return;
    VxRect<long> r = SwatchRect(index);
    const int32_t w = int32_t(r.right - r.left), h = int32_t(r.bottom - r.top);
    const VxRGBColor& c = m_colors[size_t(index)];
    // Four bytes per pixel without row padding. A swatch of 53 by 16 takes 3392 bytes, and its
    // rows are 212 bytes apart, the w * 4 passed below.
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = &pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
            const bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            p[0] = frame ? 0 : uint8_t(c.red >> 8);
            p[1] = frame ? 0 : uint8_t(c.green >> 8);
            p[2] = frame ? 0 : uint8_t(c.blue >> 8);
            p[3] = 255;
        }
    VxWidgets::SetPaneFrame(swatch, w, h, pixels.data(), w * 4);
}

// Builds the window from top to bottom, then registers the commands and loads the stored values
// last, when the controls exist. A failure to make one of the main controls ends the method at
// that point.
void AppPreferencesWnd::Create()
{
    DialogWindow::Create();
    SetWindowTitle(L"Ambrel Preferences");

    for (int i = 0; i < kColorCount; ++i) {
        // The two entries without a label are left out here and added below, next to the caption
        // they share.
        const ColorEntry& entry = Colors()[size_t(i)];
        if (entry.label)
            AddColorControl(entry.labelRect, entry.label, i);
    }
    VxWidgets::ControlRef control = nullptr;
    CreateWinStaticTextControl(VxRect<long>(28, 116, 176, 132), L"Checkered Background:", 0,
                               &control);
    // The rectangle may be empty because it would place just the caption; the swatch position
    // comes from the table.
    AddColorControl(VxRect<long>(), L"", 10);
    AddColorControl(VxRect<long>(), L"", 11);
    // Group boxes without a title and one unit thick serve as dividing lines, this one upright
    // between the colour columns, the next one level below them.
    CreateGroupBoxControl(VxRect<long>(245, 20, 246, 156), L"", true, &control);
    CreateGroupBoxControl(VxRect<long>(20, 164, 460, 165), L"", true, &control);

    using VxWidgets::ControlSpec;
    ControlSpec box;
    box.kind = VxWidgets::kControlCheckBox;
    box.bounds = ToRect(VxRect<long>(38, 175, 194, 193));
    box.title = L"Automatic Save Every";
    if (!MakeControl(box, kAutoSaveBox))
        return;
    if (!CreateWinEditTextControl(VxRect<long>(204, 176, 290, 192), L"", false, kMinutesField,
                                  &control))
        return;
    // Whole minutes from 1 upwards are accepted. OkCmdCB runs this test before anything is stored.
    NTextValidation::SetUintTesting(this, control, 1, NTextValidation::kNoUintMax);
    if (!CreateWinStaticTextControl(VxRect<long>(301, 175, 349, 191), L"Minutes", 0, &control) ||
        !CreateWinStaticTextControl(VxRect<long>(109, 205, 194, 221), L"Default Units:", 0,
                                    &control))
        return;
    ControlSpec popup;
    popup.kind = VxWidgets::kControlPopupButton;
    popup.bounds = ToRect(VxRect<long>(201, 203, 293, 223));
    VxWidgets::ControlRef units = MakeControl(popup, kUnitsPopup);
    if (!units)
        return;
    // One bit per unit the popup offers, at the position given by the unit's own value.
    SetUnitsControlMenu(units, (1u << kInches) | (1u << kCentimeters) | (1u << kMillimeters));
    SelectPopupItem(units, 1);

    struct Label
    {
        VxRect<long> r;
        const wchar_t* text;
    };
    const Label sliderLabels[] = {
        {VxRect<long>(28, 231, 194, 247), L"Layer Boundary Thickness:"},
        {VxRect<long>(202, 231, 212, 247), L"1"},
        {VxRect<long>(301, 231, 317, 247), L"10"},
        {VxRect<long>(322, 231, 358, 247), L"Pixels"},
        {VxRect<long>(50, 255, 194, 271), L"Selected Layer Opacity:"},
        {VxRect<long>(202, 255, 212, 271), L"0"},
        {VxRect<long>(301, 255, 329, 271), L"100"},
        {VxRect<long>(337, 255, 352, 271), L"%"},
    };
    for (const Label& label : sliderLabels)
        if (!CreateWinStaticTextControl(label.r, label.text, 0, &control))
            return;
    struct Slider
    {
        int32_t id;
        VxRect<long> r;
        int32_t minimum, maximum, initial;
    };
    // The limits match the numbers printed on both sides of the slider, and the start values match
    // the fallbacks in Data2WindowControls. A change to one of them has to be made in both places.
    for (const Slider& s : {Slider{kThicknessSlider, VxRect<long>(220, 231, 293, 247), 1, 10, 3},
                            Slider{kOpacitySlider, VxRect<long>(220, 255, 293, 271), 0, 100, 30}}) {
        VxWidgets::ScrollBarSpec spec;
        spec.bounds = ToRect(s.r);
        spec.minimum = s.minimum;
        spec.maximum = s.maximum;
        spec.value = s.initial;
        VxWidgets::ControlRef slider = VxWidgets::CreateScrollBarControl(m_window, spec);
        if (!slider)
            return;
        VxWidgets::SetControlID(slider, kVxControlSignature, s.id);
        // A click on an arrow moves the value by 1 and a click beside the thumb by 5. From 3, a
        // page down gives 8. Other parts yield a step of 0 and leave the value alone.
        VxWidgets::SetControlActionProc(slider, [](VxWidgets::ControlRef c, int32_t part) {
            int32_t step = part == VxWidgets::kControlUpButtonPart     ? -1
                           : part == VxWidgets::kControlDownButtonPart ? 1
                           : part == VxWidgets::kControlPageUpPart     ? -5
                           : part == VxWidgets::kControlPageDownPart   ? 5
                                                                       : 0;
            if (step)
                VxWidgets::SetScrollBarValue(c, VxWidgets::GetScrollBarValue(c) + step);
        });
    }
    // The spec of the first check box is used again, so bounds and title both have to be replaced.
    box.bounds = ToRect(VxRect<long>(38, 279, 274, 297));
    box.title = L"Show External Applications Dialog";
    if (!MakeControl(box, kExternalAppBox))
        return;

    // One spec serves the three buttons in turn. Bounds, title and command must be set anew before
    // each MakeControl, or a button would repeat the one before it.
    ControlSpec button;
    button.kind = VxWidgets::kControlPushButton;
    button.bounds = ToRect(VxRect<long>(20, 317, 204, 337));
    button.title = L"Reset to Factory Settings";
    button.commandID = kCmdReset;
    MakeControl(button, 0);
    button.bounds = ToRect(VxRect<long>(308, 317, 378, 337));
    button.title = msgAndParams2tstring(MSG_CANCEL, nullptr);
    button.commandID = kCmdCancel;
    MakeControl(button, 0);
    button.bounds = ToRect(VxRect<long>(390, 317, 460, 337));
    button.title = msgAndParams2tstring(MSG_OK, nullptr);
    button.commandID = kCmdOk;
    // Return presses OK.
    if (VxWidgets::ControlRef ok = MakeControl(button, 0))
        VxWidgets::SetWindowDefaultButton(m_window, ok);

    // Has to follow the creation of the controls, since the observed list names them by ID.
    InstallControlsToObserve();
    RegisterCommand(
        kCmdReset,
        new ProcessCommandMethodFunctor<AppPreferencesWnd>(this, &AppPreferencesWnd::Reset2FSCmdCB),
        nullptr);
    RegisterCommand(
        kCmdOk,
        new ProcessCommandMethodFunctor<AppPreferencesWnd>(this, &AppPreferencesWnd::OkCmdCB),
        nullptr);
    RegisterCommand(
        kCmdCancel,
        new ProcessCommandMethodFunctor<AppPreferencesWnd>(this, &AppPreferencesWnd::CancelCmdCB),
        nullptr);
    // Replaces the start values given above by the stored settings and paints the swatches for the
    // first time.
    Data2WindowControls();
}

const int32_t* AppPreferencesWnd::GetControlListToObserve(int32_t& count)
{
    count = 1;
    return kObserved;
}

// The minutes field can be used just while automatic saving is switched on.
void AppPreferencesWnd::OnControlChanged(VxWidgets::ControlRef control)
{
    if (control == Control(kAutoSaveBox))
        EnableWinControl(kMinutesField, VxWidgets::GetControlValue(control) != 0, false);
}

// Loads the dialog from the store, with a fallback for a key that is absent. Reset2FSCmdCB relies
// on this: after the store is emptied, the same call shows 5 minutes, unit 1, thickness 3 and
// opacity 30. Controls that were not made are skipped.
void AppPreferencesWnd::Data2WindowControls()
{
    Preferences& p = Preferences::GetInstance();
    if (auto* c = Control(kAutoSaveBox))
        VxWidgets::SetControlValue(c, p.GetFeatureValueT<bool>(kPrefAutoSave, true) ? 1 : 0);
    if (auto* c = Control(kMinutesField))
        VxWidgets::SetControlTitle(
            c, VxLocale::GetInstance().FormatNumber(
                   p.GetFeatureValueT<double>(kPrefAutoSaveTime, 5.0), 2, true));
    if (auto* c = Control(kUnitsPopup))
        SelectPopupItem(c, int32_t(p.GetFeatureValueT<double>(kPrefDefaultUnits, 1.0)));
    for (int i = 0; i < kColorCount; ++i) {
        const ColorEntry& entry = Colors()[size_t(i)];
        // Overwrites the edited colour, so a pick that was not confirmed with OK is lost here.
        m_colors[size_t(i)] = p.GetColor(entry.key, entry.defaultColor);
        DrawColorPane(i);
    }
    if (auto* c = Control(kThicknessSlider))
        VxWidgets::SetScrollBarValue(c, int32_t(p.GetFeatureValueT<double>(kPrefThickness, 3.0)));
    if (auto* c = Control(kOpacitySlider))
        VxWidgets::SetScrollBarValue(c, int32_t(p.GetFeatureValueT<double>(kPrefOpacity, 30.0)));
    if (auto* c = Control(kExternalAppBox)) {
        // Zero means no editor has been chosen, so the question comes up anyway: the box is ticked
        // and locked. With another value the box can be ticked, and OK then sets the choice back
        // to 0.
        int32_t editor = p.GetFeatureValueT<int32_t>(kPrefExternalApp, 0);
        VxWidgets::SetControlValue(c, editor == 0 ? 1 : 0);
        if (editor == 0)
            VxWidgets::DisableControl(c);
        else
            VxWidgets::EnableControl(c);
    }
}

// Writes the controls to the store without telling the observers; OkCmdCB does that afterwards. A
// missing control leaves its stored value as it was.
void AppPreferencesWnd::WindowControls2Data()
{
    Preferences& p = Preferences::GetInstance();
    if (auto* c = Control(kAutoSaveBox))
        p.SetFeatureValueT<bool>(kPrefAutoSave, VxWidgets::GetControlValue(c) != 0);
    // The field shows two decimals; its whole minutes count (OK has checked them).
    unsigned long minutes = 0;
    if (auto* c = Control(kMinutesField)) {
        GetIntTextControlData(c, &minutes);
        // Minutes starts at 0, so a field that yields no number keeps the interval stored before.
        if (minutes >= 1)
            p.SetFeatureValueT<double>(kPrefAutoSaveTime, double(minutes));
    }
    // The popup's item number is itself the stored unit, which Data2WindowControls selects again.
    if (auto* c = Control(kUnitsPopup))
        p.SetFeatureValueT<double>(kPrefDefaultUnits, double(VxWidgets::GetControlValue(c)));
    for (int i = 0; i < kColorCount; ++i)
        p.SetColor(Colors()[size_t(i)].key, m_colors[size_t(i)]);
    try {
        VxSharedOpenGLContext::GetInstance()->UpdateBGTextureColors(m_colors[10], m_colors[11]);
    } catch (VxException&) {
        // Without a graphics context there is no checker texture to recolour; the colours are
        // stored and the texture takes them when it is first made.
    }
    if (auto* c = Control(kThicknessSlider))
        p.SetFeatureValueT<double>(kPrefThickness, double(VxWidgets::GetScrollBarValue(c)));
    if (auto* c = Control(kOpacitySlider))
        p.SetFeatureValueT<double>(kPrefOpacity, double(VxWidgets::GetScrollBarValue(c)));
    // An unticked box writes nothing, which keeps the editor chosen earlier.
    if (auto* c = Control(kExternalAppBox); c && VxWidgets::GetControlValue(c) != 0)
        p.SetFeatureValueT<int32_t>(kPrefExternalApp, 0);
}

// A minutes value that fails its test gets a message and leaves the dialog open with nothing
// stored. Otherwise the values are written before the observers hear of it, because they may read
// the store as soon as they are told.
OSStatus AppPreferencesWnd::OkCmdCB(HICommand)
{
    if (!NTextValidation::ValidateControl(Control(kMinutesField), NTextValidation::kMessage, this))
        return kNoErr;
    WindowControls2Data();
    QuitWindowModalLoop();
    Hide();
    UpdateHint hint(this, nullptr, nullptr, UpdateHint::kPreferencesSubType, UpdateHint::kChanged);
    Preferences::GetInstance().UpdateAllObservers(&hint);
    return kNoErr;
}

// Stores nothing. It does not take back a reset made earlier in the same session of the dialog,
// since that was saved at once.
OSStatus AppPreferencesWnd::CancelCmdCB(HICommand)
{
    QuitWindowModalLoop();
    Hide();
    return kNoErr;
}

// Takes effect at once, without waiting for OK, and leaves the dialog open. The features are
// emptied as a whole, not key by key, so this reaches beyond the settings shown here.
OSStatus AppPreferencesWnd::Reset2FSCmdCB(HICommand)
{
    Preferences& p = Preferences::GetInstance();
    p.m_features.RemoveAllFeatures();
    // A reset that did not reach the disk would come back at the next start: told as every
    // other write of the preferences is.
    if (auto* app = dynamic_cast<TesselApplication*>(Application::GetInstance()))
        app->SavePreferences();
    else
        p.Save();
    UpdateHint hint(this, nullptr, nullptr, UpdateHint::kPreferencesSubType, UpdateHint::kChanged);
    p.UpdateAllObservers(&hint);
    // With the store empty the getters return their defaults, and the controls and swatches
    // follow.
    Data2WindowControls();
    RefreshWindow(true, nullptr);
    return kNoErr;
}

bool AppPreferencesWnd::HandleColorPaneClick(const VxWidgets::Point& local)
{
    for (int i = 0; i < kColorCount; ++i) {
        if (!m_swatches[size_t(i)])
            continue;
        VxRect<long> r = SwatchRect(i);
        // Left and top edges belong to the swatch, right and bottom do not. For Grid, x from 184
        // to 236 hits and 237 misses.
        if (local.x < r.left || local.x >= r.right || local.y < r.top || local.y >= r.bottom)
            continue;
        VxRGBColor& colour = m_colors[size_t(i)];
        // The picker works on a copy, so the colour changes just when the picker reports success.
        uint16_t rgb[3] = {colour.red, colour.green, colour.blue};
        if (UIServicesMac::PickColorDlg(rgb)) {
            colour = VxRGBColor(rgb[0], rgb[1], rgb[2]);
            DrawColorPane(i);
            return true;
        }
    }
    return false;
}

// Swatches are plain panes, so their clicks are picked out here by position. A click that changed
// a colour ends here; other events go on to the base class.
OSStatus AppPreferencesWnd::HandleMouseEvents(CallRef callRef, const EventRef& event)
{
    if (event->GetKind() == VxWidgets::kEventMouseDown) {
        VxWidgets::Point global, local;
        uint32_t button = 0, clicks = 0;
        if (GetMouseEventData(event, &global, &local, &button, &clicks, false, false) &&
            HandleColorPaneClick(local))
            return kNoErr;
    }
    return MacWindow::HandleMouseEvents(callRef, event);
}

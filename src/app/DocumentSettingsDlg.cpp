/*
 * Runs the modal dialog that edits a document's canvas size, depth, number of views, lens and
 * viewing distance. CreateDialog has to succeed before SetDocument, which reads the document
 * through docsettings and fills the controls. While the user edits, OnEditTextChanged and
 * OnControlChanged keep width, height, preset and recommended depth in step; OK checks the fields
 * and applies them to the document. Lengths travel between the methods in inches, whatever unit a
 * field shows. Three members steer the updates: m_aspectRatio (0 when proportions are free),
 * m_depthEdited and m_settingRadios.
 */
#include "app/DocumentSettingsDlg.h"

#include "app/DocumentSettingsDlgModel.h"
#include "document/LenticularImage.h"
#include "foundation/CallbackFunctors.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "platform/widgets/VxPaneWidget.h"
#include "platform/widgets/VxPopups.h"
#include "serialization/Preferences.h"
#include "ui/ControlUtils.h"
#include "ui/TextValidation.h"

#include <cmath>

using namespace VxEvents;

namespace {

constexpr uint32_t kCmdOk = FourCharCode("ok  ");
constexpr uint32_t kCmdCancel = FourCharCode("not!");
// The smallest canvas side a user may type, in the field's unit.
constexpr double kSmallestSide = 0.001;
// One bit for each unit on offer, at the position given by the unit's value.
constexpr UnitsTypeBits kLengthUnits =
    (1u << kInches) | (1u << kCentimeters) | (1u << kMillimeters);
constexpr int kDigits = 2;
// Lengths and ratios up to this count as zero, which keeps them out of the divisions below.
constexpr double kTiny = 1e-10;

VxWidgets::Rect ToRect(const VxRect<long>& r)
{
    return VxWidgets::Rect{int32_t(r.left), int32_t(r.top), int32_t(r.right), int32_t(r.bottom)};
}

// Turns a rectangle given relative to a group box into window coordinates. In the canvas box at
// 20, 6 the rectangle 50, 30, 92, 46 becomes 70, 36, 112, 52.
VxRect<long> InGroup(const VxRect<long>& group, long left, long top, long right, long bottom)
{
    return VxRect<long>(group.left + left, group.top + top, group.left + right, group.top + bottom);
}

// The unit popups start at the user's default unit; a value below 1 (or none) is inches.
int32_t DefaultUnit()
{
    const double stored =
        Preferences::GetInstance().GetFeatureValueT<double>(L"Pref_DefaultUnits", double(kInches));
    // Limited to 4 before the cast, since converting a double too large for the integer is
    // undefined. A stored 2.7 becomes 2; a NaN or an infinite value becomes 0, and the range check
    // below then gives inches.
    const int32_t unit = std::isfinite(stored) && stored >= 1 ? int32_t(std::min(stored, 4.0)) : 0;
    return unit >= int32_t(kInches) && unit <= int32_t(kMillimeters) ? unit : int32_t(kInches);
}

int32_t StandardItem(double width, double height)
{
    return docsettings::StandardItem(width, height);
}

// Controls whose changes reach OnControlChanged. A control handled there but absent from this list
// would not be reported.
const int32_t kObserved[] = {
    LenticularImageSettingsWnd::kPresetPopup,   LenticularImageSettingsWnd::kLensPopup,
    LenticularImageSettingsWnd::kConstrainBox,  LenticularImageSettingsWnd::kResizeBox,
    LenticularImageSettingsWnd::kPortraitRadio, LenticularImageSettingsWnd::kLandscapeRadio};

} // namespace

// Rebuilds the popup: certified lenses first, then a separator and the custom ones. Each lens item
// carries the lens pointer as its reference value, so the lens objects have to live as long as the
// popup is read. With two certified lenses and one custom lens, the items are 1 and 2, the
// separator 3 and the custom lens 4.
void SetLensPopupMenu(VxWidgets::ControlRef popup, LensType* current)
{
    if (!popup)
        return;
    ClearMenu(popup);
    int32_t items = 0;
    int32_t lenses = 0;
    int32_t selected = 0;
    bool separated = false;
    // Insertion takes the number of the item to insert after, while the reference value takes the
    // new item's own number, counted from 1. That is why the counter goes up between the two
    // calls.
    auto add = [&](LensType* lens) {
        VxWidgets::InsertPopupItem(popup, lens->GetName(), items);
        ++items;
        ++lenses;
        VxWidgets::SetPopupItemRefCon(popup, items, reinterpret_cast<uintptr_t>(lens));
        // Compared by name, as the current lens may be a copy and have another address than the
        // one in the table.
        if (current && lens->GetName() == current->GetName())
            selected = items;
    };
    // The separator counts as an item but not as a lens. Its reference value of 0 makes
    // GetLensPopupMenuSelection report that no lens was found.
    auto separator = [&] {
        VxWidgets::InsertPopupItem(popup, L"-", items);
        ++items;
        VxWidgets::SetPopupItemSeparator(popup, items);
        VxWidgets::SetPopupItemRefCon(popup, items, 0);
        separated = true;
    };
    LensTypeManager* manager = LensTypeManager::GetInstance();
    for (const auto& [name, lens] : *manager->GetCertifiedLens())
        add(lens);
    if (!manager->GetCustomLens()->empty()) {
        separator();
        for (const auto& [name, lens] : *manager->GetCustomLens())
            add(lens);
    }
    if (current && selected == 0) {
        // A lens in neither table (a document from another machine) still shows, and stays.
        if (!separated)
            separator();
        // Here the popup keeps the caller's own pointer, so the caller must not free the lens
        // while the popup can still be read.
        add(current);
        selected = items;
    }
    // With fewer than two lenses there is nothing to choose.
    if (lenses < 2)
        VxWidgets::DisableControl(popup);
    else
        VxWidgets::EnableControl(popup);
    ClearPopupSelection(popup);
    if (selected)
        SelectPopupItem(popup, selected);
}

// Gives the lens behind the selected item. No popup, no selection, an item number out of range and
// the separator all end in a null lens and kLensNotFoundErr.
OSStatus GetLensPopupMenuSelection(VxWidgets::ControlRef popup, LensType** lens)
{
    const int32_t item = popup ? VxWidgets::GetControlValue(popup) : 0;
    const uint64_t ref = item > 0 && item <= VxWidgets::CountPopupItems(popup)
                             ? VxWidgets::GetPopupItemRefCon(popup, item)
                             : 0;
    *lens = reinterpret_cast<LensType*>(uintptr_t(ref));
    return *lens ? kNoErr : kLensNotFoundErr;
}

LenticularImageSettingsWnd::LenticularImageSettingsWnd() : DialogWindow(L"")
{
    m_windowClass = VxWidgets::kMovableModalWindowClass;
    // Top, left, bottom, right: 337 wide and 483 high.
    m_bounds = VxQDRect{0, 0, 483, 337};
}

LenticularImageSettingsWnd::~LenticularImageSettingsWnd() = default;

// Ties a field to its unit popup, so that the field can show the chosen unit while the code reads
// and writes inches.
void LenticularImageSettingsWnd::BindSizeField(VxWidgets::ControlRef field,
                                               VxWidgets::ControlRef units)
{
    SetInchSizeSizeTypeTriplets(field, units, nullptr, kLengthUnits, kDigits);
    SelectPopupItem(units, DefaultUnit());
}

// Makes one row of caption, field and unit popup. The field gets the ID base + 1 and the popup
// base + 2, so base 400 gives 401 and 402; the named ID constants have to agree with this. Places
// are counted from the label's right edge: for Width that edge is at 112, so the field runs from
// 123 to 190 and the popup from 201 to 282.
bool LenticularImageSettingsWnd::CreateDimensionControls(VxWidgets::ControlRef group, int32_t base,
                                                         const VxRect<long>& labelRect,
                                                         const tstring& label)
{
    VxWidgets::ControlRef text = nullptr, field = nullptr;
    if (!CreateWinStaticTextControl(labelRect, label + L":", 0, &text) ||
        !CreateWinEditTextControl(VxRect<long>(labelRect.right + 11, labelRect.top + 1,
                                               labelRect.right + 78, labelRect.top + 17),
                                  L"", false, base + 1, &field))
        return false;
    VxWidgets::ControlSpec spec;
    spec.kind = VxWidgets::kControlPopupButton;
    spec.bounds = ToRect(VxRect<long>(labelRect.right + 89, labelRect.top - 1,
                                      labelRect.right + 170, labelRect.top + 19));
    VxWidgets::ControlRef units = MakeControl(spec, base + 2);
    if (!units)
        return false;
    for (VxWidgets::ControlRef c : {text, field, units})
        VxWidgets::EmbedControl(c, group);
    BindSizeField(field, units);
    return true;
}

// Builds the window and returns false at the first control it cannot make. The commands are
// registered at the very end, so a dialog that failed halfway has no working OK or Cancel.
bool LenticularImageSettingsWnd::CreateDialog()
{
    DialogWindow::Create();
    if (!m_window)
        return false;
    SetWindowTitle(L"Document Settings");
    using VxWidgets::ControlRef;
    ControlRef control = nullptr;

    const VxRect<long> canvas(20, 6, 317, 265);
    ControlRef canvasBox = nullptr;
    if (!CreateGroupBoxControl(canvas, L"Canvas Size", true, &canvasBox))
        return false;
    auto label = [&](const VxRect<long>& r, const tstring& text, ControlRef group) {
        ControlRef made = nullptr;
        if (!CreateWinStaticTextControl(r, text, 0, &made))
            return ControlRef(nullptr);
        if (group)
            VxWidgets::EmbedControl(made, group);
        return made;
    };
    auto make = [&](VxWidgets::ControlKind kind, const VxRect<long>& r, const tstring& title,
                    int32_t id, ControlRef group) {
        VxWidgets::ControlSpec spec;
        spec.kind = kind;
        spec.bounds = ToRect(r);
        spec.title = title;
        ControlRef made = MakeControl(spec, id);
        if (made && group)
            VxWidgets::EmbedControl(made, group);
        return made;
    };

    if (!label(InGroup(canvas, 50, 30, 92, 46), L"Preset:", canvasBox))
        return false;
    ControlRef preset = make(VxWidgets::kControlPopupButton, InGroup(canvas, 100, 29, 239, 49), L"",
                             kPresetPopup, canvasBox);
    if (!preset || !label(InGroup(canvas, 16, 64, 92, 80), L"Orientation:", canvasBox))
        return false;
    // The pair behaves as radio buttons: OnControlChanged keeps exactly one on.
    ControlRef portrait = make(VxWidgets::kControlCheckBox, InGroup(canvas, 100, 63, 167, 82),
                               L"Portrait", kPortraitRadio, canvasBox);
    ControlRef landscape = make(VxWidgets::kControlCheckBox, InGroup(canvas, 175, 63, 262, 82),
                                L"Landscape", kLandscapeRadio, canvasBox);
    if (!portrait || !landscape ||
        !CreateDimensionControls(canvasBox, 200, InGroup(canvas, 53, 92, 92, 108), L"Width") ||
        !CreateDimensionControls(canvasBox, 300, InGroup(canvas, 47, 122, 92, 138), L"Height") ||
        !CreateDimensionControls(canvasBox, 400, InGroup(canvas, 50, 152, 92, 168), L"Depth"))
        return false;
    // The caption is one size smaller than its value: in the small size the shipped font is
    // wider than the caption's rectangle, and nothing beside it leaves room to widen it.
    SetControlSize(VxWidgets::ControlSize::Mini);
    ControlRef recommendedLabel =
        label(InGroup(canvas, 14, 180, 131, 193), L"Recommended Depth:", canvasBox);
    SetControlSize(VxWidgets::ControlSize::Small);
    ControlRef recommended = nullptr;
    if (!recommendedLabel || !CreateWinStaticTextControl(InGroup(canvas, 139, 180, 173, 193), L"",
                                                         kRecommendedText, &recommended))
        return false;
    SetControlSize(VxWidgets::ControlSize::Normal);
    VxWidgets::EmbedControl(recommended, canvasBox);
    // The recommended depth has no popup of its own and shares the one of the depth field, so both
    // appear in the same unit. The depth row must therefore exist already.
    SetInchSizeSizeTypeTriplets(recommended, Control(kDepthUnits), nullptr, kLengthUnits, kDigits);
    if (!make(VxWidgets::kControlCheckBox, InGroup(canvas, 14, 201, 173, 219),
              L"Constrain Proportions", kConstrainBox, canvasBox))
        return false;
    ControlRef icon =
        VxWidgets::CreateUserPaneControl(m_window, ToRect(InGroup(canvas, 265, 91, 293, 142)));
    if (!icon)
        return false;
    VxWidgets::SetControlID(icon, kVxControlSignature, kConstrainIcon);
    VxWidgets::EmbedControl(icon, canvasBox);
    // The icon shows that proportions are held; OnControlChanged brings it up when the box is
    // ticked.
    VxWidgets::HideControl(icon);
    if (!make(VxWidgets::kControlCheckBox, InGroup(canvas, 14, 225, 138, 243), L"Resize Contents",
              kResizeBox, canvasBox))
        return false;

    if (!label(VxRect<long>(20, 275, 131, 291), L"Number of Views:", nullptr) ||
        !CreateWinEditTextControl(VxRect<long>(142, 276, 209, 292), L"", false, kViewsField,
                                  &control))
        return false;
    // At least one view, at most what LenticularImage allows.
    NTextValidation::SetUintTesting(this, control, 1, LenticularImage::kMaxNumViews);
    ControlRef profileLabel = label(VxRect<long>(20, 304, 131, 320), L"Color Profile:", nullptr);
    ControlRef profile = make(VxWidgets::kControlPopupButton, VxRect<long>(139, 303, 317, 323), L"",
                              kProfilePopup, nullptr);
    if (!profileLabel || !profile)
        return false;
    // The document keeps its colour profile: the choice is not offered.
    VxWidgets::HideControl(profileLabel);
    VxWidgets::HideControl(profile);

    const VxRect<long> viewing(20, 329, 317, 423);
    ControlRef viewingBox = nullptr;
    if (!CreateGroupBoxControl(viewing, L"Viewing Settings", true, &viewingBox) ||
        !label(InGroup(viewing, 16, 31, 148, 47), L"Lenticular Lens Type:", viewingBox) ||
        !make(VxWidgets::kControlPopupButton, InGroup(viewing, 156, 30, 281, 50), L"", kLensPopup,
              viewingBox) ||
        !label(InGroup(viewing, 16, 61, 127, 77), L"Viewing Distance:", viewingBox) ||
        !CreateWinEditTextControl(InGroup(viewing, 138, 62, 189, 78), L"", false, kDistanceField,
                                  &control))
        return false;
    VxWidgets::EmbedControl(control, viewingBox);
    ControlRef distanceUnits =
        make(VxWidgets::kControlPopupButton, InGroup(viewing, 200, 60, 281, 80), L"",
             kDistanceUnits, viewingBox);
    if (!distanceUnits)
        return false;
    BindSizeField(control, distanceUnits);

    VxWidgets::ControlSpec button;
    button.kind = VxWidgets::kControlPushButton;
    button.bounds = ToRect(VxRect<long>(165, 443, 235, 463));
    button.title = msgAndParams2tstring(MSG_CANCEL, nullptr);
    button.commandID = kCmdCancel;
    if (!MakeControl(button, 0))
        return false;
    button.bounds = ToRect(VxRect<long>(247, 443, 317, 463));
    button.title = msgAndParams2tstring(MSG_OK, nullptr);
    button.commandID = kCmdOk;
    ControlRef ok = MakeControl(button, kOkButton);
    if (!ok)
        return false;
    // Return presses OK.
    VxWidgets::SetWindowDefaultButton(m_window, ok);

    // A canvas needs a size and the camera a distance: zero or less would reach the camera
    // and the views as divisions by nothing. The depth may be anything.
    for (int32_t id : {kWidthField, kHeightField, kDistanceField})
        NTextValidation::SetDoubleTesting(this, Control(id), kSmallestSide,
                                          NTextValidation::kNoDoubleMax);
    // No limits on either side, so a depth of zero or below is accepted.
    NTextValidation::SetDoubleTesting(this, Control(kDepthField), NTextValidation::kNoDoubleMin,
                                      NTextValidation::kNoDoubleMax);
    // Standard sizes come first and the custom entry last. Item n therefore stands for standard
    // size n - 1, and the item after the last size stands for no fixed size. OnControlChanged
    // depends on this order.
    for (size_t i = 0; i < docsettings::StandardSizeCount(); ++i)
        VxWidgets::InsertPopupItem(preset, docsettings::StandardSizeName(i),
                                   VxWidgets::CountPopupItems(preset));
    VxWidgets::InsertPopupItem(preset, msgAndParams2tstring(CUSTOM_STR, nullptr),
                               VxWidgets::CountPopupItems(preset));
    SelectPopupItem(preset, 1);
    VxWidgets::SetControlValue(portrait, 1);

    // Follows the creation of the controls, which the observed list names by ID.
    InstallControlsToObserve();
    RegisterCommand(kCmdOk,
                    new ProcessCommandMethodFunctor<LenticularImageSettingsWnd>(
                        this, &LenticularImageSettingsWnd::OkCmdCB),
                    nullptr);
    RegisterCommand(kCmdCancel,
                    new ProcessCommandMethodFunctor<LenticularImageSettingsWnd>(
                        this, &LenticularImageSettingsWnd::CancelCmdCB),
                    nullptr);
    return true;
}

const int32_t* LenticularImageSettingsWnd::GetControlListToObserve(int32_t& count)
{
    count = int32_t(std::size(kObserved));
    return kObserved;
}

// Reads a length field in inches, or 0 when the control does not exist.
double LenticularImageSettingsWnd::Inches(int32_t id)
{
    double inches = 0;
    if (VxWidgets::ControlRef c = Control(id))
        GetInchSizeControlData(c, &inches);
    return inches;
}

void LenticularImageSettingsWnd::SetInches(int32_t id, double inches)
{
    if (VxWidgets::ControlRef c = Control(id))
        SetInchSizeControlData(c, inches);
}

// The pointer is kept and Controls2Data writes through it, so the document has to stay alive until
// the dialog is finished.
void LenticularImageSettingsWnd::SetDocument(LenticularImage* document)
{
    m_document = document;
    Data2Controls();
}

// Fills the controls from the document. Without a document the controls stay as they are.
void LenticularImageSettingsWnd::Data2Controls()
{
    if (!m_document)
        return;
    const docsettings::Values values = docsettings::Read(m_document);

    if (VxWidgets::ControlRef preset = Control(kPresetPopup)) {
        ClearPopupSelection(preset);
        SelectPopupItem(preset, StandardItem(values.width, values.height));
    }
    SetInches(kWidthField, values.width);
    SetInches(kHeightField, values.height);
    SetInches(kDepthField, values.depth);

    // The dialog keeps its own copy because the popup may hold this very pointer. Replacing the
    // copy makes such a pointer stale, so the popup has to be rebuilt right after it.
    m_lens = std::make_unique<LensType>(values.lens);
    SetLensPopupMenu(Control(kLensPopup), m_lens.get());

    if (VxWidgets::ControlRef box = Control(kResizeBox))
        VxWidgets::SetControlValue(box, m_resizeContents ? 1 : 0);
    if (VxWidgets::ControlRef views = Control(kViewsField))
        SetTextControlData(views, long(values.views), 0);
    // Not editable here; it is kept so that Controls2Data can hand it back unchanged.
    m_profile = values.profile;
    SetInches(kDistanceField, values.viewingDistance);

    // Worked out from the document's own values and not from the fields, whose rounding would
    // spoil the exact comparison that follows.
    const double recommended =
        docsettings::RecommendedDepth(*m_lens, values.width, values.viewingDistance, values.views);
    // Exact: a document whose depth is its recommended depth keeps following it.
    m_depthEdited = values.depth != recommended;
    // Comes after m_depthEdited is settled, as that flag decides whether the depth field is
    // overwritten.
    UpdateRecommended();
    m_cancelled = false;
}

// Works out the recommended depth from the lens, width, distance and views now in the controls.
// The depth field follows it until the user types a depth. Without a selected lens both values
// stay as they are.
void LenticularImageSettingsWnd::UpdateRecommended()
{
    LensType* lens = nullptr;
    if (GetLensPopupMenuSelection(Control(kLensPopup), &lens) != kNoErr || !lens)
        return;
    unsigned long views = 0;
    if (VxWidgets::ControlRef c = Control(kViewsField))
        GetIntTextControlData(c, &views);
    const double recommended = docsettings::RecommendedDepth(*lens, Inches(kWidthField),
                                                             Inches(kDistanceField), int(views));
    SetInches(kRecommendedText, recommended);
    if (!m_depthEdited)
        SetInches(kDepthField, recommended);
}

// Selects the preset that belongs to the size now in the fields, so the popup does not keep naming
// a size that has been typed over.
void LenticularImageSettingsWnd::FollowPreset()
{
    if (VxWidgets::ControlRef preset = Control(kPresetPopup)) {
        ClearPopupSelection(preset);
        SelectPopupItem(preset, StandardItem(Inches(kWidthField), Inches(kHeightField)));
    }
}

// Carries a typed value on to the fields that depend on it. Height plays no part in the
// recommended depth, so a new height leads to an update just when it changes the width too.
void LenticularImageSettingsWnd::OnEditTextChanged(VxWidgets::ControlRef control)
{
    if (control == Control(kHeightField)) {
        if (m_aspectRatio > kTiny) {
            // The ratio is width over height. With 4 by 6 held, it is about 0.667, and typing a
            // height of 9 gives a width of 6.
            SetInches(kWidthField, Inches(kHeightField) * m_aspectRatio);
            UpdateRecommended();
        }
        FollowPreset();
    } else if (control == Control(kWidthField)) {
        UpdateRecommended();
        // The same ratio the other way round: typing a width of 8 gives a height of 12. The test
        // also prevents a division by zero while proportions are free.
        if (m_aspectRatio > kTiny)
            SetInches(kHeightField, Inches(kWidthField) / m_aspectRatio);
        FollowPreset();
    } else if (control == Control(kDepthField)) {
        // From here on the depth is the user's own, until Data2Controls decides afresh.
        m_depthEdited = true;
    } else if (control == Control(kDistanceField)) {
        UpdateRecommended();
    }
}

void LenticularImageSettingsWnd::OnControlChanged(VxWidgets::ControlRef control)
{
    // Setting the orientation boxes from code can report back here. Without this check such a
    // report would count as a click and swap width and height.
    if (m_settingRadios)
        return;
    if (control == Control(kPresetPopup)) {
        const int32_t item = VxWidgets::GetControlValue(control);
        // The custom entry lies just past the standard sizes, so choosing it leaves the typed size
        // alone.
        if (item < 1 || size_t(item) > docsettings::StandardSizeCount())
            return;
        const VxSize<double> size = docsettings::StandardSize(size_t(item) - 1);
        m_settingRadios = true;
        // A preset is entered as portrait, whichever orientation was on before.
        VxWidgets::SetControlValue(Control(kPortraitRadio), 1);
        VxWidgets::SetControlValue(Control(kLandscapeRadio), 0);
        m_settingRadios = false;
        SetInches(kWidthField, size.width);
        SetInches(kHeightField, size.height);
        UpdateRecommended();
    } else if (control == Control(kConstrainBox)) {
        if (VxWidgets::GetControlValue(control) == 0) {
            // Zero is the mark for free proportions that OnEditTextChanged tests.
            m_aspectRatio = 0;
            VxWidgets::HideControl(Control(kConstrainIcon));
        } else if (Inches(kHeightField) > kTiny) {
            // The ratio is taken once, from the size at the moment the box is ticked.
            m_aspectRatio = Inches(kWidthField) / Inches(kHeightField);
            VxWidgets::ShowControl(Control(kConstrainIcon));
        }
    } else if (control == Control(kPortraitRadio) || control == Control(kLandscapeRadio)) {
        // A click on the button already on leaves it on; a click on the other swaps.
        const bool portraitClicked = control == Control(kPortraitRadio);
        // The clicked box has already changed its value, so the old state is read backwards. A
        // portrait box now off was on before; a landscape box now on was off before, so portrait
        // was on.
        const bool wasPortrait = portraitClicked ? VxWidgets::GetControlValue(control) == 0
                                                 : VxWidgets::GetControlValue(control) != 0;
        const bool nowPortrait = portraitClicked;
        m_settingRadios = true;
        VxWidgets::SetControlValue(Control(kPortraitRadio), nowPortrait ? 1 : 0);
        VxWidgets::SetControlValue(Control(kLandscapeRadio), nowPortrait ? 0 : 1);
        m_settingRadios = false;
        // A click on the orientation already in force must not swap the sides.
        if (wasPortrait == nowPortrait)
            return;
        // The old width is set aside because the next line overwrites its field. A portrait of 4
        // by 6 becomes a landscape of 6 by 4, and the new width changes the recommended depth.
        const double width = Inches(kWidthField);
        SetInches(kWidthField, Inches(kHeightField));
        SetInches(kHeightField, width);
        UpdateRecommended();
    } else if (control == Control(kResizeBox)) {
        // Kept in the member, so the next Data2Controls shows the same choice again.
        m_resizeContents = VxWidgets::GetControlValue(control) != 0;
    } else if (control == Control(kLensPopup)) {
        UpdateRecommended();
    }
}

// Stops at the first field that fails, so the user sees one message at a time. The depth is not in
// the list, as its test sets no limits.
bool LenticularImageSettingsWnd::ValidateControls()
{
    for (int32_t id : {kWidthField, kHeightField, kViewsField, kDistanceField})
        if (!NTextValidation::ValidateControl(Control(id), NTextValidation::kMessage, this))
            return false;
    return true;
}

// Collects the controls into one set of values and applies it in a single call. Without a document
// or a selected lens it returns false and changes nothing.
bool LenticularImageSettingsWnd::Controls2Data()
{
    LensType* lens = nullptr;
    GetLensPopupMenuSelection(Control(kLensPopup), &lens);
    if (!m_document || !lens)
        return false;
    docsettings::Values values;
    values.lens = *lens;
    values.width = Inches(kWidthField);
    values.height = Inches(kHeightField);
    values.depth = Inches(kDepthField);
    values.viewingDistance = Inches(kDistanceField);
    unsigned long views = 0;
    GetIntTextControlData(Control(kViewsField), &views);
    values.views = int(views);
    values.profile = m_profile;
    docsettings::Apply(m_document, values, m_resizeContents);
    return true;
}

// A field that fails its check keeps the dialog open, and the document is not touched. The command
// still counts as handled.
OSStatus LenticularImageSettingsWnd::OkCmdCB(HICommand)
{
    if (!ValidateControls())
        return kNoErr;
    Controls2Data();
    QuitWindowModalLoop();
    Hide();
    m_cancelled = false;
    return kNoErr;
}

// Closes without applying anything; m_cancelled records that the user backed out.
OSStatus LenticularImageSettingsWnd::CancelCmdCB(HICommand)
{
    QuitWindowModalLoop();
    Hide();
    m_cancelled = true;
    return kNoErr;
}

// Takes the same path as the Cancel button. The empty command does no harm, because CancelCmdCB
// ignores its argument.
void LenticularImageSettingsWnd::OnDialogCancel()
{
    CancelCmdCB(HICommand());
}

/*
 * Runs a tool window that shows the active lenticular document's canvas size, view count, lens and
 * viewing distance as static text, with a unit popup beside each length. Create builds the
 * controls once, and Data2WindowControls later finds them again by ID and fills them. Notices from
 * the preferences or the observed document arrive in ObservableUpdated, which passes the relevant
 * ones to UpdateToolWindowDisplay. m_document remembers which document is being observed, so that
 * the observer can move when another one becomes active.
 */
#include "app/LenticularImageInfoWnd.h"

#include "app/LenticularImageInfoValues.h"
#include "platform/widgets/VxInput.h"
#include "serialization/Preferences.h"
#include "ui/ControlUtils.h"
#include "ui/TextValidation.h"
#include "ui/WindowManager.h"

#include <cmath>

namespace {

// One bit per unit, at the position of its enum value. The same mask fills the popups and goes to
// the field pairing, so both offer the same units.
constexpr UnitsTypeBits kLengthUnits = (1u << kInches) | (1u << kCentimeters) | (1u << kMillimeters);

} // namespace

// The group box keeps its place and height and follows the right edge; the rows below keep
// their places and sizes.
const SWinControlInfo LenticularImageInfoWnd::ms_controlList[8] = {
    {kGroupBox, 20, 0, 6, 0, 20, 0, 111, 2},   {kViewsLabel, 20, 0, 133, 0, 93, 2, 13, 2},
    {kViews, 121, 0, 133, 0, 48, 2, 13, 2},    {kLensLabel, 20, 0, 154, 0, 111, 2, 13, 2},
    {kLens, 139, 0, 154, 0, 81, 2, 13, 2},     {kDistanceLabel, 20, 0, 177, 0, 93, 2, 13, 2},
    {kDistance, 121, 0, 177, 0, 34, 2, 13, 2}, {kDistanceUnits, 158, 0, 175, 0, 62, 2, 17, 2},
};

LenticularImageInfoWnd::LenticularImageInfoWnd() : ToolWindow(L""), m_aggregatingObserver(this)
{
    m_title = L"Lenticular Image Info";
    m_windowAttributes |= VxWidgets::kWindowResizableAttribute;
    // Top, left, bottom, right: 240 wide and 211 high, the same size that GetDefaultBounds
    // returns.
    m_bounds = VxQDRect{45, 783, 256, 1023};
    // Registered here and not per document, so a changed default unit is noticed even while no
    // document is open.
    m_aggregatingObserver.AddObserverToObservable(&Preferences::GetInstance());
}

LenticularImageInfoWnd::~LenticularImageInfoWnd() = default;

const SWinControlInfo* LenticularImageInfoWnd::GetWindowControlList(int32_t& count)
{
    // Must equal the number of entries in ms_controlList, as the caller gets only a bare pointer.
    count = 8;
    return ms_controlList;
}

VxRect<int> LenticularImageInfoWnd::GetDefaultBounds()
{
    const VxWidgets::Rect a = VxWidgets::GetMainScreenFacts().available;
    const int w = a.right - a.left;
    return VxRect<int>(w - 240, a.top + 243, w, a.top + 454);
}

void LenticularImageInfoWnd::Create()
{
    ToolWindow::Create();
    SetControlSize(VxWidgets::ControlSize::Small);
    VxWidgets::ControlRef control = nullptr;
    CreateGroupBoxControl(VxRect<long>(20, 6, 220, 117), L"Canvas Size", true, &control);
    // CreateGroupBoxControl is given no ID, so it is set by hand; ms_controlList refers to the box
    // by kGroupBox.
    if (control)
        VxWidgets::SetControlID(control, kVxControlSignature, kGroupBox);

    // The rows of the group box, placed relative to its top-left corner.
    struct Row
    {
        const wchar_t* label;
        long labelLeft;
        int32_t field;
        int32_t popup;
        long top;
    } rows[] = {{L"Width:", 12, kWidth, kWidthUnits, 32},
                {L"Height:", 7, kHeight, kHeightUnits, 57},
                {L"Depth:", 10, kDepth, kDepthUnits, 82}};
    // These repeat the left and top of the group box created above; move them together or the rows
    // leave the box.
    const long gx = 20, gy = 6;
    auto popupAt = [this](const VxRect<long>& r, int32_t id) {
        VxWidgets::ControlSpec spec;
        spec.kind = VxWidgets::kControlPopupButton;
        spec.bounds = ToPlatformRect(r);
        spec.size = VxWidgets::ControlSize::Small;
        VxWidgets::ControlRef popup = MakeControl(spec, id);
        if (popup)
            SetUnitsControlMenu(popup, kLengthUnits);
        return popup;
    };
    // The Width row, for example, gets its caption from 32 to 70 across, its value from 78 to 127
    // and its popup from 135 to 204. The texts run from 38 to 51 down, and the popup reaches 2
    // further both ways.
    for (const Row& row : rows) {
        CreateWinStaticTextControl(
            VxRect<long>(gx + row.labelLeft, gy + row.top, gx + 50, gy + row.top + 13), row.label,
            0, &control);
        VxWidgets::ControlRef field = nullptr;
        CreateWinStaticTextControl(VxRect<long>(gx + 58, gy + row.top, gx + 107, gy + row.top + 13),
                                   L"", row.field, &field);
        VxWidgets::ControlRef popup = popupAt(
            VxRect<long>(gx + 115, gy + row.top - 2, gx + 184, gy + row.top + 15), row.popup);
        // Pairs the value with its popup, which needs both controls, so a row where either could
        // not be made is left unpaired.
        if (field && popup)
            SetInchSizeSizeTypeTriplets(field, popup, nullptr, kLengthUnits, 2);
    }
    // The captions reach further left than their values' column: the shipped font is wider
    // than the rectangles were made for, and nothing stands left of them.
    CreateWinStaticTextControl(VxRect<long>(10, 133, 113, 146), L"Number of Views:", kViewsLabel,
                               &control);
    // The initial text lasts only until Data2WindowControls writes the real count; the lens field
    // below works the same way.
    CreateWinStaticTextControl(VxRect<long>(121, 133, 169, 146), L"10", kViews, &control);
    // The longest caption also takes the mini size: the window's edge leaves it no more room.
    SetControlSize(VxWidgets::ControlSize::Mini);
    CreateWinStaticTextControl(VxRect<long>(20, 154, 131, 167), L"Lenticular Lens Type:",
                               kLensLabel, &control);
    // Back to the small size, or the controls created below would turn out mini as well.
    SetControlSize(VxWidgets::ControlSize::Small);
    CreateWinStaticTextControl(VxRect<long>(139, 154, 220, 167), L"10", kLens, &control);
    CreateWinStaticTextControl(VxRect<long>(10, 177, 113, 190), L"Viewing Distance:",
                               kDistanceLabel, &control);
    VxWidgets::ControlRef distance = nullptr;
    CreateWinStaticTextControl(VxRect<long>(121, 177, 155, 190), L"", kDistance, &distance);
    VxWidgets::ControlRef distanceUnits = popupAt(VxRect<long>(163, 175, 225, 192), kDistanceUnits);
    if (distance && distanceUnits)
        SetInchSizeSizeTypeTriplets(distance, distanceUnits, nullptr, kLengthUnits, 2);
    ResizeWindow();
}

void LenticularImageInfoWnd::UpdateToolWindowDisplay()
{
    // Filled before Show, so a hidden window does not come up with the values of an earlier
    // document.
    Data2WindowControls();
    if (!isVisible())
        Show();
    RefreshWindow(false, nullptr);
}

void LenticularImageInfoWnd::Data2WindowControls()
{
    // The default unit is stored as a real number; anything below 1 selects no item.
    const double stored =
        Preferences::GetInstance().GetFeatureValueT<double>(L"Pref_DefaultUnits", 1.0);
    // The fraction is cut off: 2.7 gives 2 and 0.5 gives 0. NaN, infinities and negative numbers
    // also give 0, and the cap at 1e9 keeps the conversion within the range of int32_t, outside
    // which its result is undefined.
    const int32_t units =
        std::isfinite(stored) && stored > 0 ? static_cast<int32_t>(std::min(stored, 1e9)) : 0;
    for (int32_t id : {kWidthUnits, kHeightUnits, kDepthUnits, kDistanceUnits})
        if (VxWidgets::ControlRef popup = GetWinControlByID(id)) {
            // Cleared first so that a number matching no item leaves the popup blank instead of on
            // its former unit.
            ClearPopupSelection(popup);
            SelectPopupItem(popup, units);
        }

    LenticularImage* document = ActiveLenticularDocument();
    if (document != m_document) {
        // Must happen before m_document is overwritten, because the old pointer is needed to
        // unregister; otherwise notices from the former document would keep arriving.
        if (m_document)
            m_aggregatingObserver.RemoveObserverFromObservable(DocumentObservable(m_document));
        m_document = document;
    }
    if (m_document)
        m_aggregatingObserver.AddObserverToObservable(DocumentObservable(m_document));
    // Without a document this yields zeros and an empty lens name, so the fields are reset instead
    // of keeping the last document's values.
    const LenticularImageInfoValues values = ReadInfoValues(m_document);
    const std::pair<int32_t, double> lengths[] = {{kWidth, values.width},
                                                  {kHeight, values.height},
                                                  {kDepth, values.depth},
                                                  {kDistance, values.viewingDistance}};
    for (const auto& [id, inches] : lengths)
        if (VxWidgets::ControlRef field = GetWinControlByID(id))
            SetInchSizeControlData(field, inches);
    if (VxWidgets::ControlRef field = GetWinControlByID(kViews))
        SetTextControlData(field, values.views, 0);
    if (VxWidgets::ControlRef field = GetWinControlByID(kLens))
        SetTextControlData(field, values.lens);
}

void LenticularImageInfoWnd::ObservableUpdated(Observable* sender, UpdateHint* hint)
{
    // Notices this window sent itself are dropped, as are those without a hint, which is read
    // below.
    if (!hint || hint->m_sender == this)
        return;
    // The cast makes both sides pointers to the Observable base, the type in which the sender
    // arrives. Any notice from the preferences counts, whereas one from a document must be a
    // change of the lenticular settings.
    const bool preferences = sender == static_cast<Observable*>(&Preferences::GetInstance());
    const bool settings = hint->m_type == UpdateHint::kChanged &&
                          hint->m_subType == UpdateHint::kLenticularSettingsSubType;
    if (preferences || settings)
        UpdateToolWindowDisplay();
}

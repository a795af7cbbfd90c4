/*
 * Fills popups, reads the choice back and switches controls on and off by ID. The menu builders
 * empty a popup, append items in a fixed order and then set its maximum and value. Profile items
 * carry a bare pointer as their reference value; GetColorProfilePopupMenuSelection compares it
 * with the manager's current profiles before handing out a shared one. Item numbers, insert
 * positions and popup values must agree throughout.
 */
#include "ui/ControlUtils.h"

#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/VxColorProfile.h"
#include "image/VxColorProfileManager.h"
#include "platform/widgets/VxPopups.h"
#include "ui/MacWindow.h"

#include <algorithm>
#include <vector>

using VxWidgets::ControlRef;

void SelectPopupItem(ControlRef popup, int32_t item)
{
    // A popup with 4 items accepts 1 to 4; 0 and 5 leave both marks and value as they were. To end
    // up with a single mark, call ClearPopupSelection first.
    if (item < 1 || item > VxWidgets::CountPopupItems(popup))
        return;
    VxWidgets::SetPopupItemChecked(popup, item, true);
    VxWidgets::SetControlValue(popup, item);
}

void ClearPopupSelection(ControlRef popup)
{
    for (int32_t item = 1; item <= VxWidgets::CountPopupItems(popup); ++item)
        VxWidgets::SetPopupItemChecked(popup, item, false);
}

void ClearMenu(ControlRef popup)
{
    // Deleted from the end, because removing an item moves the later ones up. Counting upwards
    // through three items would remove the first and third and miss the second.
    for (int32_t item = VxWidgets::CountPopupItems(popup); item >= 1; --item)
        VxWidgets::DeletePopupItem(popup, item);
}

void InsertMenuItem(ControlRef popup, const tstring& text, int32_t afterItem)
{
    VxWidgets::InsertPopupItem(popup, text, afterItem);
}

void SetMenuItemVisible(ControlRef popup, int32_t item, bool visible)
{
    // The popup stores hidden, not visible, so the flag is inverted.
    VxWidgets::SetPopupItemHidden(popup, item, !visible);
}

void SetUnitsControlMenu(ControlRef popup, UnitsTypeBits units)
{
    // Read before the items are deleted, so that the choice can be restored once the menu is
    // rebuilt.
    const int32_t value = VxWidgets::GetControlValue(popup);
    ClearMenu(popup);
    // This order ties three things together: the item number, the bit in the set and the text.
    // Changing it here alone would show texts for the wrong units.
    static constexpr int names[] = {INCHES_STR, CM_STR, MM_STR, PIXELS_STR};
    for (int32_t unit = 1; unit <= 4; ++unit) {
        InsertMenuItem(popup, msgAndParams2tstring(names[unit - 1], nullptr), unit - 1);
        // Bit 0 belongs to item 1. A set of 5, binary 0101, shows inches and mm and hides cm and
        // pixels. Hidden items keep their numbers, so a value means the same unit whatever the
        // set.
        SetMenuItemVisible(popup, unit, (units >> (unit - 1)) & 1u);
    }
    VxWidgets::SetPopupMaximum(popup, 4);
    // A value outside 1 to 4 is not restored.
    if (value >= 1 && value <= 4)
        VxWidgets::SetControlValue(popup, value);
}

void CreateUnitsPopupButtonControl(VxWidgets::WindowRef window, const VxRect<long>& bounds,
                                   int32_t controlID, ControlRef* control)
{
    *control = nullptr;
    if (!window)
        return;
    VxWidgets::ControlSpec spec;
    spec.kind = VxWidgets::kControlPopupButton;
    spec.bounds = VxWidgets::Rect{int32_t(bounds.left), int32_t(bounds.top), int32_t(bounds.right),
                                  int32_t(bounds.bottom)};
    spec.size = VxWidgets::ControlSize::Mini;
    ControlRef popup = VxWidgets::CreateControl(window, spec);
    if (!popup)
        return;
    // EnableVXControl and DisableVXControl find a control by this pair of signature and ID.
    VxWidgets::SetControlID(popup, kVxControlSignature, controlID);
    // Pixels is item 1 and Inches item 2, unlike SetUnitsControlMenu, where inches come first and
    // pixels fourth. Values of the two popups cannot be exchanged.
    VxWidgets::InsertPopupItem(popup, L"Pixels", 0);
    VxWidgets::SetPopupItemCommand(popup, 1, VxEvents::FourCharCode("pIxl"));
    VxWidgets::InsertPopupItem(popup, L"Inches", 1);
    VxWidgets::SetPopupItemCommand(popup, 2, VxEvents::FourCharCode("iNch"));
    VxWidgets::SetPopupMaximum(popup, 2);
    VxWidgets::SetControlValue(popup, 1);
    *control = popup;
}

void EnableVXControl(VxWidgets::WindowRef window, int32_t id, bool defaultButton)
{
    ControlRef control =
        window ? VxWidgets::GetControlByID(window, kVxControlSignature, id) : nullptr;
    // A missing window or an unknown ID is passed over silently.
    if (!control)
        return;
    VxWidgets::EnableControl(control);
    if (defaultButton)
        VxWidgets::SetWindowDefaultButton(window, control);
}

void DisableVXControl(VxWidgets::WindowRef window, int32_t id, bool defaultButton)
{
    ControlRef control =
        window ? VxWidgets::GetControlByID(window, kVxControlSignature, id) : nullptr;
    if (!control)
        return;
    VxWidgets::DisableControl(control);
    // Clears the window's default button without checking which control held that role, so set the
    // flag only for the button that does.
    if (defaultButton)
        VxWidgets::SetWindowDefaultButton(window, nullptr);
}

namespace {

using ProfilePtr = boost::shared_ptr<VxColorProfile>;

void AppendProfileItem(ControlRef popup, const tstring& text, const VxColorProfile* profile)
{
    // The new item goes after the last one: with 3 items present it is inserted after item 3 and
    // becomes item 4.
    const int32_t item = VxWidgets::CountPopupItems(popup) + 1;
    VxWidgets::InsertPopupItem(popup, text, item - 1);
    // Null marks an item that stands for no profile, such as "No Profile" or a heading.
    VxWidgets::SetPopupItemRefCon(popup, item, reinterpret_cast<uintptr_t>(profile));
    VxWidgets::SetPopupItemHidden(popup, item, false);
}

void AppendHeading(ControlRef popup, const tstring& text)
{
    AppendProfileItem(popup, text, nullptr);
    // The heading was just appended, so the item count is its number.
    VxWidgets::SetPopupItemSeparator(popup, VxWidgets::CountPopupItems(popup));
}

// The space's profiles that can end a transform, by name in character-code order, without
// the ones already listed above them.
void AppendProfilesOf(ControlRef popup, ImageModel::ColorSpace space, const VxColorProfile* current,
                      const VxColorProfile* defaultProfile, std::vector<ProfilePtr>& keep)
{
    std::vector<ProfilePtr> profiles;
    VxColorProfileManager::GetInstance()->GetPossibleProfiles(profiles, space, true);
    // Stable, so profiles with the same name stay in the order the manager gave them.
    std::stable_sort(
        profiles.begin(), profiles.end(),
        [](const ProfilePtr& a, const ProfilePtr& b) { return a->GetName() < b->GetName(); });
    for (const ProfilePtr& profile : profiles) {
        // Compared by address, not by name: a different profile that shares the current one's name
        // is still listed.
        if (profile.get() == current || profile.get() == defaultProfile)
            continue;
        AppendProfileItem(popup, profile->GetName(), profile.get());
        keep.push_back(profile);
    }
}

} // namespace

void SetColorProfileControlMenu(ControlRef popup, const VxColorProfile* current, bool withNoProfile)
{
    ClearMenu(popup);
    VxColorProfileManager* manager = VxColorProfileManager::GetInstance();
    // Held while the menu is built so that no listed profile is let go meanwhile; afterwards
    // the manager keeps them.
    std::vector<ProfilePtr> keep;
    if (withNoProfile)
        AppendProfileItem(popup, L"No Profile", nullptr);
    if (current)
        AppendProfileItem(popup, L"Current: " + current->GetName(), current);
    // These two local pointers keep the defaults alive during the build, as keep does for the
    // listed profiles.
    const ProfilePtr rgb = manager->GetDefaultRGBProfile();
    const ProfilePtr cmyk = manager->GetDefaultCMYKProfile();
    // Not compared with the current profile, so one that is both current and default appears in
    // two items.
    if (rgb)
        AppendProfileItem(popup, L"Default RGB: " + rgb->GetName(), rgb.get());
    if (cmyk)
        AppendProfileItem(popup, L"Default CMYK: " + cmyk->GetName(), cmyk.get());
    AppendHeading(popup, L"RGB Profiles");
    AppendProfilesOf(popup, ImageModel::kRGB, current, rgb.get(), keep);
    AppendHeading(popup, L"CMYK Profiles");
    AppendProfilesOf(popup, ImageModel::kCMYK, current, cmyk.get(), keep);
    VxWidgets::SetPopupMaximum(popup, VxWidgets::CountPopupItems(popup));
    ClearPopupSelection(popup);
    // With "No Profile" in first place the current profile is item 2. Without "No Profile" it is
    // item 1. With no current profile, item 1 is "No Profile" if offered, otherwise the first
    // default that exists, or the RGB heading when there is none.
    SelectPopupItem(popup, current && withNoProfile ? 2 : 1);
}

boost::shared_ptr<VxColorProfile> GetColorProfilePopupMenuSelection(ControlRef popup)
{
    const int32_t item = VxWidgets::GetControlValue(popup);
    if (item < 1 || item > VxWidgets::CountPopupItems(popup))
        return ProfilePtr();
    const auto* profile =
        reinterpret_cast<const VxColorProfile*>(VxWidgets::GetPopupItemRefCon(popup, item));
    // "No Profile" and headings both end here with an empty result.
    if (!profile)
        return ProfilePtr();
    // The item does not own its profile: one whose last owner let go since the menu was made
    // is no longer among the manager's, and is never read.
    std::vector<ProfilePtr> alive;
    VxColorProfileManager::GetInstance()->GetPossibleProfiles(alive, ImageModel::kNoSpace, false);
    // Only addresses are compared, and the result shares ownership, so it outlives the menu. A
    // current profile that the manager does not list gives an empty result too.
    for (const ProfilePtr& candidate : alive)
        if (candidate.get() == profile)
            return candidate;
    return ProfilePtr();
}

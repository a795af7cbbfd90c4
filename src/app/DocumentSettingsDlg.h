#pragma once
// The Document Settings dialog: the canvas size (from a standard page size or typed), the
// orientation, the depth with the depth recommended for the lens, width, viewing distance
// and number of views, the lens and the viewing distance. OK applies everything as one
// undoable step on the document. Callers: construct, Create, SetDocument, Show, run the
// modal loop, read WasCancelled, destroy.

#include "document/LensType.h"
#include "ui/UIWindow.h"

#include <boost/shared_ptr.hpp>

#include <memory>

class LenticularImage;
class VxColorProfile;

// Fills popup with the certified lenses, then (after a separator) the custom ones; each item
// carries its lens. The item whose lens has the name of current is selected (the last one
// when several do); a current lens found in neither table is appended after a separator,
// carrying current itself, which must outlive the popup's use. With fewer than two lenses
// the popup is disabled.
void SetLensPopupMenu(VxWidgets::ControlRef popup, LensType* current);
// The lens of the selected item; *lens null and kLensNotFoundErr when the item carries none.
VxEvents::OSStatus GetLensPopupMenuSelection(VxWidgets::ControlRef popup, LensType** lens);
constexpr VxEvents::OSStatus kLensNotFoundErr = -5603;

class LenticularImageSettingsWnd : public DialogWindow
{
public:
    enum ControlID : int32_t
    {
        kPresetPopup = 199,
        kWidthField = 201,
        kWidthUnits = 202,
        kHeightField = 301,
        kHeightUnits = 302,
        kDepthField = 401,
        kDepthUnits = 402,
        kRecommendedText = 403,
        kConstrainBox = 601,
        kConstrainIcon = 602,
        kPortraitRadio = 611,
        kLandscapeRadio = 612,
        kViewsField = 701,
        kProfilePopup = 702,
        kResizeBox = 710,
        kLensPopup = 720,
        kDistanceField = 721,
        kDistanceUnits = 722,
        kOkButton = 801,
    };

    LenticularImageSettingsWnd();
    ~LenticularImageSettingsWnd() override;

    // False as soon as a control cannot be made.
    bool CreateDialog();
    void Create() override { CreateDialog(); }
    const int32_t* GetControlListToObserve(int32_t& count) override;
    void OnEditTextChanged(VxWidgets::ControlRef control) override;
    void OnControlChanged(VxWidgets::ControlRef control) override;
    void OnDialogCancel() override;

    void SetDocument(LenticularImage* document);
    void Data2Controls();
    bool Controls2Data();
    bool ValidateControls();
    void UpdateRecommended();

    VxEvents::OSStatus OkCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus CancelCmdCB(VxEvents::HICommand command);

    bool WasCancelled() const { return m_cancelled; }
    bool IsDepthEdited() const { return m_depthEdited; }
    double GetAspectRatio() const { return m_aspectRatio; }
    VxWidgets::ControlRef Control(int32_t id) { return GetWinControlByID(id); }
    // The length a size field holds, in inches.
    double Inches(int32_t id);

private:
    bool CreateDimensionControls(VxWidgets::ControlRef group, int32_t base,
                                 const VxRect<long>& labelRect, const tstring& label);
    void BindSizeField(VxWidgets::ControlRef field, VxWidgets::ControlRef units);
    void FollowPreset();
    void SetInches(int32_t id, double inches);

    LenticularImage* m_document = nullptr;
    double m_aspectRatio = 0;
    bool m_resizeContents = false;
    bool m_cancelled = false;
    bool m_depthEdited = false;
    // The popup may point at it (a lens in neither table), so it lives as long as the dialog.
    std::unique_ptr<LensType> m_lens;
    boost::shared_ptr<VxColorProfile> m_profile;
    bool m_settingRadios = false;
};

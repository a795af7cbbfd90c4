/*
 * Lays out the controls of the two depth brush panels and supplies their settings and stamps to
 * the tools. The base panel creates the curve selector and caches one stamp; each derived Create
 * runs the base first and then lines its own selectors up to the right of the curve. Changes of
 * the curve or of the Pull/Push choice end in Refresh, which drops the stamp so that the next
 * GetShapeImage call fills a new one.
 */
#include "tools/DepthBrushControlsPanel.h"

#include "foundation/CallbackFunctors.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "platform/widgets/VxPopups.h"
#include "tools/BrushSizeSelector.h"
#include "ui/MacWindow.h"
#include "ui/UIContainer.h"

using namespace VxWidgets;

namespace {

// Offsets from the panel number that keep the control IDs of one panel apart. The curve selector
// alone uses three in a row, offsets 1 to 3 for its label, slider and picture, so the next group
// must not start before 4.
constexpr int kCurveOffset = 1;
constexpr int kSizeOffset = 5;
constexpr int kStrengthOffset = 9;
constexpr int kPopupOffset = 13;
constexpr int kStartStrength = 10;

} // namespace

DepthBrushControlsPanelBase::DepthBrushControlsPanelBase(UIContainer* container,
                                                         const VxRect<long>& rect, int32_t number)
    : ControlsPanel(container, rect, number)
{}

DepthBrushControlsPanelBase::~DepthBrushControlsPanelBase() = default;

void DepthBrushControlsPanelBase::Create()
{
    ControlsPanel::Create();
    ControlRef placard = GetPlacard();
    if (!placard)
        return;
    const Rect bounds = GetControlBounds(placard);
    // The rectangle starts with no width; the curve selector sets its right edge in Create once
    // its controls are placed.
    const VxRect<long> rect(bounds.left + 20, bounds.top, bounds.left + 20, bounds.top + 32);
    m_curveSelector = std::make_shared<CurveSelector>(this, rect, GetPanelNumber() + kCurveOffset);
    m_curveSelector->Create();
    // This has to follow Create, which makes both the icon image and the well that shows it.
    m_curveSelector->RebuildCurveIcon();
}

void DepthBrushControlsPanelBase::Refresh()
{
    // Pointers handed out by GetShapeImage end here unless someone else shares the image, so a
    // caller should ask again instead of keeping one.
    m_shapeImage.reset();
    ControlsPanel::Refresh();
}

DepthBrushControlsPanelBase::ShapeImage* DepthBrushControlsPanelBase::GetShapeImage(int size)
{
    if (size < 1)
        return nullptr;
    // Only the size is compared, not the exponent. That is enough as long as a change of the curve
    // goes through Refresh, which empties the cache.
    if (m_shapeImage && m_shapeImage->GetWidth() == size && m_shapeImage->GetHeight() == size)
        return m_shapeImage.get();
    m_shapeImage = std::make_shared<ShapeImage>(size, size, 0);
    // Without a selector the exponent 1 gives the same stamp as the slider at its neutral 50.
    if (m_curveSelector)
        m_curveSelector->RebuildShapeImage(m_shapeImage.get());
    else
        CurveSelector::FillShape(m_shapeImage.get(), 1.0);
    return m_shapeImage.get();
}

DepthBrushControlsPanel::DepthBrushControlsPanel(UIContainer* container, const VxRect<long>& rect,
                                                 int32_t number)
    : DepthBrushControlsPanelBase(container, rect, number)
{}

DepthBrushControlsPanel::~DepthBrushControlsPanel()
{
    // The handler was installed with this panel as its user data, so it must not outlive the
    // panel.
    if (m_popupHandler)
        VxEvents::RemoveHandler(m_popupHandler);
}

void DepthBrushControlsPanel::Create()
{
    DepthBrushControlsPanelBase::Create();
    UIContainer* container = GetContainer();
    WindowRef window = container ? container->GetWinRef() : nullptr;
    ControlRef placard = GetPlacard();
    if (!window || !placard || !m_curveSelector)
        return;
    const long top = GetControlBounds(placard).top;

    // Each selector starts from the right edge of the one before it, read after that one's Create,
    // so the order of creation is also the order from left to right.
    m_brushSizeSelector = std::make_shared<BrushSizeSelector>(
        this, VxRect<long>(m_curveSelector->GetRect().right + 10, top, 0, top + 32),
        GetPanelNumber() + kSizeOffset);
    m_brushSizeSelector->Create();

    m_strengthSelector = std::make_shared<SizeSelector>(
        this, VxRect<long>(m_brushSizeSelector->GetRect().right + 10, top, 0, top + 32),
        GetPanelNumber() + kStrengthOffset, loadLocalizedString(DEPTH_BRUSH_STRENGTH_STR) + L":");
    m_strengthSelector->Create();
    m_strengthSelector->SetMinMax(1, 100);
    // The depth brush divides this setting by ten, so the starting 10 means a factor of 1.
    m_strengthSelector->SetSize(kStartStrength);

    const int32_t left = int32_t(m_strengthSelector->GetRect().right + 20);
    ControlSpec popup;
    popup.kind = kControlPopupButton;
    popup.size = ControlSize::Small;
    popup.bounds = Rect{left, int32_t(top) + 6, left + 55, int32_t(top) + 20};
    ControlRef button = CreateControl(window, popup);
    m_popupId = GetPanelNumber() + kPopupOffset;
    SetControlID(button, kVxControlSignature, m_popupId);
    EmbedControlInPanel(button);
    InsertPopupItem(button, L"Pull", 0);
    InsertPopupItem(button, L"Push", 1);
    // Items are counted from 1 here, while the insert positions above start at 0. The numbers
    // match kPull = 1 and kPush = 2, which lets m_action serve directly as the popup's value.
    SetPopupItemCommand(button, 1, kPullCommand);
    SetPopupItemCommand(button, 2, kPushCommand);
    SetControlValue(button, int32_t(kPull));
    // Installed after the starting value is set, so that first setting cannot reach the handler.
    m_popupHandler =
        VxEvents::InstallHandler(GetControlEventTarget(button), &PopupEvtHndlr,
                                 {{kEventClassControl, kEventControlValueFieldChanged}}, this);

    // The commands also work without the popup: both routes end in ChangeActionCmdCB, which keeps
    // the popup and m_action in step.
    for (uint32_t command : {kPullCommand, kPushCommand})
        RegisterCommand(command,
                        new ProcessCommandMethodFunctor<DepthBrushControlsPanel>(
                            this, &DepthBrushControlsPanel::ChangeActionCmdCB),
                        nullptr);
    m_action = kPull;
}

ControlRef DepthBrushControlsPanel::GetActionPopup() const
{
    UIContainer* container = GetContainer();
    return container && m_popupId ? container->GetWinControlByID(m_popupId) : nullptr;
}

// Translates the popup's current item into its command and passes that on, so a choice in the
// popup takes the same path as a registered command.
VxEvents::OSStatus DepthBrushControlsPanel::PopupEvtHndlr(VxEvents::CallRef,
                                                          const VxEvents::EventRef&, void* userData)
{
    auto* self = static_cast<DepthBrushControlsPanel*>(userData);
    ControlRef popup = self ? self->GetActionPopup() : nullptr;
    if (!popup)
        return VxEvents::kEventNotHandledErr;
    VxEvents::HICommand command;
    command.commandID = GetPopupItemCommand(popup, GetControlValue(popup));
    return self->ChangeActionCmdCB(command);
}

// A command other than the two leaves m_action as it was, but the popup is still set from it and
// the panel refreshed.
VxEvents::OSStatus DepthBrushControlsPanel::ChangeActionCmdCB(VxEvents::HICommand command)
{
    if (command.commandID == kPullCommand)
        m_action = kPull;
    else if (command.commandID == kPushCommand)
        m_action = kPush;
    if (ControlRef popup = GetActionPopup())
        SetControlValue(popup, int32_t(m_action));
    Refresh();
    return VxEvents::kNoErr;
}

void DepthBrushControlsPanel::OnEditTextChanged(ControlRef control)
{
    // The panel does not check which edit box changed; both selectors are given the control.
    if (m_brushSizeSelector)
        m_brushSizeSelector->OnEditTextChanged(control);
    if (m_strengthSelector)
        m_strengthSelector->OnEditTextChanged(control);
}

// A size of 0 makes GetShapeImage return null, so nothing is stamped before the selector exists.
int DepthBrushControlsPanel::GetBrushSize() const
{
    return m_brushSizeSelector ? m_brushSizeSelector->GetSize() : 0;
}

int DepthBrushControlsPanel::GetStrength() const
{
    return m_strengthSelector ? m_strengthSelector->GetSize() : kStartStrength;
}

DepthPushPullControlsPanel::DepthPushPullControlsPanel(UIContainer* container,
                                                       const VxRect<long>& rect, int32_t number)
    : DepthBrushControlsPanelBase(container, rect, number)
{}

DepthPushPullControlsPanel::~DepthPushPullControlsPanel() = default;

void DepthPushPullControlsPanel::Create()
{
    DepthBrushControlsPanelBase::Create();
    ControlRef placard = GetPlacard();
    if (!placard || !m_curveSelector)
        return;
    const long top = GetControlBounds(placard).top;
    // The volume takes the place and ID offset that the size selector has in the other panel; the
    // two panels are separate, each with its own panel number.
    m_volumeSelector = std::make_shared<SizeSelector>(
        this, VxRect<long>(m_curveSelector->GetRect().right + 10, top, 0, top + 32),
        GetPanelNumber() + kSizeOffset, loadLocalizedString(DEPTH_PUSH_PULL_VOLUME_STR) + L":");
    m_volumeSelector->Create();
    m_volumeSelector->SetMinMax(1, 100);
    m_volumeSelector->SetSize(kStartStrength);
}

void DepthPushPullControlsPanel::OnEditTextChanged(ControlRef control)
{
    if (m_volumeSelector)
        m_volumeSelector->OnEditTextChanged(control);
}

// The push/pull tool divides by this value, with 10 as the neutral setting: a higher volume gives
// a narrower bump.
int DepthPushPullControlsPanel::GetVolume() const
{
    return m_volumeSelector ? m_volumeSelector->GetSize() : kStartStrength;
}

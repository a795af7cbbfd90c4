#pragma once
// The properties panels of the two depth brushes. Both carry the fall-off curve and build on
// request the float stamp of a given diameter, kept until the panel changes; the depth brush
// adds its size, strength and Pull/Push choice, the push/pull brush its volume.

#include "platform/events/VxCommand.h"
#include "tools/CurveSelector.h"
#include "ui/ControlsPanel.h"

#include <memory>

class BrushSizeSelector;
class SizeSelector;

class DepthBrushControlsPanelBase : public ControlsPanel
{
public:
    using ShapeImage = CurveSelector::ShapeImage;

    DepthBrushControlsPanelBase(UIContainer* container, const VxRect<long>& rect, int32_t number);
    ~DepthBrushControlsPanelBase() override;

    void Create() override;
    // Every change of the panel goes through here: the stamp is built again when next asked.
    void Refresh() override;
    // The size x size stamp, owned by the panel until the next Refresh or another size; null
    // for a size under 1.
    ShapeImage* GetShapeImage(int size);

    CurveSelector* GetCurveSelector() const { return m_curveSelector.get(); }

protected:
    std::shared_ptr<ShapeImage> m_shapeImage;
    std::shared_ptr<CurveSelector> m_curveSelector;
};

class DepthBrushControlsPanel : public DepthBrushControlsPanelBase
{
public:
    static constexpr long kPull = 1;
    static constexpr long kPush = 2;
    static constexpr uint32_t kPullCommand = VxEvents::FourCharCode("dbPl");
    static constexpr uint32_t kPushCommand = VxEvents::FourCharCode("dbPs");

    DepthBrushControlsPanel(UIContainer* container, const VxRect<long>& rect, int32_t number);
    ~DepthBrushControlsPanel() override;

    void Create() override;
    VxEvents::OSStatus ChangeActionCmdCB(VxEvents::HICommand command);
    void OnEditTextChanged(VxWidgets::ControlRef control) override;

    long GetAction() const { return m_action; }
    // 0 before Create.
    int GetBrushSize() const;
    int GetStrength() const;
    BrushSizeSelector* GetBrushSizeSelector() const { return m_brushSizeSelector.get(); }
    SizeSelector* GetStrengthSelector() const { return m_strengthSelector.get(); }
    VxWidgets::ControlRef GetActionPopup() const;

private:
    static VxEvents::OSStatus PopupEvtHndlr(VxEvents::CallRef callRef,
                                            const VxEvents::EventRef& event, void* userData);

    long m_action = kPull;
    std::shared_ptr<BrushSizeSelector> m_brushSizeSelector;
    std::shared_ptr<SizeSelector> m_strengthSelector;
    int32_t m_popupId = 0;
    VxEvents::HandlerRef m_popupHandler;
};

class DepthPushPullControlsPanel : public DepthBrushControlsPanelBase
{
public:
    DepthPushPullControlsPanel(UIContainer* container, const VxRect<long>& rect, int32_t number);
    ~DepthPushPullControlsPanel() override;

    void Create() override;
    void OnEditTextChanged(VxWidgets::ControlRef control) override;

    // 10 before Create, the selector's start.
    int GetVolume() const;
    SizeSelector* GetVolumeSelector() const { return m_volumeSelector.get(); }

private:
    std::shared_ptr<SizeSelector> m_volumeSelector;
};

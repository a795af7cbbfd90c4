#pragma once
// The floating "Lenticular Image Info" window: the canvas size, the number of views, the lens
// and the viewing distance of the active lenticular document (for a layering window, of the
// document that holds its layer), read-only, each length in the unit of its own popup.

#include "document/AggregatingObserver.h"
#include "ui/UIWindow.h"

class LenticularImage;

class LenticularImageInfoWnd : public ToolWindow
{
public:
    enum ControlID : int32_t
    {
        kGroupBox = 200,
        kWidth = 202,
        kWidthUnits = 203,
        kHeight = 205,
        kHeightUnits = 206,
        kDepth = 208,
        kDepthUnits = 209,
        kViewsLabel = 301,
        kViews = 302,
        kLensLabel = 401,
        kLens = 402,
        kDistanceLabel = 501,
        kDistance = 502,
        kDistanceUnits = 503,
    };
    static constexpr uint16_t kF7Key = 0x62;

    LenticularImageInfoWnd();
    ~LenticularImageInfoWnd() override;

    void Create() override;
    void ObservableUpdated(Observable* sender, UpdateHint* hint) override;
    bool CanBeVisible() override { return true; }
    void UpdateToolWindowDisplay() override;
    VxRect<int> GetDefaultBounds() override;
    uint16_t GetVirtualKey() override { return kF7Key; }
    const SWinControlInfo* GetWindowControlList(int32_t& count) override;

    void Data2WindowControls();
    LenticularImage* GetShownDocument() const { return m_document; }

private:
    LenticularImage* m_document = nullptr;
    AggregatingObserver m_aggregatingObserver;

    static const SWinControlInfo ms_controlList[8];
};

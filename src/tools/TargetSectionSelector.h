#pragma once
// The labelled popup with which a tool panel names one sub-layer of the edited 2D-to-3D layer:
// every sub-layer but the working one, an item for none and, where offered, one for all. The
// choice is remembered for each working sub-layer, so switching back brings it back.

#include "foundation/VxGeometry.h"
#include "foundation/tstring.h"
#include "platform/events/VxEvents.h"
#include "platform/widgets/VxWindows.h"

#include <vector>

class ControlsPanel;
class GraphicalObject2DTo3D;

class TargetSectionSelector
{
public:
    // GetTargetDepthObjectIndex for the all item.
    static constexpr int kAll = -1;

    TargetSectionSelector(ControlsPanel* panel, const VxRect<long>& rect, const tstring& label,
                          int32_t baseId);
    virtual ~TargetSectionSelector();
    TargetSectionSelector(const TargetSectionSelector&) = delete;
    TargetSectionSelector& operator=(const TargetSectionSelector&) = delete;

    void Create();
    // The layer of the active document window; nothing happens without one.
    void UpdateDepthObjectList(bool offerAll);
    void UpdateDepthObjectList(GraphicalObject2DTo3D* object, bool offerAll);

    // The popup's item as an index: -1 all, 0..n-1 a sub-layer, n none; -2 for an empty popup.
    int GetTargetDepthObjectIndex() const;
    // The index a tool may act on: a sub-layer other than the working one, kAll where that item
    // is offered, and n (none) for everything else, a stale or empty popup included.
    int GetUsableTarget(int numLayers, int workingIndex, bool allOffered) const;
    static int UsableTarget(int raw, int numLayers, int workingIndex, bool allOffered);

    VxWidgets::ControlRef GetPopup() const;
    const VxRect<long>& GetRect() const { return m_rect; }
    const std::vector<int>& GetChoices() const { return m_choices; }

private:
    static VxEvents::OSStatus ControlEvtHndlr(VxEvents::CallRef callRef,
                                              const VxEvents::EventRef& event, void* userData);
    int DefaultChoice(int index, int numLayers, bool offerAll) const;

    ControlsPanel* m_panel;
    VxRect<long> m_rect;
    tstring m_label;
    int32_t m_baseId;
    int32_t m_popupId = 0;
    int m_workingIndex = -1;
    bool m_updating = false;
    std::vector<int> m_choices;
    // The popup outlives the selector in its window: its handler goes with the selector.
    VxEvents::HandlerRef m_handler;
};

#pragma once
// Anything that holds numbered controls (a window or a panel), with the anchor layout that
// moves and stretches them when the container's size changes.

#include "foundation/VxGeometry.h"
#include "platform/widgets/VxWindows.h"

#include <cstdint>

// The layout record of one control: for each edge an offset and an anchor. Anchor 0: offset
// from the container's edge on that side; 1: offset from the container's centre line; 2: the
// edge follows from the opposite edge and the control's present size.
struct SWinControlInfo
{
    int32_t controlNumber;
    int32_t leftOffset;
    int32_t leftAnchor;
    int32_t topOffset;
    int32_t topAnchor;
    int32_t rightOffset;
    int32_t rightAnchor;
    int32_t bottomOffset;
    int32_t bottomAnchor;
};

class UIContainer
{
public:
    virtual ~UIContainer() = default;

    virtual VxWidgets::WindowRef GetWinRef() = 0;
    virtual VxWidgets::ControlRef GetWinControlByID(int32_t number) = 0;
    virtual void ShowWinControl(int32_t number, bool show) = 0;
    virtual void EnableWinControl(int32_t number, bool enable, bool defaultButton) = 0;
    // Container coordinates: the window's content area, from (0, 0).
    virtual void GetContainerBounds(VxWidgets::Rect& bounds);
    virtual void ResizeContainer();
    virtual const SWinControlInfo* GetWindowControlList(int32_t& count);

    // The new bounds of a control whose present bounds are present, in container c.
    static VxWidgets::Rect ResizeControl(const SWinControlInfo& info, const VxWidgets::Rect& c,
                                         const VxWidgets::Rect& present);
};

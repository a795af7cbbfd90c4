#pragma once
// The placement rules of windows as plain functions over rectangles, so that they hold on any
// desktop: snapping a dragged tool window to its neighbours and to the screen, dropping a
// document window out from under a tool window, and keeping a stored rectangle on screen.

#include "foundation/VxGeometry.h"

#include <optional>
#include <vector>

namespace WindowGeometry {

// r: the proposed content bounds. titleBar: the window's title-bar bounds; sideTitle: the title
// bar is at the left side. others: the structure bounds of the other tool windows, in order.
// available: the screen area where windows may go. Only the position changes.
VxRect<int> SnapWindowRect(VxRect<int> r, const VxRect<int>& titleBar, bool sideTitle,
                           const std::vector<VxRect<int>>& others, const VxRect<int>& available);

// The new top-left corner of a document window's structure when its title bar lies wholly
// under one of the tool windows (the first in order); nothing otherwise.
std::optional<VxPoint<int>> DropBelowToolWindow(const VxRect<int>& titleBar,
                                                const std::vector<VxRect<int>>& toolStructures);

// Moves r (keeping its size) so that it starts inside the available area.
VxRect<int> KeepRectOnScreen(VxRect<int> r, const VxRect<int>& available);

// A stored window rectangle is used only when it is non-empty and fits the screen.
bool IsUsableStoredRect(const VxRect<int>& r, const VxRect<int>& screen);

} // namespace WindowGeometry

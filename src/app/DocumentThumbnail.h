#pragma once
// The picture a save puts into the package as "thumbnail.tif": the document at the centre
// view, 300 pixels wide.

#include "foundation/VxGeometry.h"

#include <functional>

class LenticularImage;

namespace DocumentThumbnail {

inline constexpr long kWidth = 300;
inline constexpr long kMaxHeight = 4096;
inline constexpr long kFirstBufferSide = 2048;
inline constexpr long kSmallestBufferSide = 64;

// The thumbnail's size for a bounding cube: 300 wide, the cube's aspect (height truncated,
// at most kMaxHeight, at least 1). False for a cube without width (or a height that is not a
// number), which gets no thumbnail.
bool SizeForCube(const VxCube<double>& cube, VxSize<long>& size);

// The pixel buffer's side: kFirstBufferSide, halved while trySide refuses it, never below
// kSmallestBufferSide. 0 when no side was accepted.
long ChooseBufferSide(const std::function<bool(long side)>& trySide);

// Renders the document and attaches the picture as its thumbnail. False, with the old
// thumbnail kept and a warning shown once per run, when there is nothing to draw or no pixel
// buffer could be made; errors of the drawing itself propagate.
bool Attach(LenticularImage& document);

// Replaces the renderer (tests without a GL context count the calls).
void SetRendererForTesting(std::function<bool(LenticularImage&)> renderer);
// Lets the next failure warn again.
void ResetWarningForTesting();

} // namespace DocumentThumbnail

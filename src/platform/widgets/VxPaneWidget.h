#pragma once
// The control in which a view shows the frames that its graphics context draws off screen. A
// press reaches the control's target as a control click, a right press as a contextual-menu
// click; the frame is painted at the control's logical size, which Qt scales on dense screens.

#include "platform/widgets/VxWindows.h"

#include <cstdint>
#include <string>
#include <vector>

namespace VxWidgets {

constexpr uint32_t kEventControlContextualMenuClick = 12;
constexpr uint32_t kEventControlClick = 13;

ControlRef CreateUserPaneControl(WindowRef window, const Rect& bounds);

// Replaces the shown frame with width x height RGBA pixels given lowest row first, as the
// graphics library reads them back, and schedules a repaint.
void SetPaneFrame(ControlRef control, int32_t width, int32_t height, const uint8_t* pixels,
                  int32_t rowBytes);
// Where a frame of width x height RGBA pixels may be written top row first straight into the
// shown frame, made that size: its top row, with the bytes between rows in rowBytes (a
// multiple of four). Null, with nothing changed, for no pane or an empty size. The pixels
// written are shown once PaneFrameWritten says they are there: all of the frame, or only the
// part given (in pixels from its upper left).
uint8_t* PaneFrameRows(ControlRef control, int32_t width, int32_t height, int32_t* rowBytes);
void PaneFrameWritten(ControlRef control, const Rect* only = nullptr);
// Repaints at once, all of the pane or the part given.
void RepaintPane(ControlRef control, const Rect* only = nullptr);

// One character as the graphics library's bitmaps take it: rows lowest first, each row whole
// bytes with the leftmost pixel in the highest bit; the origin (the pen position on the
// baseline) at (xorig, yorig) from the lower left, and the pen's advance.
struct BitmapGlyph
{
    int32_t width = 0;
    int32_t height = 0;
    float xorig = 0.0f;
    float yorig = 0.0f;
    float advance = 0.0f;
    std::vector<uint8_t> bits;
};

// Characters first .. first + count - 1 of a font file at a pixel size, one cell each. Empty
// when the file is no font or no GUI application runs.
std::vector<BitmapGlyph> RasterizeBitmapFont(const std::string& fontFile, double pixelSize,
                                             int first, int count);

} // namespace VxWidgets

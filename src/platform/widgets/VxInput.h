#pragma once
// Process-wide input and screen services of the desktop, each with a seam for tests: the key
// state (which keys are down, auto-repeat ignored), the facts of the screens, the one
// override cursor, the web-address opener and the interface font.

#include "platform/widgets/VxWindows.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace VxWidgets {

// Modifier bits as the layers above name them: option is Alt, command is Ctrl, control is Meta.
constexpr uint32_t kShiftKey = 1u << 9;
constexpr uint32_t kCmdKey = 1u << 8;
constexpr uint32_t kOptionKey = 1u << 11;
constexpr uint32_t kControlKey = 1u << 12;

// Starts watching the keyboard of the whole application (once).
void InstallKeyStateTracker();
bool IsKeyDown(int qtKey);
bool IsSpaceBarDown();
uint32_t GetCurrentModifiers();
// Where the mouse is now, in global logical pixels.
Point GetGlobalMouseLocation();
// Milliseconds within which a second press counts as a double click: the desktop's setting,
// 400 before the application object exists.
uint32_t GetDoubleClickInterval();
// For tests: as if the key went down or up.
void SetKeyDownForTesting(int qtKey, bool down);
// Turns Qt keyboard modifier bits into the bits above.
uint32_t ModifiersFromQt(uint32_t qtModifiers);

struct ScreenFacts
{
    int32_t depth = 24;
    Rect bounds;
    // Where windows may go: without panels and docks.
    Rect available;
    // The physical width; 0 when the screen does not tell it.
    double widthMillimetres = 0;
    // Logical pixels per inch across.
    double logicalDpi = 96;
};
// The main screen's facts; a provider set for tests replaces the desktop's.
ScreenFacts GetMainScreenFacts();
void SetScreenFactsProvider(std::function<ScreenFacts()> provider);

// The cursor shown over every window. A theme cursor by number (0 the arrow), a cursor from
// the shipped resources by id, or one made from an RGBA image with its hot spot.
void ShowThemeCursor(int32_t number);
// False when the resources hold no cursor with that id.
bool ShowResourceCursor(int32_t id);
// Returns a key for the cursor made, never 0.
uint64_t ShowImageCursor(const uint8_t* rgba, int32_t width, int32_t height, int32_t hotX,
                         int32_t hotY);
// The key of the image cursor shown now, 0 when the cursor shown is not one of ours.
uint64_t GetShownImageCursor();
// Cursors set by code outside the cursor functions (for tests: someone else's cursor).
void ShowForeignCursor();
// The busy cursor over every window from Begin to the matching End, which brings back the
// cursor shown before. Pairs nest.
void BeginBusyCursor();
void EndBusyCursor();
void ReleaseImageCursor(uint64_t key);

// Hands the address to the desktop's opener as one argument, never through a shell.
bool LaunchURL(const std::string& url);
void SetURLOpener(std::function<bool(const std::string&)> opener);

// Loads the shipped interface font and makes it the application's; false when the file is
// missing or unreadable.
bool InstallInterfaceFont(const std::string& fontFile, int pixelSize);

} // namespace VxWidgets

namespace VxWidgets {
// Reads a picture file into RGBA pixels, top row first; false when it cannot be read.
bool ReadRGBAImage(const std::string& file, int32_t& width, int32_t& height,
                   std::vector<uint8_t>& pixels);
} // namespace VxWidgets

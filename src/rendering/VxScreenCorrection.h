#pragma once
// Converting a view's frame from the render profile into the display's. The graphics-card
// methods need renderer extensions that software renderers lack; every frame that needs a
// correction is converted on the CPU: read back, colour-matched, drawn back in place.

#include <boost/shared_ptr.hpp>

class VxColorProfile;
class VxImage;

namespace VxScreenCorrection {

enum Method
{
    kCpu = 0,
    kNvTextureShader = 1,
    kAtiFragmentShader = 2,
};

// What the renderer's extension string offers.
Method ChooseMethod(const char* extensions);
// Chosen once per process from the context current on the first call; -1 before.
int GetChosenMethod();

// Corrects the frame in the current context's viewport from the render profile to the display
// profile. Returns whether the frame was read back (not when both profiles are the same, or
// without a render profile).
bool UpdateContextImageForScreen();
// The same between two given profiles.
bool CorrectFrame(const boost::shared_ptr<VxColorProfile>& render,
                  const boost::shared_ptr<VxColorProfile>& screen);

// Draws an image (top row first) so that it covers the current viewport from its lower-left
// corner, whatever raster position earlier drawing left behind.
void DrawImageOverViewport(const VxImage& image);

} // namespace VxScreenCorrection

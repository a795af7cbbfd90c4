#pragma once

// Readers that draw into an offscreen world see its pixels as a byte image.

class VxImage;
struct VxGWorld;

// A byte image over the world's port pixels (borrowed); null when the world has none.
VxImage* VxViewGWorld(VxGWorld* world);

#pragma once

// The eight orientations a picture file may record (EXIF and the TIFF tag share the numbers):
// how the stored rows and columns stand to the upright picture.

#include <cstdint>

class VxMatrix3x3;

// Anything outside 1..8 is taken as 1: a file that records nonsense is shown as stored.
int VxNormaliseOrientation(int orientation);
// Orientations 5 to 8 exchange width and height.
bool VxOrientationSwapsAxes(int orientation);
// Composes onto matrix, acting on a point before what matrix held, the map from the stored
// pixel positions of a picture stored width × height to its upright ones.
void VxComposeOrientation(VxMatrix3x3& matrix, int orientation, long width, long height);

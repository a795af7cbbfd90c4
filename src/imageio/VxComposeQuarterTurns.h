#pragma once

// The turn that the importer and movie readers apply after the caller's scale and move.

class VxMatrix3x3;

// Turns a picture of width × height pixels clockwise by quarter turns (rows counted
// downwards) before what the matrix did so far; the turned picture starts at (0, 0).
void VxComposeQuarterTurns(VxMatrix3x3& matrix, int quarterTurns, long width, long height);

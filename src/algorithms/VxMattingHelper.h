#pragma once

// Mask dilation for the matting solver, which decides where weights are worth computing.
// Masks are width x height booleans, row by row. Despite the names these grow the true
// region: an output pixel is true when any input pixel within the radius is.

class VxMattingHelper
{
public:
    // Along rows (X) or along columns (Y); input and output must be different arrays.
    void ErodeMaskInXAxis(const bool* in, bool* out, int width, int height, int radius) const;
    void ErodeMaskInYAxis(const bool* in, bool* out, int width, int height, int radius) const;
    // Both passes, a (2r + 1) x (2r + 1) square, through the work mask; input and output may be
    // the same array.
    void ErodeMaskInXYAxis(const bool* in, bool* out, bool* work, int width, int height,
                           int radius) const;
};

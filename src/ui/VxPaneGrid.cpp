/*
 * Computes the positions and labels of a floor grid from a content box, working outwards from the
 * box's centre.
 */
#include "ui/VxPaneGrid.h"

#include "foundation/VxCharConverter.h"

#include <cmath>
#include <sstream>

namespace {

// Multiples of the spacing, computed from the first line so long grids do not drift.
std::vector<double> Lines(double from, double to, double spacing)
{
    std::vector<double> lines;
    // Both ends get a line, hence the 1: from -6 to 6 by 2 makes 7 lines. Rounding keeps a
    // quotient just off a whole number from losing one.
    const double count = std::round((to - from) / spacing) + 1.0;
    for (double i = 0; i < count; ++i)
        lines.push_back(from + i * spacing);
    return lines;
}

} // namespace

VxGridLayout ComputeGridLayout(const VxCube<double>& box)
{
    VxGridLayout grid;
    for (double v : {box.left, box.right, box.top, box.bottom, box.back, box.front})
        if (!std::isfinite(v))
            return grid;
    const double s = box.right - box.left > 40.0 ? 4.0 : 2.0;
    const double cx = (box.left + box.right) * 0.5;
    const double cy = (box.top + box.bottom) * 0.5;
    const double cz = (box.back + box.front) * 0.5;
    grid.spacing = s;
    // Floor and ceil push the ends outwards to multiples of s. A box from 0 to 10 has its centre
    // at 5 and a spacing of 2, so the ends are -10 and 10.
    grid.x0 = std::floor((box.left - cx - 2 * s) / s) * s;
    grid.x1 = std::ceil((box.right - cx + 2 * s) / s) * s;
    grid.z0 = std::floor((box.back - cz - 2 * s) / s) * s;
    grid.z1 = std::ceil((box.front - cz + 2 * s) / s) * s;
    grid.floorY = box.bottom - cy;
    grid.xs = Lines(grid.x0, grid.x1, s);
    grid.zs = Lines(grid.z0, grid.z1, s);
    return grid;
}

std::string GridLabel(double value)
{
    std::wostringstream text;
    text << value;
    return VxCharConverter::TStringToString(text.str());
}

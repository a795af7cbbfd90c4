#pragma once
// Where the floor grid under a pane's content goes: lines on multiples of the spacing measured
// from the content box's centre, reaching at least two spacings beyond the box on every side,
// at the level of the box's bottom. Coordinates are relative to the box's centre, which is
// where the grid is drawn from, so the labels read as offsets from it.

#include "foundation/VxGeometry.h"

#include <string>
#include <vector>

struct VxGridLayout
{
    double spacing = 0.0;
    double x0 = 0.0;
    double x1 = 0.0;
    double z0 = 0.0;
    double z1 = 0.0;
    double floorY = 0.0;
    // The lines across x (running in z) and across z (running in x).
    std::vector<double> xs;
    std::vector<double> zs;
};

// box: the content's box in the coordinate base. A box with a non-finite side has no grid.
VxGridLayout ComputeGridLayout(const VxCube<double>& box);

// The label of a grid line: at most 6 significant digits, no trailing zeros ("-4", "2", "10").
std::string GridLabel(double value);

#pragma once
// Which tiles of a tiled texture a primitive can show, and where on the screen each of them
// lands. The recorder replays a primitive once per tile; without this every pass rasterises
// the whole primitive, and a picture shown at full size in a small view would be drawn once
// for every tile of the picture.
//
// Texture coordinates vary linearly over each triangle in clip space, so clipping the
// triangles with linear interpolation of every attribute is exact: first against the view
// volume's sides (what can reach the viewport), then against a tile's coordinate box (what
// that tile can colour). The bounds found are widened by a texel and a pixel so that filtering
// and rounding can never put a visible fragment outside them.

#include "foundation/VxGeometry.h"

#include <array>
#include <cstddef>
#include <vector>

namespace VxTileCulling {

struct ClipVertex
{
    double x, y, z, w; // clip space
    double s, t;       // texture coordinates after the unit's texture matrix
};
typedef std::vector<ClipVertex> Polygon;

// The triangles (vertex indices) that a filled primitive of the mode rasterises; false for a
// mode that draws points or lines.
bool Triangulate(unsigned long mode, size_t count, std::vector<std::array<size_t, 3>>& triangles);

// Keeps the part of the polygon where a·(x, y, z, w, s, t) + d ≥ 0.
void ClipAgainst(Polygon& polygon, const double a[6], double d);

// Keeps the part of the polygon inside the view volume's four sides.
void ClipToViewSides(Polygon& polygon);

// The box of the texture coordinates over the polygons; false when they are all empty.
bool TextureBounds(const std::vector<Polygon>& polygons, VxRect<double>& box);

// The window rectangle (GL's origin, lower left) that holds every fragment of the polygons
// whose texture coordinates fall inside texBox; false when there is none.
bool WindowBounds(const std::vector<Polygon>& polygons, const VxRect<double>& texBox,
                  const int viewport[4], VxRect<long>& window);

} // namespace VxTileCulling

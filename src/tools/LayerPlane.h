#pragma once
// Where a 2D-to-3D layer's own plane lies in the layer's container for one view: its location
// for the view, then its document's anti-projection at depth 0. The panes give points in the
// container, so the tools take them back through PlaneFromContainer, and anything drawn on the
// layer (the brush sketch, a lasso outline) goes through the matrix itself.

#include "foundation/VxGeometry.h"
#include "foundation/VxMatrix4x4.h"

class GraphicalObject2DTo3D;

// Without an enclosing document only the location applies.
VxMatrix4x4 GetLayerPlaneMatrix(GraphicalObject2DTo3D* object, int view);

// The inverse of a plane matrix on the plane itself. A flat layer's location has no depth
// scale, so the 4 x 4 matrix is singular; what is inverted is its action on z = 0 (x, y and
// the homogeneous row), and a container point is taken along the line of sight, its own z
// left aside: exact for the layer as the panes show it, facing the viewer.
class PlaneFromContainer
{
public:
    explicit PlaneFromContainer(const VxMatrix4x4& plane);
    // False when the plane is seen edge-on (it covers no area in the container).
    bool IsValid() const { return m_valid; }
    VxPoint<double> operator()(const VxPoint3d<double>& container) const;

private:
    double m_inverse[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    bool m_valid = false;
};

/*
 * Gives the matrix that takes a layer's plane into its container for one view, and inverts it for
 * points of that plane. GetLayerPlaneMatrix joins the layer's location with the anti-projection of
 * the nearest LenticularImage above it. PlaneFromContainer does the 3 x 3 inversion once, in its
 * constructor, so converting a point later costs one matrix product and a division by w.
 */
#include "tools/LayerPlane.h"

#include "depth/GraphicalObject2DTo3D.h"
#include "document/LenticularImage.h"

#include <cmath>

VxMatrix4x4 GetLayerPlaneMatrix(GraphicalObject2DTo3D* object, int view)
{
    VxMatrix4x4 m = object->GetLocationMatrix(view);
    for (GraphicalObject* o = object->GetContainer(); o; o = o->GetContainer())
        if (auto* doc = dynamic_cast<LenticularImage*>(o)) {
            m.MultBy(doc->GetAntiProjectionMatrix(object, view, 0.0), true);
            break;
        }
    return m;
}

PlaneFromContainer::PlaneFromContainer(const VxMatrix4x4& plane)
{
    // (u, v, 1) on the plane to (x, y, w) in the container.
    const int rc[3] = {0, 1, 3};
    double a[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            a[r][c] = plane.Get(rc[r], rc[c]);
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    // Leaving here keeps the identity in m_inverse and m_valid false, so a caller that skips
    // IsValid gets the x and y it passed in.
    if (!std::isfinite(det) || std::fabs(det) < 1e-300)
        return;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // The cofactor of (c, r), which puts the adjugate's transpose in place.
            const int r0 = (c + 1) % 3, r1 = (c + 2) % 3;
            const int c0 = (r + 1) % 3, c1 = (r + 2) % 3;
            m_inverse[r][c] = (a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0]) / det;
        }
    m_valid = true;
}

VxPoint<double> PlaneFromContainer::operator()(const VxPoint3d<double>& d) const
{
    double out[3];
    for (int r = 0; r < 3; ++r)
        out[r] = m_inverse[r][0] * d.x + m_inverse[r][1] * d.y + m_inverse[r][2];
    // A w of 0 is replaced by 1, so the quotients below are not divided by zero.
    const double w = out[2] != 0.0 ? out[2] : 1.0;
    return VxPoint<double>(out[0] / w, out[1] / w);
}

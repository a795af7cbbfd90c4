/*
 * Moves a point that has depth onto the line between the camera and its place on the picture
 * plane, and undoes it. Initialize reduces a placement to a few floats, which the mappings, the
 * per-depth matrix and the ray clipping then read. With Sz 1, offsets 0 and D 10000, depth 100
 * becomes 100 x 10000 / 10100 = 99.01 and the lateral factor -0.0099, so x 0.5 becomes 0.495.
 * Mapping x and y also writes that factor, which is why Forward and Inverse are not const.
 */
#include "document/AntiProjection.h"

#include <cmath>

namespace {

// A placement offset this small is rounding noise of the matrix products, not a shift.
constexpr double kNegligibleOffset = 1e-10;

// Subtracting the image of the origin removes the translation and leaves the length of one matrix
// axis. The result is never negative, so a mirrored axis loses its sign.
double AxisLength(const VxMatrix4x4& m, const VxPoint3d<double>& origin, int axis)
{
    VxPoint3d<double> unit;
    (axis == 0 ? unit.x : axis == 1 ? unit.y : unit.z) = 1.0;
    const VxPoint3d<double> p = m * unit;
    return VxPoint3d<double>(p.x - origin.x, p.y - origin.y, p.z - origin.z).Length();
}

// A layer squeezed to nothing along an axis has no meaningful offset ratio along it; 0 keeps
// the mapping finite instead of spreading infinities into every vertex.
double SafeRatio(double value, double scale)
{
    return scale == 0.0 ? 0.0 : value / scale;
}

} // namespace

AntiProjectionCalculator::AntiProjectionCalculator()
{
    Initialize(VxMatrix4x4(), VxPoint3d<double>(), VxPoint3d<double>(), 10000.0);
}

AntiProjectionCalculator::AntiProjectionCalculator(const VxMatrix4x4& placement,
                                                   const VxPoint3d<double>& reference,
                                                   const VxPoint3d<double>& probe,
                                                   double viewingDistance)
{
    Initialize(placement, reference, probe, viewingDistance);
}

void AntiProjectionCalculator::Initialize(VxMatrix4x4 placement, const VxPoint3d<double>& reference,
                                          const VxPoint3d<double>& probe, double viewingDistance)
{
    // The distance must not be zero: its inverse is stored and scales the lateral factor.
    const float d = static_cast<float>(viewingDistance);
    m_values[kD] = d;
    m_values[kID] = 1.0f / d;

    // Measured from the reference point: the camera sits at distance D in front of it.
    placement.Translate(-reference.x, -reference.y, -reference.z, false);
    const VxMatrix4x4 r = GetSclaeAndTranslationByCenter(placement, probe);
    const VxPoint3d<double> o = r * VxPoint3d<double>();
    const double sx = AxisLength(r, o, 0);
    const double sy = AxisLength(r, o, 1);
    const double sz = AxisLength(r, o, 2);
    const double ox = std::fabs(o.x) < kNegligibleOffset ? 0.0 : o.x;
    const double oy = std::fabs(o.y) < kNegligibleOffset ? 0.0 : o.y;

    m_values[kSz] = static_cast<float>(sz);
    m_values[kOz] = static_cast<float>(o.z);
    m_values[kOx] = static_cast<float>(SafeRatio(ox, sx));
    m_values[kOy] = static_cast<float>(SafeRatio(oy, sy));
    m_values[kQ] = static_cast<float>(SafeRatio(o.z, sz));
}

VxMatrix4x4
AntiProjectionCalculator::GetSclaeAndTranslationByCenter(const VxMatrix4x4& m,
                                                         const VxPoint3d<double>& centre)
{
    const VxPoint3d<double> o = m * VxPoint3d<double>();
    const double sx = AxisLength(m, o, 0);
    const double sy = AxisLength(m, o, 1);
    const double sz = AxisLength(m, o, 2);
    VxMatrix4x4 result;
    result.Translate(o.x, o.y, o.z, false);
    result.Scale(sx, sy, sz, true);
    const VxPoint3d<double> target = m * centre;
    const VxPoint3d<double> now = result * centre;
    // Dropping the rotation displaces centre, so the difference is added back. If m turns x into
    // y, centre (1, 0, 0) belongs at (0, 1, 0) but lands on (1, 0, 0), and the shift is (-1, 1,
    // 0).
    result.Translate(target.x - now.x, target.y - now.y, target.z - now.z, false);
    return result;
}

VxMatrix4x4 AntiProjectionCalculator::GetMatrixForDepth(double depth)
{
    const double q = m_values[kQ];
    const double dist = m_values[kD];
    // Same formula as ForwardDepth, in double. The matrix adds z - depth, so it is right just for
    // points at this depth.
    const double z = (q + depth) * dist / (depth * m_values[kSz] + m_values[kOz] + dist) - q;
    const double f = (m_values[kSz] * -z - m_values[kOz]) / dist;
    m_values[kF] = static_cast<float>(f);
    VxMatrix4x4 result;
    result.Translate(f * m_values[kOx], f * m_values[kOy], z - depth, false);
    result.Scale(1.0 + f, 1.0 + f, 1.0, true);
    return result;
}

void AntiProjectionCalculator::LocalScaleAndTrans(VxSize<float> scale, VxSize<float> offset)
{
    // Works because the mapping scales x + Ox as a whole. With Ox 0, offset 0.25 and scale 0.5 the
    // new Ox is 0.5, and local 0 still lies 0.5 x 0.5 = 0.25 from the axis. Neither scale may be
    // zero.
    m_values[kOx] = (m_values[kOx] + offset.width) / scale.width;
    m_values[kOy] = (m_values[kOy] + offset.height) / scale.height;
}

void AntiProjectionCalculator::MoveRayToCameraFront(VxPoint3d<double>& p,
                                                    VxPoint3d<double>& q) const
{
    VxPoint3d<double> dir(q.x - p.x, q.y - p.y, q.z - p.z);
    // A ray parallel to the camera plane cannot be brought in front of it by sliding along itself.
    if (dir.Length() == 0.0 || dir.z == 0.0)
        return;
    dir.Normalize();
    const double sz = m_values[kSz];
    const double dist = m_values[kD];
    // The offset Oz is left out of the test: the camera plane is taken at Sz z = D.
    auto moveBack = [&](VxPoint3d<double>& end) {
        if (sz * end.z > dist) {
            // Puts the end at Sz z = D - 0.01 whichever way the ray points, as dir.z cancels out.
            // With Sz 2, D 100 and z 60, z becomes 49.995.
            const double t = (sz * end.z - dist + 0.01) / sz / dir.z;
            end.x -= t * dir.x;
            end.y -= t * dir.y;
            end.z -= t * dir.z;
        }
    };
    moveBack(p);
    moveBack(q);
}

bool AntiProjectionCalculator::operator==(const AntiProjectionCalculator& other) const
{
    for (int i = 0; i < kCount; ++i)
        if (!(m_values[i] == other.m_values[i]))
            return false;
    return true;
}

VxPoint3d<double> AntiProjectionCalculator::Forward(const VxPoint3d<double>& uniform)
{
    const float z = ForwardDepth(static_cast<float>(uniform.z));
    float x = static_cast<float>(uniform.x);
    float y = static_cast<float>(uniform.y);
    ForwardLateral(z, x, y);
    return VxPoint3d<double>(x, y, z);
}

VxPoint3d<double> AntiProjectionCalculator::Inverse(const VxPoint3d<double>& antiProjected)
{
    const float z = static_cast<float>(antiProjected.z);
    float x = static_cast<float>(antiProjected.x);
    float y = static_cast<float>(antiProjected.y);
    // Needs the anti-projected z, so z is passed on before InverseDepth turns it back into a
    // depth.
    InverseLateral(z, x, y);
    return VxPoint3d<double>(x, y, InverseDepth(z));
}

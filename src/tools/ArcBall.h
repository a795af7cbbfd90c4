#pragma once
// Turns drags in a view into a rotation by the arcball method: every point of the view maps
// onto a unit sphere, and the rotation carries the sphere point of the press onto that of the
// mouse. Each drag gives the whole rotation from the press on top of the rotation that held
// at the press, so dragging back to the press point restores it.

#include "foundation/VxGeometry.h"
#include "foundation/VxMatrix4x4.h"

struct Tuple4f_t
{
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 0;
};

class ArcBall_t
{
public:
    ArcBall_t(float width, float height);

    void click(const VxPoint<double>& point);
    void drag(const VxPoint<double>& point, Tuple4f_t& rotation);
    VxMatrix4x4 GetCurrentRotation() const;
    void SetCurrentRotation(const VxMatrix4x4& m);

    // The view pixel on the sphere: inside the inscribed circle on the front half, outside it
    // on the rim.
    VxPoint3d<double> MapToSphere(const VxPoint<double>& point) const;
    // Sets both factors for a view of that size.
    void SetBounds(float width, float height);

    // Callers may overwrite these before a press.
    float m_adjustWidth;
    float m_adjustHeight;

private:
    VxPoint3d<double> m_start;
    VxPoint3d<double> m_end;
    float m_transform[16];
    VxMatrix4x4 m_lastRotation;
    VxMatrix4x4 m_thisRotation;
};

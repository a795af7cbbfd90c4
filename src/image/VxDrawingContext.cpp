/*
 * Maps points, rectangles and x lengths between data and device coordinates through a pair of
 * matrices that SetData2DeviceContextMatrix sets together. Rectangles go through the virtual point
 * forms, so a subclass that overrides those changes the rectangle mapping as well.
 */
#include "image/VxDrawingContext.h"

VxDrawingContext::VxDrawingContext() = default;

VxDrawingContext::~VxDrawingContext() = default;

double VxDrawingContext::Data2DeviceContextScaleX(double length)
{
    // Under a mirroring matrix entry (0, 0) is negative, and the length comes out negative too.
    return length * m_data2Device.Get(0, 0);
}

double VxDrawingContext::DeviceContext2DataScaleX(double length)
{
    return length * m_device2Data.Get(0, 0);
}

VxPoint<double> VxDrawingContext::Data2DeviceContext(const VxPoint<double>& p)
{
    return m_data2Device * p;
}

VxPoint<double> VxDrawingContext::DeviceContext2Data(const VxPoint<double>& p)
{
    return m_device2Data * p;
}

VxRect<double> VxDrawingContext::Data2DeviceContext(const VxRect<double>& r)
{
    const VxPoint<double> a = Data2DeviceContext(VxPoint<double>(r.left, r.top));
    const VxPoint<double> b = Data2DeviceContext(VxPoint<double>(r.right, r.bottom));
    return VxRect<double>(a.x, a.y, b.x, b.y);
}

VxRect<double> VxDrawingContext::DeviceContext2Data(const VxRect<double>& r)
{
    const VxPoint<double> a = DeviceContext2Data(VxPoint<double>(r.left, r.top));
    const VxPoint<double> b = DeviceContext2Data(VxPoint<double>(r.right, r.bottom));
    return VxRect<double>(a.x, a.y, b.x, b.y);
}

void VxDrawingContext::UpdateImageinCache(VxImage*, tstring) {}

void VxDrawingContext::InsertImageinCache(const FileLocation&) {}

void VxDrawingContext::SetData2DeviceContextMatrix(const VxMatrix3x3& m)
{
    m_data2Device = m;
    // Inverse works in place, so it runs on a copy and m_data2Device keeps the forward mapping.
    m_device2Data = m;
    m_device2Data.Inverse();
}

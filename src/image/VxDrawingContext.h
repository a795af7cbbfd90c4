#pragma once

// Drawing of vector shapes into byte images. Shapes are given in data coordinates (those of
// the document or picture being edited) and mapped to device coordinates, the pixels of the
// target image, by a 3 × 3 matrix.

#include "foundation/VxGeometry.h"
#include "foundation/VxMatrix3x3.h"
#include "foundation/tstring.h"

#include <vector>

class FileLocation;
class ImageFileReader;
class VxImage;

class VxDrawingContext
{
public:
    VxDrawingContext();
    virtual ~VxDrawingContext();

    // A new context over the image (owned by the caller) whose data-to-device matrix is the
    // inverse of m, m mapping device to data.
    virtual VxDrawingContext* CreateDrawingContextForImage(VxImage* image,
                                                           const VxMatrix3x3& m) = 0;

    // Lengths scale by the matrix's first entry only: the y scale is never used for them.
    virtual double Data2DeviceContextScaleX(double length);
    virtual double DeviceContext2DataScaleX(double length);
    virtual VxPoint<double> Data2DeviceContext(const VxPoint<double>& p);
    virtual VxPoint<double> DeviceContext2Data(const VxPoint<double>& p);
    // The two corners mapped through the point forms, not re-ordered.
    virtual VxRect<double> Data2DeviceContext(const VxRect<double>& r);
    virtual VxRect<double> DeviceContext2Data(const VxRect<double>& r);

    virtual void DrawFileFromReader(ImageFileReader* reader, const VxMatrix3x3& m) = 0;
    virtual void DrawRectangle(const VxRect<double>& r, double width) = 0;
    virtual void DrawFilledRectangle(const VxRect<double>& r) = 0;
    virtual void Clear() = 0;
    virtual void ClearRectangle(const VxRect<double>& r) = 0;
    virtual void DrawCircle(const VxPoint<double>& centre, double radius) = 0;
    virtual void DrawFilledCircle(const VxPoint<double>& centre, double radius) = 0;
    virtual void DrawEllipseInRect(const VxRect<double>& r, double x, double y, double z) = 0;
    virtual void DrawFilledEllipseInRect(const VxRect<double>& r) = 0;
    virtual void DrawLines(const std::vector<VxPoint<double>>& points, double width,
                           bool closed) = 0;
    virtual void DrawLine(const VxPoint<double>& from, const VxPoint<double>& to, double width) = 0;
    virtual void DrawSquareAtPoint(const VxPoint<double>& centre, double size) = 0;
    virtual void DrawCrossAtPoint(const VxPoint<double>& centre, double size) = 0;
    virtual void DrawImage(VxImage* image, const VxMatrix3x3& m, const VxRect<double>& source,
                           const VxRect<double>& destination, tstring name, int number) = 0;
    virtual void DrawMask(VxImage* mask, const VxPoint<long>& at) = 0;
    virtual void UpdateImageinCache(VxImage* image, tstring name);
    virtual void InsertImageinCache(const FileLocation& location);
    // The data-to-device matrix becomes m and the device-to-data matrix its inverse (m itself
    // when m is singular).
    virtual void SetData2DeviceContextMatrix(const VxMatrix3x3& m);
    virtual void SetGrayColor(double gray, double alpha) = 0;
    virtual void SetRGBAColor(double red, double green, double blue, double alpha) = 0;
    virtual void SetCMYKAColor(double cyan, double magenta, double yellow, double black,
                               double alpha) = 0;

    const VxMatrix3x3& GetData2DeviceMatrix() const { return m_data2Device; }
    const VxMatrix3x3& GetDevice2DataMatrix() const { return m_device2Data; }
    const VxRect<double>& GetDeviceRect() const { return m_deviceRect; }

protected:
    VxMatrix3x3 m_data2Device;
    VxMatrix3x3 m_device2Data;
    VxRect<double> m_deviceRect;
};

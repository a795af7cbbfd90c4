#pragma once

// The drawing context over a byte image. The 2-D engine works out which pixels a shape covers
// (anti-aliasing off: a pixel is covered when its centre is inside); this class composites
// the current colour through that coverage into the image's own pixels, for gray, RGB and
// CMYK images with or without alpha (straight or premultiplied). Only the image's inner
// pixels are drawn: the border is never touched.
//
// Device y grows downward from the image's first row. Line width, caps, joins and the colour
// persist between operations, except inside DrawLine and DrawDashedCircle.

#include "image/VxDrawingContext.h"
#include "platform/draw/VxCoverage.h"

#include <array>

class VxDrawingContextQuartz : public VxDrawingContext
{
public:
    // Throws UNSUPPORTED_FORMAT_ERR for an image that is not 8-bit gray, RGB or CMYK.
    explicit VxDrawingContextQuartz(VxImage* image);
    ~VxDrawingContextQuartz() override;

    VxDrawingContext* CreateDrawingContextForImage(VxImage* image, const VxMatrix3x3& m) override;

    // No reader output is ever attached to this context, so nothing is drawn.
    void DrawFileFromReader(ImageFileReader* reader, const VxMatrix3x3& m) override;
    // Strokes with the current line width; the width argument is not applied.
    void DrawRectangle(const VxRect<double>& r, double width) override;
    void DrawFilledRectangle(const VxRect<double>& r) override;
    // Every sample of the covered pixels becomes 0.
    void Clear() override;
    void ClearRectangle(const VxRect<double>& r) override;
    void DrawCircle(const VxPoint<double>& centre, double radius) override;
    void DrawFilledCircle(const VxPoint<double>& centre, double radius) override;
    void DrawEllipseInRect(const VxRect<double>& r, double x, double y, double z) override;
    void DrawFilledEllipseInRect(const VxRect<double>& r) override;
    // Sets the line width, round joins and round caps (they stay set); closed paths are filled
    // and stroked in one pass.
    void DrawLines(const std::vector<VxPoint<double>>& points, double width, bool closed) override;
    // The line is a closed two-point path: its ends are round only while the current joins
    // are round, otherwise flat at the end points.
    void DrawLine(const VxPoint<double>& from, const VxPoint<double>& to, double width) override;
    void DrawSquareAtPoint(const VxPoint<double>& centre, double size) override;
    void DrawCrossAtPoint(const VxPoint<double>& centre, double size) override;
    // The whole image, upright and bilinearly scaled into the destination rectangle mapped by
    // data-to-device × m, blended by its alpha. The source rectangle, name and number are not
    // used.
    void DrawImage(VxImage* image, const VxMatrix3x3& m, const VxRect<double>& source,
                   const VxRect<double>& destination, tstring name, int number) override;
    // Paints the current colour through a one-channel 8-bit mask whose pixel (0, 0) lies on
    // the device pixel at. Mask samples are inverse coverage: 0 paints fully, 255 not at all.
    void DrawMask(VxImage* mask, const VxPoint<long>& at) override;
    void SetGrayColor(double gray, double alpha) override;
    void SetRGBAColor(double red, double green, double blue, double alpha) override;
    void SetCMYKAColor(double cyan, double magenta, double yellow, double black,
                       double alpha) override;

    void DrawDashedCircle(const VxPoint<double>& centre, double radius, double phase,
                          const float* lengths, int count);

    const VxStrokeStyle& GetStrokeStyle() const { return m_style; }

private:
    enum class ColorKind
    {
        kGray,
        kRGB,
        kCMYK
    };

    VxDrawPath CirclePath(const VxPoint<double>& centre, double radius);
    VxDrawPath EllipsePath(const VxRect<double>& r);
    VxDrawPath RectPath(const VxRect<double>& r);
    void Fill(const VxDrawPath& path);
    void Stroke(const VxDrawPath& path, const VxStrokeStyle& style);
    // Composites the colour into every pixel by its coverage (0 to 255).
    void Paint(const VxCoverage& coverage);
    void Erase(const VxCoverage& coverage);
    // The colour as samples of the image's colour space.
    std::array<unsigned char, 4> DeviceColor() const;

    double m_deviceHeight = 0.0;
    VxImage* m_image = nullptr;
    VxStrokeStyle m_style;
    ColorKind m_colorKind = ColorKind::kGray;
    std::array<double, 4> m_color{0.0, 0.0, 0.0, 0.0};
    double m_alpha = 1.0;
};

#pragma once
// The photo a program test separates: a textured, blotchy object with a soft edge, standing on a
// textured background, both with the grain of a camera's noise. The object is red and the
// background blue, so either tells itself apart from the program's greys on the screen.

#include <QImage>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

namespace programtest {

struct Photo
{
    int width = 1800;
    int height = 1200;
    double cx = 930, cy = 610;
    double radius = 330;
    double edge = 5; // the soft edge's width

    // The object's radius in the direction of (x, y): a lobed outline, not a circle.
    double RadiusAt(double x, double y) const
    {
        const double angle = std::atan2(y - cy, x - cx);
        return radius * (1 + 0.09 * std::sin(5 * angle) + 0.04 * std::cos(3 * angle + 1));
    }
    // Signed distance of pixel (x, y) from the object's outline along its ray, negative inside.
    double EdgeDistance(double x, double y) const
    {
        return std::hypot(x + 0.5 - cx, y + 0.5 - cy) - RadiusAt(x + 0.5, y + 0.5);
    }
    static double Grain(int x, int y)
    {
        uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return double((h ^ (h >> 16)) & 0xffff) / 65535.0 - 0.5;
    }
    QImage Image() const
    {
        QImage image(width, height, QImage::Format_RGB888);
        for (int y = 0; y < height; ++y) {
            uchar* row = image.scanLine(y);
            for (int x = 0; x < width; ++x) {
                const double grain = Grain(x, y);
                // Background: woven stripes of blue.
                const double weave = std::sin(x * 0.11) * std::cos(y * 0.07);
                const double br = 35 + 14 * weave + 16 * grain;
                const double bg = 80 + 22 * weave + 20 * grain;
                const double bb = 195 + 25 * std::sin((x + y) * 0.03) + 20 * grain;
                // Object: red blotches and a fine ripple.
                const double blotch = std::sin(x * 0.045 + 1) * std::sin(y * 0.038) +
                                      0.5 * std::sin((x - y) * 0.09);
                const double fr = 215 + 20 * blotch + 18 * grain;
                const double fg = 70 + 30 * blotch + 16 * grain;
                const double fb = 35 + 12 * blotch + 12 * grain;
                const double d = EdgeDistance(x, y);
                const double a = std::clamp(0.5 - d / edge, 0.0, 1.0);
                row[x * 3] = uint8_t(std::clamp(a * fr + (1 - a) * br, 0.0, 255.0));
                row[x * 3 + 1] = uint8_t(std::clamp(a * fg + (1 - a) * bg, 0.0, 255.0));
                row[x * 3 + 2] = uint8_t(std::clamp(a * fb + (1 - a) * bb, 0.0, 255.0));
            }
        }
        return image;
    }
    bool Write(const std::filesystem::path& png) const
    {
        return Image().save(QString::fromStdString(png.string()), "PNG");
    }
};

} // namespace programtest

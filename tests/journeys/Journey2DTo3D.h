#pragma once
// What a 2D-to-3D session needs besides the test fixture: the photo (a soft-edged disc on a
// plain background), the editing tools the program registers, scripted drags through the
// program's tracker, the picture's place in the layering pane, and the fingerprints of a
// layer's sub-layers that undo, redo and a reopen must give back.

#include "app/AppTools.h"
#include "depth/DepthObject.h"
#include "depth/GraphicalObject2DTo3D.h"
#include "platform/widgets/VxMouseTracking.h"
#include "platform/widgets/VxWindows.h"
#include "tools/DepthMoveTool.h"
#include "tools/SeparationBrush.h"
#include "tools/SmoothEdgesBrush.h"
#include "tools/ToolManager.h"
#include "ui/MouseTrackerMac.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QWidget>

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace journey {

// The photo: a disc of one colour on a background of another, its edge anti-aliased the way a
// camera's is, so the smoothing has a ramp to find.
// With detail, both carry the grain and shading of a photo.
struct DiscPhoto
{
    // Large enough that the fill finds whole blocks of background to copy from.
    int width = 160;
    int height = 120;
    double cx = 78.3;
    double cy = 59.7;
    double radius = 26.0;
    uint8_t disc[3] = {200, 60, 40};
    uint8_t ground[3] = {40, 150, 70};
    // How far, in sample values, the photo's detail strays from the two colours: 0 gives flat
    // colours; the benchmark's photo has the grain and the shading of a real one.
    double detail = 0;

    // Signed distance of pixel (x, y)'s centre from the edge, negative inside.
    double EdgeDistance(int x, int y) const
    {
        return std::hypot(x + 0.5 - cx, y + 0.5 - cy) - radius;
    }
    // The same disc on a picture factor times as wide and as high.
    DiscPhoto Scaled(double factor) const
    {
        DiscPhoto large = *this;
        large.width = int(std::lround(width * factor));
        large.height = int(std::lround(height * factor));
        large.cx = cx * factor;
        large.cy = cy * factor;
        large.radius = radius * factor;
        return large;
    }
    // The share of the pixel the disc covers, from 4 x 4 samples.
    double Coverage(int x, int y) const
    {
        // Every sample lies within 0.54 of the centre: away from the edge they all agree.
        const double d = EdgeDistance(x, y);
        if (std::abs(d) > 0.75)
            return d < 0 ? 1.0 : 0.0;
        int inside = 0;
        for (int sy = 0; sy < 4; ++sy)
            for (int sx = 0; sx < 4; ++sx)
                inside += std::hypot(x + (sx + 0.5) / 4 - cx, y + (sy + 0.5) / 4 - cy) < radius;
        return inside / 16.0;
    }
    std::vector<uint8_t> Rgb() const
    {
        std::vector<uint8_t> pixels(size_t(width) * height * 3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double c = Coverage(x, y);
                for (int k = 0; k < 3; ++k) {
                    const double v = c * disc[k] + (1 - c) * ground[k] +
                                     (detail > 0 ? detail * Grain(x, y, k) : 0.0);
                    pixels[(size_t(y) * width + x) * 3 + k] =
                        uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
                }
            }
        return pixels;
    }
    // Value noise in [-1, 1] at pixel (x, y) of channel k, summed over cells from a few pixels
    // (grain) to a few hundred (shading), so every scale of the picture has detail.
    static double Grain(int x, int y, int k)
    {
        const auto lattice = [k](int64_t i, int64_t j, int octave) {
            uint64_t h = uint64_t(i) * 0x9E3779B97F4A7C15ull ^ uint64_t(j) * 0xC2B2AE3D27D4EB4Full ^
                         uint64_t(k * 8 + octave) * 0x165667B19E3779F9ull;
            h ^= h >> 29;
            h *= 0xBF58476D1CE4E5B9ull;
            h ^= h >> 32;
            return double(h & 0xFFFF) / 32767.5 - 1.0;
        };
        static constexpr int kCells[4] = {3, 11, 37, 131};
        static constexpr double kWeights[4] = {0.4, 0.25, 0.2, 0.15};
        double sum = 0;
        for (int o = 0; o < 4; ++o) {
            const int cell = kCells[o];
            const int64_t i = x / cell, j = y / cell;
            const double fx = double(x % cell) / cell, fy = double(y % cell) / cell;
            const double top = lattice(i, j, o) * (1 - fx) + lattice(i + 1, j, o) * fx;
            const double bottom = lattice(i, j + 1, o) * (1 - fx) + lattice(i + 1, j + 1, o) * fx;
            sum += kWeights[o] * (top * (1 - fy) + bottom * fy);
        }
        return sum;
    }
    // An 8-bit RGB TIFF; false when it could not be written.
    bool WriteTiff(const std::filesystem::path& path) const
    {
        TIFF* tiff = TIFFOpen(path.c_str(), "w");
        if (!tiff)
            return false;
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height));
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
        std::vector<uint8_t> pixels = Rgb();
        bool ok = true;
        for (int y = 0; y < height && ok; ++y)
            ok =
                TIFFWriteScanline(tiff, pixels.data() + size_t(y) * width * 3, uint32_t(y), 0) >= 0;
        TIFFClose(tiff);
        return ok;
    }
};

// Makes the layering window's tools the session uses, as the program's start-up does; the
// others are left out of the palette.
inline bool MakeLayeringTool(const AppToolEntry& entry)
{
    switch (entry.id) {
    case CoarseMattingTool::kToolID:
    case FineMattingByBrushTool::kToolID:
    case DepthMoveTool::kToolID:
        return MakeAppTool(entry);
    default:
        return false;
    }
}

// The program's tracker, reading queued scripts; each reported step is first shown to watch,
// which runs while the drag is under way.
class WatchedTracker : public MouseTrackerMac
{
public:
    using Watch = std::function<void(MouseTracker::MouseTrackingOperation)>;

    WatchedTracker(VxWidgets::WindowRef port, MouseTrackable* trackable,
                   const VxPoint<long>* origin, void* userData, Watch watch)
        : MouseTrackerMac(port, nullptr, nullptr, trackable, origin, userData),
          m_watch(std::move(watch))
    {}
    long Track(VxPoint<long>* start, uint32_t flags, const VxRect<long>* bounds,
               const VxRect<long>* limit, MouseTrackable* trackable, void* userData) override
    {
        Relay relay(trackable ? trackable : m_trackable, m_watch);
        return MouseTrackerMac::Track(start, flags, bounds, limit, &relay, userData);
    }

private:
    class Relay : public MouseTrackable
    {
    public:
        Relay(MouseTrackable* inner, const Watch& watch) : m_inner(inner), m_watch(watch) {}
        bool TrackedMouseMoved(VxPoint<long> point, MouseTracker::MouseTrackingOperation operation,
                               MouseTracker* tracker, MouseTracker::TrackCallBackInfo* info,
                               MouseTracker::TrackKeysDownInfo keys) override
        {
            if (m_watch)
                m_watch(operation);
            return m_inner->TrackedMouseMoved(point, operation, tracker, info, keys);
        }

    private:
        MouseTrackable* m_inner;
        const Watch& m_watch;
    };
    Watch m_watch;
};

inline VxWidgets::MouseTrackingStep Step(VxWidgets::MouseTrackingResult what, QPointF at)
{
    VxWidgets::MouseTrackingStep step;
    step.result = what;
    step.location = VxWidgets::Point{int32_t(std::lround(at.x())), int32_t(std::lround(at.y()))};
    return step;
}

// Queues a drag along the points (window coordinates) after the press at the first one.
inline void ScriptDrag(const std::vector<QPointF>& points)
{
    std::vector<VxWidgets::MouseTrackingStep> steps;
    for (size_t i = 1; i < points.size(); ++i)
        steps.push_back(Step(VxWidgets::kMouseTrackingMouseDragged, points[i]));
    steps.push_back(Step(VxWidgets::kMouseTrackingMouseUp, points.back()));
    MouseTrackerMac::ScriptNextTrack(std::move(steps));
}

// Where the photo shows in a grab of a pane: the bounding box of its saturated pixels against
// the grey page, in the grab's pixels; empty when nothing of it shows.
inline QRectF PictureInGrab(const QImage& frame)
{
    int left = frame.width(), right = -1, top = frame.height(), bottom = -1;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QColor c = frame.pixelColor(x, y);
            const int high = std::max({c.red(), c.green(), c.blue()});
            const int low = std::min({c.red(), c.green(), c.blue()});
            if (high - low < 70)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    if (right < left)
        return {};
    return QRectF(left, top, right - left + 1, bottom - top + 1);
}

// A fingerprint of bytes: equal fingerprints mean, for these tests, equal pixels.
inline uint64_t Fingerprint(const void* data, size_t bytes, uint64_t hash = 1469598103934665603ull)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i)
        hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}

inline uint64_t ImageFingerprint(const VxImage& image)
{
    uint64_t hash = Fingerprint(nullptr, 0);
    const size_t row = size_t(image.GetModel().GetWidthInBytes64(1)) * size_t(image.GetWidth());
    for (int32_t y = 0; y < image.GetHeight(); ++y)
        hash = Fingerprint(image.GetRow(y), row, hash);
    return hash;
}

template <typename Image>
uint64_t PixelsFingerprint(const Image& image)
{
    uint64_t hash = Fingerprint(nullptr, 0);
    for (int32_t y = 0; y < image.GetHeight(); ++y)
        hash =
            Fingerprint(image.GetRow(y), sizeof(*image.GetRow(y)) * size_t(image.GetWidth()), hash);
    return hash;
}

// The layer's state as the user sees it: its sub-layers' alphas, textures and depth maps and
// the label image.
struct LayerPrint
{
    uint64_t labels = 0;
    std::vector<uint64_t> alphas, textures, depths;

    bool operator==(const LayerPrint&) const = default;
    std::string Text() const
    {
        std::ostringstream out;
        out << "sub-layers " << alphas.size() << " labels " << labels;
        for (size_t i = 0; i < alphas.size(); ++i)
            out << " | " << i << ": alpha " << alphas[i] << " texture " << textures[i] << " depth "
                << depths[i];
        return out.str();
    }
};

inline LayerPrint Print(GraphicalObject2DTo3D& layer)
{
    LayerPrint print;
    print.labels = PixelsFingerprint(layer.GetMultiLabelImage());
    for (int i = 0; i < layer.GetNumberOfGraphicalObjects(); ++i) {
        DepthObject* object = layer.GetDepthObject(i);
        print.alphas.push_back(ImageFingerprint(*object->GetAlpha().GetConstRef()));
        print.textures.push_back(ImageFingerprint(*object->GetTexture()->GetConstRef()));
        print.depths.push_back(PixelsFingerprint(*object->GetSurface().GetDepthMap(false)));
    }
    return print;
}

} // namespace journey

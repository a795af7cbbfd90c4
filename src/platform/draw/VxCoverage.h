#pragma once

// Coverage of vector shapes on the pixel grid, with anti-aliasing off: a pixel is covered
// when its centre lies inside the filled area (the stroke of a path is the area its outline
// encloses). The 2-D engine only decides which pixels a shape covers; the image layer
// composites the coverage into its own pixels, whatever their model.
//
// Coordinates are device pixels: x grows to the right, y downward from the first row, and
// the point (x, y) is the top-left corner of pixel (x, y).

#include <cstdint>
#include <memory>
#include <vector>

class VxDrawPath
{
public:
    VxDrawPath();
    VxDrawPath(const VxDrawPath& other);
    VxDrawPath& operator=(const VxDrawPath& other);
    ~VxDrawPath();

    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void CubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y);
    // A full circle starting at (cx + r, cy) and turning toward +y first.
    void AddCircle(double cx, double cy, double r);
    void AddRect(double x, double y, double width, double height);
    void CloseSubpath();
    bool IsEmpty() const;

    struct Impl;
    const Impl& GetImpl() const { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

struct VxStrokeStyle
{
    enum class Cap
    {
        kButt,
        kRound,
        kSquare
    };
    enum class Join
    {
        kMiter,
        kRound,
        kBevel
    };

    // A width of 0 or less strokes the thinnest line, one pixel wide.
    double width = 1.0;
    Cap cap = Cap::kButt;
    Join join = Join::kMiter;
    double miterLimit = 10.0;
    // Lengths of the dashes and gaps in pixels, and where in the pattern the path starts;
    // empty: a solid line.
    std::vector<double> dashes;
    double dashPhase = 0.0;
};

// The covered pixels inside [0, clipWidth) × [0, clipHeight), as a block of 0 (not covered)
// and 255 (covered) values over the rectangle that holds them all. Empty when nothing is
// covered.
struct VxCoverage
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> values; // width × height, row by row

    bool IsEmpty() const { return width <= 0 || height <= 0; }
    uint8_t At(int32_t x, int32_t y) const
    {
        return values[static_cast<size_t>(y - top) * static_cast<size_t>(width) +
                      static_cast<size_t>(x - left)];
    }
};

// Fills by the non-zero winding rule, or the even-odd rule when asked.
VxCoverage VxFillCoverage(const VxDrawPath& path, bool evenOdd, int32_t clipWidth,
                          int32_t clipHeight);
VxCoverage VxStrokeCoverage(const VxDrawPath& path, const VxStrokeStyle& style, int32_t clipWidth,
                            int32_t clipHeight);

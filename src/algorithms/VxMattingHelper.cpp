#include "algorithms/VxMattingHelper.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// One line of n pixels, `step` elements apart. Two running counts, one over the window that
// ends at x and one over the window that starts at x, together see every pixel within the
// radius; windows are clipped at the line's ends.
void DilateLine(const bool* in, bool* out, int n, int64_t step, int radius)
{
    for (int x = 0; x < n; ++x)
        out[x * step] = false;

    int count = 0;
    for (int x = 0; x < n; ++x) {
        count += in[x * step] ? 1 : 0;
        if (x - radius - 1 >= 0)
            count -= in[(x - radius - 1) * step] ? 1 : 0;
        if (count > 0)
            out[x * step] = true;
    }
    count = 0;
    for (int x = n - 1; x >= 0; --x) {
        count += in[x * step] ? 1 : 0;
        if (x + radius + 1 < n)
            count -= in[(x + radius + 1) * step] ? 1 : 0;
        if (count > 0)
            out[x * step] = true;
    }
}

} // namespace

void VxMattingHelper::ErodeMaskInXAxis(const bool* in, bool* out, int width, int height,
                                       int radius) const
{
    radius = std::max(radius, 0);
    for (int y = 0; y < height; ++y)
        DilateLine(in + int64_t(y) * width, out + int64_t(y) * width, width, 1, radius);
}

void VxMattingHelper::ErodeMaskInYAxis(const bool* in, bool* out, int width, int height,
                                       int radius) const
{
    // The same two running counts as along rows, kept for every column at once so that the
    // passes walk the mask row by row.
    radius = std::max(radius, 0);
    if (width <= 0 || height <= 0)
        return;
    std::vector<int> count(size_t(width), 0);
    for (int y = 0; y < height; ++y) {
        const bool* row = in + int64_t(y) * width;
        const bool* leaving = y - radius - 1 >= 0 ? in + int64_t(y - radius - 1) * width : nullptr;
        bool* target = out + int64_t(y) * width;
        for (int x = 0; x < width; ++x) {
            count[x] += row[x] ? 1 : 0;
            if (leaving)
                count[x] -= leaving[x] ? 1 : 0;
            target[x] = count[x] > 0;
        }
    }
    std::fill(count.begin(), count.end(), 0);
    for (int y = height - 1; y >= 0; --y) {
        const bool* row = in + int64_t(y) * width;
        const bool* leaving =
            y + radius + 1 < height ? in + int64_t(y + radius + 1) * width : nullptr;
        bool* target = out + int64_t(y) * width;
        for (int x = 0; x < width; ++x) {
            count[x] += row[x] ? 1 : 0;
            if (leaving)
                count[x] -= leaving[x] ? 1 : 0;
            if (count[x] > 0)
                target[x] = true;
        }
    }
}

void VxMattingHelper::ErodeMaskInXYAxis(const bool* in, bool* out, bool* work, int width,
                                        int height, int radius) const
{
    ErodeMaskInYAxis(in, work, width, height, radius);
    ErodeMaskInXAxis(work, out, width, height, radius);
}

#pragma once
// The next level of a texture pyramid: both sides halved to n / 2 + 1 pixels with the
// [1 2 1] / 4 filter, the outside of the image transparent; the same pixels as
// VxImage::Downsample(true, true, true) of the source converted to the given model.
//
// Levels are made row by row: a reducer takes a level's rows in order and gives out each row
// of the next level as soon as the three rows it needs are in, holding three halved rows and
// nothing more. Chained, the reducers make every level of a pyramid from one sweep over the
// picture, without any full-size converted, premultiplied or reduced copy in memory.

#include "image/ImageModel.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class VxImage;

namespace VxLevelReduction {

class RowReducer
{
public:
    // Gets each row of the next level (its width pixels, in the model) in order, 0 first.
    using Output = std::function<void(int32_t y, const unsigned char* row)>;

    // For a level of width × height pixels (both at least 1) in model.
    RowReducer(int32_t width, int32_t height, const ImageModel& model, Output output);

    // The level's next row, width pixels in the model. Once the last row is in, every row of
    // the next level has been given out.
    void Push(const unsigned char* row);

    int32_t GetOutWidth() const { return m_outWidth; }
    int32_t GetOutHeight() const { return m_outHeight; }

private:
    void Emit(int32_t y);

    int32_t m_width, m_height, m_outWidth, m_outHeight;
    int m_pixelBytes, m_alphaPos;
    bool m_premultiply;
    Output m_output;
    int32_t m_pushed = 0, m_emitted = 0;
    // One source row with a pixel of padding on the left and two on the right.
    std::vector<unsigned char> m_padded;
    // The last three source rows halved in width, by row number modulo 3.
    std::vector<unsigned char> m_halved[3];
    std::vector<unsigned char> m_out;
};

// Every row of levels 1 to levels - 1 of source in the model, each level reduced from the one
// before, from one sweep over source's rows. output(level, y, row) gets each level's rows in
// order. When stop is set, the sweep ends at the next source row; false then.
using LevelOutput = std::function<void(int level, int32_t y, const unsigned char* row)>;
bool ReduceLevels(const VxImage& source, const ImageModel& model, int levels,
                  const LevelOutput& output, const std::atomic<bool>* stop = nullptr);

// A new image in model (with a border of 4) from a source in any model.
std::unique_ptr<VxImage> Reduce(const VxImage& source, const ImageModel& model);

} // namespace VxLevelReduction

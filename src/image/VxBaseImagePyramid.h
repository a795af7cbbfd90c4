#pragma once

// An image at full size (level 0) and at a sequence of sizes each half as wide and half as
// high as the one before (integer halving). Coarse-to-fine segmentation and the inpainting's
// patch search and seams work on these.

#include "foundation/VxException.h"
#include "foundation/VxGeometry.h"
#include "image/VxBaseImage.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

// The number of levels for a picture: the coarsest level keeps at most about 360 × 360
// pixels, and no picture gets more levels than its shorter side can be halved. At least 1.
int32_t GetNumPyrLevs(const VxSize<int>& size);

namespace VxPyramidDetail {

// The [1 2 1] / 4 filter at one output position: position 0 replicates its missing outer
// neighbour as 0.75 / 0.25; later positions are centred on the even input sample.
template <typename E>
E FilterFirst(E s0, E s1)
{
    if constexpr (std::is_floating_point_v<E>)
        return 0.75f * s0 + 0.25f * s1;
    else
        return static_cast<E>(0.75f * static_cast<float>(s0) + 0.25f * static_cast<float>(s1) +
                              0.5f);
}

template <typename E>
E FilterMiddle(E before, E centre, E after)
{
    if constexpr (std::is_floating_point_v<E>) {
        return ((before + after) * 0.5f + centre) * 0.5f;
    } else if constexpr (std::is_same_v<E, unsigned char>) {
        return static_cast<E>((((int(before) + int(after)) >> 1) + centre) >> 1);
    } else {
        // Sums kept in the element's own width, each halving truncating toward zero.
        const E half = static_cast<E>(static_cast<E>(before + after) / 2);
        return static_cast<E>(static_cast<E>(half + centre) / 2);
    }
}

template <typename P>
P PixelFirst(const P& s0, const P& s1)
{
    P out;
    for (auto m : P::Channels())
        out.*m = FilterFirst(s0.*m, s1.*m);
    return out;
}

template <typename P>
P PixelMiddle(const P& before, const P& centre, const P& after)
{
    P out;
    for (auto m : P::Channels())
        out.*m = FilterMiddle(before.*m, centre.*m, after.*m);
    return out;
}

} // namespace VxPyramidDetail

template <typename I>
class VxBaseImagePyramid
{
public:
    using ImageType = I;
    using PixelType = typename I::PixelType;

    VxBaseImagePyramid() = default;

    // A pyramid of the image's size and border, filled from it.
    VxBaseImagePyramid(const I& image, int32_t numLevels, bool filter, bool copy)
    {
        Init(VxSize<int>(image.GetWidth(), image.GetHeight()), numLevels, image.GetBorder());
        UpdateFromImage(image, filter, copy);
    }

    // Makes numLevels (at least 1) new zeroed levels, level 0 of the given size, every level
    // with the given border and origin (0, 0).
    void Init(const VxSize<int>& size, int32_t numLevels, int32_t border)
    {
        if (numLevels < 1)
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
        m_levels.resize(static_cast<size_t>(numLevels));
        m_numLevels = numLevels;
        m_levels[0] = I(size.width, size.height, border);
        for (int32_t i = 1; i < numLevels; ++i)
            m_levels[i] =
                I(m_levels[i - 1].GetWidth() / 2, m_levels[i - 1].GetHeight() / 2, border);
    }

    // Level 0 becomes a deep copy of the image (copy) or shares its pixels; every further
    // level is made from the one before, filtered or by plain decimation.
    void UpdateFromImage(const I& image, bool filter, bool copy)
    {
        I& base = m_levels.at(0);
        if (!copy) {
            base = image;
        } else if (base.HasBuffer() && base.GetRefCount() == 1 &&
                   base.GetWidth() == image.GetWidth() && base.GetHeight() == image.GetHeight() &&
                   base.GetBorder() == image.GetBorder()) {
            // Nobody else sees level 0's own pixels: overwrite them rather than allocate a
            // fresh copy of the whole picture.
            base.SetOrigin(image.GetOriginX(), image.GetOriginY());
            base.CopyPixelBuffer(image);
        } else {
            base = image.Clone();
        }
        for (int32_t i = 1; i < m_numLevels; ++i) {
            if (filter)
                ReduceImage(m_levels[i - 1], m_levels[i]);
            else
                DownSample(m_levels[i - 1], m_levels[i]);
        }
    }

    // UpdateFromImage(image, true, false) with each level's rows handed out in bands:
    // share(count, item) runs item(0) .. item(count - 1), on whatever threads it likes.
    template <typename Share>
    void ShareFromImage(const I& image, Share&& share)
    {
        m_levels.at(0) = image;
        for (int32_t i = 1; i < m_numLevels; ++i) {
            const I& src = m_levels[i - 1];
            I& dst = m_levels[i];
            const int32_t h = dst.GetHeight();
            const int bands = std::clamp(h / 64, 1, 32);
            auto band = [&](int k) {
                ReduceRows(src, dst, static_cast<int32_t>(int64_t(h) * k / bands),
                           static_cast<int32_t>(int64_t(h) * (k + 1) / bands));
            };
            share(bands, band);
        }
    }

    VxBaseImagePyramid Clone() const
    {
        VxBaseImagePyramid copy;
        copy.m_numLevels = m_numLevels;
        copy.m_levels.reserve(m_levels.size());
        for (const I& level : m_levels)
            copy.m_levels.push_back(level.Clone());
        return copy;
    }

    // Filtered halving into dst, whose size is used as it is (at most half the source's in
    // each direction). Positions count from the top-left inner pixel of each image.
    static void ReduceImage(const I& src, I& dst) { ReduceRows(src, dst, 0, dst.GetHeight()); }

    // Rows [from, to) of dst as ReduceImage makes them, so that threads may share the rows.
    static void ReduceRows(const I& src, I& dst, int32_t from, int32_t to)
    {
        using namespace VxPyramidDetail;
        const int32_t w = dst.GetWidth();
        const int32_t h = dst.GetHeight();
        from = std::max(from, 0);
        to = std::min(to, h);
        if (w <= 0 || from >= to)
            return;
        // The filter reads up to input position 2w - 1 (2h - 1).
        if (int64_t(2) * w > src.GetWidth() || int64_t(2) * h > src.GetHeight())
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
        // The row pass feeds the column pass through three rows, 2i - 1, 2i and 2i + 1, so
        // no temporary image of half the picture is needed; every sample is worked out as the
        // two separate passes would.
        std::vector<PixelType> rows(static_cast<size_t>(w) * 3);
        auto rowPass = [&](int32_t r, PixelType* t) {
            const PixelType* s = src.GetInnerRow(r);
            t[0] = PixelFirst(s[0], s[1]);
            for (int32_t j = 1; j < w; ++j)
                t[j] = PixelMiddle(s[2 * j - 1], s[2 * j], s[2 * j + 1]);
        };
        PixelType* slot[3] = {rows.data(), rows.data() + w, rows.data() + 2 * w};
        int32_t i = from;
        if (i == 0) {
            rowPass(0, slot[0]);
            rowPass(1, slot[1]);
            PixelType* d = dst.GetInnerRow(0);
            for (int32_t j = 0; j < w; ++j)
                d[j] = PixelFirst(slot[0][j], slot[1][j]);
            ++i;
        } else {
            rowPass(2 * i - 1, slot[1]);
        }
        // slot[1] holds row 2i - 1 from here on.
        for (; i < to; ++i) {
            PixelType* before = slot[1];
            PixelType* centre = slot[0];
            PixelType* after = slot[2];
            rowPass(2 * i, centre);
            rowPass(2 * i + 1, after);
            PixelType* d = dst.GetInnerRow(i);
            for (int32_t j = 0; j < w; ++j)
                d[j] = PixelMiddle(before[j], centre[j], after[j]);
            slot[0] = before;
            slot[1] = after;
            slot[2] = centre;
        }
    }

    // Plain decimation: dst(x, y) = src(2x, 2y), both counted from their top-left inner pixel.
    static void DownSample(const I& src, I& dst)
    {
        const int32_t w = dst.GetWidth();
        const int32_t h = dst.GetHeight();
        if (w <= 0 || h <= 0)
            return;
        if (int64_t(2) * (w - 1) >= src.GetWidth() || int64_t(2) * (h - 1) >= src.GetHeight())
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
        for (int32_t y = 0; y < h; ++y) {
            const PixelType* s = src.GetInnerRow(2 * y);
            PixelType* d = dst.GetInnerRow(y);
            for (int32_t x = 0; x < w; ++x)
                d[x] = s[2 * x];
        }
    }

    // A new image of half the size (truncating), the source's border and half its origin.
    static I DownSample(const I& src)
    {
        I dst(src.GetWidth() / 2, src.GetHeight() / 2, src.GetBorder());
        dst.SetOrigin(src.GetOriginX() / 2, src.GetOriginY() / 2);
        DownSample(src, dst);
        return dst;
    }

    int32_t GetNumLevels() const { return m_numLevels; }
    I& GetLevel(int32_t i) { return m_levels.at(static_cast<size_t>(i)); }
    const I& GetLevel(int32_t i) const { return m_levels.at(static_cast<size_t>(i)); }
    I& operator[](int32_t i) { return GetLevel(i); }
    const I& operator[](int32_t i) const { return GetLevel(i); }

private:
    std::vector<I> m_levels;
    int32_t m_numLevels = 0;
};

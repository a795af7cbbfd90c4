#pragma once

// Summed-area tables: the sum of the pixels of any rectangle in four reads. The table covers
// the source's whole bordered area; border pixels are summed like inner ones.
//
// Integer tables are built and read in modular 32-bit arithmetic. Entries of a large bright
// source wrap around, but every block sum that fits in 32 bits still comes out exact, and no
// signed overflow occurs however large the picture.

#include "foundation/VxException.h"
#include "image/VxBaseImage.h"

#include <cstdint>
#include <type_traits>

template <typename S, typename T>
class IntegralImage : public T
{
public:
    using SourcePixel = typename S::PixelType;
    using SumType = typename T::PixelType::ElemType;

    IntegralImage() = default;

    // Builds the table at once when the source has pixels; table, when given, receives it.
    explicit IntegralImage(S source, T* table = nullptr)
    {
        if (source.HasBuffer())
            Init(source, table);
    }

    // (Re)builds the table for source. With table given this image shares (and fills) the
    // caller's image; otherwise it reuses its own buffer when that has the source's size and
    // border, else makes a new one.
    void Init(const S& source, T* table)
    {
        m_initialised = true;
        const int32_t border = source.GetBorder();
        auto fits = [&](const T& t) {
            return t.HasBuffer() && t.GetWidth() == source.GetWidth() &&
                   t.GetHeight() == source.GetHeight() && t.GetBorder() == border;
        };
        if (table) {
            // A table of another size would be written past its buffer.
            if (!fits(*table))
                throw ErrorException(VX_LOC, LOGICAL_ERROR);
            T::operator=(*table);
        } else if (!fits(*this)) {
            T::operator=(T(source.GetWidth(), source.GetHeight(), border));
        }
        T::SetOrigin(source.GetOriginX(), source.GetOriginY());

        const int32_t x0 = source.GetMinX() - border;
        const int32_t y0 = source.GetMinY() - border;
        const int32_t x1 = source.GetEndX() + border;
        const int32_t y1 = source.GetEndY() + border;
        if (x0 >= x1 || y0 >= y1)
            return;
        {
            const SourcePixel* s = &source.Pixel(0, y0);
            auto* t = &T::Pixel(0, y0);
            Acc run = 0;
            for (int32_t x = x0; x < x1; ++x) {
                run = run + FromSource(s[x].v);
                t[x].v = ToSum(run);
            }
        }
        const ptrdiff_t ts = T::GetStride();
        for (int32_t y = y0 + 1; y < y1; ++y) {
            const SourcePixel* s = &source.Pixel(0, y);
            auto* t = &T::Pixel(0, y);
            const auto* above = t - ts;
            t[x0].v = ToSum(FromSum(above[x0].v) + FromSource(s[x0].v));
            for (int32_t x = x0 + 1; x < x1; ++x)
                t[x].v = ToSum(FromSource(s[x].v) + FromSum(t[x - 1].v) + FromSum(above[x].v) -
                               FromSum(above[x - 1].v));
        }
    }

    bool IsInitialised() const { return m_initialised; }

    // The sum of the w × h block whose top-left pixel is (x, y). The four corners read lie
    // at most border pixels outside the inner area.
    SumType SumBlock(int w, int h, int x, int y) const
    {
        const Acc br = At(x + w - 1, y + h - 1);
        const Acc bl = At(x - 1, y + h - 1);
        const Acc tr = At(x + w - 1, y - 1);
        const Acc tl = At(x - 1, y - 1);
        if constexpr (std::is_floating_point_v<SumType>)
            return ToSum((br + tl) - bl - tr);
        else
            return ToSum(br - bl - tr + tl);
    }

    // An image whose every inner pixel holds the sum of the w × h block whose top-left pixel
    // it is: a new one, or one sharing output's pixels. The blocks reach w - 1 and h - 1
    // pixels into the border.
    T SumBlocks(int w, int h, T* output) const
    {
        const int32_t border = T::GetBorder();
        if (w < 0 || h < 0 || border < 1 || w - 1 > border || h - 1 > border)
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
        T result;
        if (output) {
            if (output->GetWidth() != T::GetWidth() || output->GetHeight() != T::GetHeight() ||
                !output->HasBuffer())
                throw ErrorException(VX_LOC, LOGICAL_ERROR);
            result = *output;
        } else {
            result = T(T::GetWidth(), T::GetHeight(), border);
            result.SetOrigin(T::GetOriginX(), T::GetOriginY());
        }
        for (int32_t j = 0; j < T::GetHeight(); ++j) {
            auto* d = result.GetInnerRow(j);
            const int32_t y = T::GetMinY() + j;
            for (int32_t i = 0; i < T::GetWidth(); ++i)
                d[i].v = SumBlock(w, h, T::GetMinX() + i, y);
        }
        return result;
    }

    // The plain sum of the source's pixels at least margin pixels inside its inner edges,
    // row by row, left to right; 0 when there are none.
    static SumType SumImage(const S& source, int margin)
    {
        Acc sum = 0;
        for (int32_t y = source.GetMinY() + margin; y < source.GetEndY() - margin; ++y)
            for (int32_t x = source.GetMinX() + margin; x < source.GetEndX() - margin; ++x)
                sum = sum + FromSource(source.Pixel(x, y).v);
        return ToSum(sum);
    }

private:
    using Acc = std::conditional_t<std::is_floating_point_v<SumType>, SumType, uint32_t>;

    template <typename V>
    static Acc FromSource(V v)
    {
        if constexpr (std::is_floating_point_v<SumType>)
            return static_cast<SumType>(v);
        else
            return static_cast<uint32_t>(static_cast<int64_t>(v));
    }
    static Acc FromSum(SumType v) { return static_cast<Acc>(v); }
    static SumType ToSum(Acc v) { return static_cast<SumType>(v); }
    Acc At(int x, int y) const { return FromSum(T::Pixel(x, y).v); }

    bool m_initialised = false;
};

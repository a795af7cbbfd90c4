/*
 * Reduces a picture to its smaller levels one row at a time. Push pads a row at its sides,
 * premultiplies it where the model needs that, and halves its width into a ring of three rows;
 * Emit then filters those three rows into one output row. ReduceLevels chains reducers through
 * their output callbacks, so a single pushed source row can ripple down several levels before Push
 * returns. Rows must therefore arrive in order, and a row handed to a callback lasts only for that
 * call.
 */
#include "rendering/VxLevelReduction.h"

#include "image/PixelFuncs.h"
#include "image/VxColorProfileManager.h"
#include "image/VxColorTransform.h"
#include "image/VxImage.h"

#include <algorithm>
#include <cstring>

namespace VxLevelReduction {

namespace {

// The [1 2 1] / 4 filter with upward rounding in each step, as the image layer's reduction
// does it.
inline unsigned char Filter121(unsigned l, unsigned c, unsigned r)
{
    // Rounding up twice lifts small values: 0, 0, 1 gives (0 + 1 + 1) >> 1 = 1, then (1 + 0 + 1)
    // >> 1 = 1, where the exact result is 0.25. The inner mean of two bytes is at most 255, so the
    // mask leaves it unchanged.
    return static_cast<unsigned char>(((((l + r + 1) >> 1) & 255) + c + 1) >> 1);
}

// Output pixel x from padded pixels 2x, 2x + 1 and 2x + 2 (source pixels 2x - 1 to 2x + 1).
template <int PS>
void HalveRow(const unsigned char* in, unsigned char* out, int32_t outWidth)
{
    // The input moves on two pixels but three are read, so neighbouring outputs share one padded
    // pixel.
    for (int32_t x = 0; x < outWidth; ++x, in += 2 * PS, out += PS)
        for (int b = 0; b < PS; ++b)
            out[b] = Filter121(in[b], in[PS + b], in[2 * PS + b]);
}

template <int PS>
void ApplyAlphaTable(const unsigned char* in, unsigned char* out, int32_t n, int ap,
                     const unsigned char* table)
{
    for (int32_t x = 0; x < n; ++x, in += PS, out += PS) {
        // in may be out.
        const unsigned char alpha = in[ap];
        // Both tables leave an opaque pixel as it is.
        if (alpha == 255) {
            if (in != out)
                std::memcpy(out, in, PS);
            continue;
        }
        // The table holds 256 entries for each alpha, indexed by the colour byte.
        const unsigned char* row = table + alpha * 256;
        for (int b = 0; b < PS; ++b)
            out[b] = row[in[b]];
        // The loop sent the alpha byte through the table as well, so the saved value is put back.
        out[ap] = alpha;
    }
}

void ApplyAlphaTable(const unsigned char* in, unsigned char* out, int32_t n, int ps, int ap,
                     const unsigned char* table)
{
    switch (ps) {
    case 2:
        ApplyAlphaTable<2>(in, out, n, ap, table);
        break;
    case 4:
        ApplyAlphaTable<4>(in, out, n, ap, table);
        break;
    case 5:
        ApplyAlphaTable<5>(in, out, n, ap, table);
        break;
    default:
        for (int32_t x = 0; x < n; ++x, in += ps, out += ps) {
            const unsigned char alpha = in[ap];
            const unsigned char* row = table + alpha * 256;
            for (int b = 0; b < ps; ++b)
                out[b] = row[in[b]];
            out[ap] = alpha;
        }
        break;
    }
}

// Premultiplies a row of straight-alpha pixels: v · a / 255 rounded half up, the same bytes
// as the image layer's table, computed so that the loop vectorises.
template <int PS>
void PremultiplyRow(const unsigned char* __restrict in, unsigned char* __restrict out, int32_t n,
                    int ap)
{
    for (int32_t x = 0; x < n; ++x, in += PS, out += PS) {
        const unsigned a = in[ap];
        for (int b = 0; b < PS; ++b) {
            // Divides by 255 without a division: v = 200, a = 128 gives t = 25728, then (25728 +
            // 100) >> 8 = 100, as 100.39 rounds to.
            const unsigned t = in[b] * a + 128;
            out[b] = static_cast<unsigned char>((t + (t >> 8)) >> 8);
        }
        // The loop also scaled alpha by itself, which would turn 128 into 64.
        out[ap] = static_cast<unsigned char>(a);
    }
}

void PremultiplyRow(const unsigned char* in, unsigned char* out, int32_t n, int ps, int ap)
{
    switch (ps) {
    case 2:
        PremultiplyRow<2>(in, out, n, ap);
        break;
    case 4:
        PremultiplyRow<4>(in, out, n, ap);
        break;
    default:
        ApplyAlphaTable(in, out, n, ps, ap, PixelFuncs::GetNormalToPremultipliedTable());
        break;
    }
}

} // namespace

RowReducer::RowReducer(int32_t width, int32_t height, const ImageModel& model, Output output)
    : m_width(std::max(width, 1)),
      m_height(std::max(height, 1)),
      m_outWidth(m_width / 2 + 1),
      m_outHeight(m_height / 2 + 1),
      m_pixelBytes(model.GetWidthInBytes(1)),
      m_alphaPos(model.GetAlphaPosInt()),
      // Straight alpha is filtered premultiplied, so that transparent colours carry no weight.
      m_premultiply((model.GetAlphaType() & 6) == 2),
      m_output(std::move(output))
{
    // An even width needs the second pixel on the right: 4 pixels make 3 outputs, and the last
    // reads padded pixels 4 to 6 of 7.
    m_padded.resize(size_t(m_width + 3) * size_t(m_pixelBytes));
    for (auto& row : m_halved)
        row.resize(size_t(m_outWidth) * size_t(m_pixelBytes));
    m_out.resize(size_t(m_outWidth) * size_t(m_pixelBytes));
}

void RowReducer::Push(const unsigned char* row)
{
    // By the last expected row every output has been given out, so further rows are ignored.
    if (m_pushed >= m_height)
        return;
    const int ps = m_pixelBytes;
    unsigned char* inner = m_padded.data() + ps;
    if (m_premultiply)
        PremultiplyRow(row, inner, m_width, ps, m_alphaPos);
    else
        std::memcpy(inner, row, size_t(m_width) * size_t(ps));
    // The edge pixels repeated outward, transparent.
    std::memcpy(m_padded.data(), inner, size_t(ps));
    const unsigned char* last = inner + size_t(m_width - 1) * size_t(ps);
    std::memcpy(inner + size_t(m_width) * size_t(ps), last, size_t(ps));
    std::memcpy(inner + size_t(m_width + 1) * size_t(ps), last, size_t(ps));
    // Only alpha is cleared; the colours stay those of the edge. An opaque row thus starts with
    // alpha (((0 + 255 + 1) >> 1) + 255 + 1) >> 1 = 192. A model without alpha just repeats its
    // edge pixels.
    if (m_alphaPos >= 0) {
        m_padded[size_t(m_alphaPos)] = 0;
        inner[size_t(m_width) * size_t(ps) + size_t(m_alphaPos)] = 0;
        inner[size_t(m_width + 1) * size_t(ps) + size_t(m_alphaPos)] = 0;
    }
    // Overwrites the row three back, which no output still to come reads.
    unsigned char* halved = m_halved[m_pushed % 3].data();
    switch (ps) {
    case 1:
        HalveRow<1>(m_padded.data(), halved, m_outWidth);
        break;
    case 2:
        HalveRow<2>(m_padded.data(), halved, m_outWidth);
        break;
    case 3:
        HalveRow<3>(m_padded.data(), halved, m_outWidth);
        break;
    case 4:
        HalveRow<4>(m_padded.data(), halved, m_outWidth);
        break;
    default:
        HalveRow<5>(m_padded.data(), halved, m_outWidth);
        break;
    }
    // Of 4 rows, row 1 releases output 0, and row 3 releases outputs 1 and 2, the latter made of
    // row 3 alone.
    const int32_t r = m_pushed++;
    // Output row y needs source rows up to 2y + 1, the rows below the image repeating the
    // last one.
    while (m_emitted < m_outHeight && std::min(2 * m_emitted + 1, m_height - 1) <= r)
        Emit(m_emitted++);
}

void RowReducer::Emit(int32_t y)
{
    // Clamping before the modulo keeps the slot valid at the edges: output 0 reads rows 0, 0 and
    // 1.
    auto halved = [&](int32_t r) { return m_halved[std::clamp(r, 0, m_height - 1) % 3].data(); };
    const unsigned char* u = halved(2 * y - 1);
    const unsigned char* c = halved(2 * y);
    const unsigned char* d = halved(2 * y + 1);
    unsigned char* out = m_out.data();
    const size_t bytes = m_out.size();
    for (size_t i = 0; i < bytes; ++i)
        out[i] = Filter121(u[i], c[i], d[i]);
    // Converted back in place, so the callback gets straight alpha; a chained reducer
    // premultiplies the row again for itself.
    if (m_premultiply)
        ApplyAlphaTable(out, out, m_outWidth, m_pixelBytes, m_alphaPos,
                        PixelFuncs::GetPremultipliedToNormalTable());
    // The next Emit reuses this buffer, so a receiver that keeps the row must copy it.
    m_output(y, out);
}

bool ReduceLevels(const VxImage& source, const ImageModel& model, int levels,
                  const LevelOutput& output, const std::atomic<bool>* stop)
{
    // The count includes level 0, so fewer than 2 leaves nothing to make, and that counts as
    // success.
    if (levels < 2 || source.GetWidth() <= 0 || source.GetHeight() <= 0)
        return true;
    // Reducer i makes level i + 1 and feeds its rows to reducer i + 1.
    std::vector<std::unique_ptr<RowReducer>> reducers(static_cast<size_t>(levels - 1));
    int32_t w = source.GetWidth(), h = source.GetHeight();
    for (int i = 0; i < levels - 1; ++i) {
        const size_t next = size_t(i) + 1;
        // The callback finds the next reducer through the vector when a row arrives, because that
        // reducer does not exist yet here. No row is pushed until the whole chain is built.
        reducers[size_t(i)] = std::make_unique<RowReducer>(
            w, h, model, [&, i, next](int32_t y, const unsigned char* row) {
                output(i + 1, y, row);
                if (next < reducers.size())
                    reducers[next]->Push(row);
            });
        // The next reducer must expect exactly the rows this one gives out, or its last outputs
        // would never be released.
        w = reducers[size_t(i)]->GetOutWidth();
        h = reducers[size_t(i)]->GetOutHeight();
    }
    const bool same = source.GetModel() == model;
    boost::shared_ptr<VxColorTransform> transform;
    std::vector<unsigned char> converted;
    // Conversion happens once, on the source rows; every later level is already in the model. One
    // row of buffer is enough, as Push copies what it needs.
    if (!same) {
        transform = VxColorProfileManager::GetInstance()->GetTransform(source.GetModel(), model);
        converted.resize(size_t(model.GetWidthInBytes(source.GetWidth())));
    }
    for (int32_t y = 0; y < source.GetHeight(); ++y) {
        // Relaxed order is enough: the flag only ends the loop, and no other data is read on the
        // strength of it.
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        const unsigned char* row = source.GetRow(y);
        if (!same) {
            transform->DoTransform(row, converted.data(), source.GetWidth(), false);
            row = converted.data();
        }
        // Level 1 gets its row 1 from source row 3, and that in turn releases row 0 of level 2.
        // The last source row flushes all levels.
        reducers[0]->Push(row);
    }
    return true;
}

std::unique_ptr<VxImage> Reduce(const VxImage& source, const ImageModel& model)
{
    // An empty source still gives a 1 × 1 image, but ReduceLevels then writes no pixel into it.
    const int32_t W = std::max(source.GetWidth(), 1), H = std::max(source.GetHeight(), 1);
    auto result = std::make_unique<VxImage>(VxSize<long>(W / 2 + 1, H / 2 + 1), model, 4);
    const size_t rowBytes = size_t(model.GetWidthInBytes(result->GetWidth()));
    // Two levels means level 1 alone. No stop flag is passed, so the sweep cannot end early and
    // its result needs no check.
    ReduceLevels(source, model, 2, [&](int, int32_t y, const unsigned char* row) {
        std::memcpy(result->GetRow(y), row, rowBytes);
    });
    return result;
}

} // namespace VxLevelReduction

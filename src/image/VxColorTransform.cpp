/*
 * Converts rows of pixels from one image model to another. The first use picks a row routine for
 * the pair of models: plain copies and alpha-table passes where no colour matching is needed, or
 * one built on the colour engine's transform, the world. DoTransform runs it straight into the
 * destination, or into scratch memory and then blends by the source's alpha; FillLookupTexture
 * runs it over a grid of colours. VxColorTransformLess lets the manager find an equal transform.
 * Threads share the chosen routine and the world, while scratch memory belongs to one thread.
 */
#include "image/VxColorTransform.h"

#include "foundation/VxException.h"
#include "image/PixelFuncs.h"
#include "image/VxColorProfile.h"
#include "image/VxColorProfileManager.h"
#include "image/VxImage.h"
#include "image/VxImageLimits.h"
#include "platform/color/VxCmsTransform.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

// Two bits decide: types 4 and 5 give 4 and count as premultiplied, 2 and 3 give 2, 6 and 7 give
// 6.
bool IsPremultiplied(const ImageModel& m)
{
    return (m.GetAlphaType() & 6) == 4;
}

// Scratch memory of the calling thread: a transform shared by several threads never hands
// one buffer to two of them. It holds c × 10 + 32 bytes for rows of up to c pixels (c a
// multiple of 16): the converted row of a blend first, then a spare half for un-premultiplied
// copies of the source. It only grows.
struct Scratch
{
    std::unique_ptr<unsigned char[]> buffer;
    int64_t capacity = 0;

    // For 20 pixels c is 32 and the buffer has 352 bytes, with the spare half starting at 32 × 5 +
    // 16 = 176; five bytes a pixel hold CMYK with alpha. Old contents are not kept, and Spare must
    // be asked after this call, which may replace the buffer.
    unsigned char* Reserve(int64_t pixels)
    {
        if (pixels > capacity) {
            // Emptied first, so that a failed allocation leaves capacity 0 instead of a size
            // without memory behind it.
            buffer.reset();
            capacity = 0;
            const int64_t c = VxRoundUp(pixels, 16);
            buffer.reset(new unsigned char[static_cast<size_t>(c * 10 + 32)]);
            capacity = c;
        }
        return buffer.get();
    }
    unsigned char* Spare() const { return buffer.get() + capacity * 5 + 16; }
};

thread_local Scratch t_scratch;

bool IsByteModel(const ImageModel& m)
{
    unsigned short bits = 0;
    return m.GetSampleInfo(nullptr, &bits) && bits == 8;
}

int ModelKey(const ImageModel& m)
{
    // The last decimal digit is the alpha type, the rest the colour space. The added 10 lifts
    // space -1 to zero: with alpha type 4 it gives -10 + 4 + 10 = 4. Keys stay distinct as long as
    // alpha types run from 0 to 9.
    return int(m.GetColorSpace()) * 10 + int(m.GetAlphaType()) + 10;
}

uintptr_t Address(const boost::shared_ptr<VxColorProfile>& p)
{
    return reinterpret_cast<uintptr_t>(p.get());
}

VxCmsPixelFormat FormatOf(const ImageModel& m)
{
    VxCmsPixelFormat f;
    f.colorSpace = m.GetColorSpace();
    f.extraByte = m.GetAlphaPosInt() != -1;
    f.extraFirst = m.GetAlphaPosInt() == 0;
    return f;
}

std::shared_ptr<const VxCmsProfile> EngineProfileOf(const ImageModel& m)
{
    boost::shared_ptr<VxColorProfile> p = m.GetColorProfile();
    if (!p)
        p = VxColorProfileManager::GetInstance()->GetDefaultProfileForColorSpace(m.GetColorSpace());
    // Null comes back when the space has no default profile either, and InitializeInternalPlatSpec
    // turns that into an exception.
    return p ? p->GetPlatformProfile() : nullptr;
}

} // namespace

VxColorTransform::VxColorTransform(const ImageModel& source, const ImageModel& destination,
                                   boost::shared_ptr<VxColorProfile> intermediate)
    : m_sourceModel(source),
      m_destinationModel(destination),
      m_intermediate(std::move(intermediate))
{}

VxColorTransform::~VxColorTransform() = default;

void VxColorTransform::InitializeInternal()
{
    // Threads arriving together wait until one has finished. If the work throws, the flag stays
    // unset: the exception reaches the caller and the next call tries again.
    std::call_once(m_initOnce, [this] {
        ChooseRoutine();
        if (m_needsWorld)
            InitializeInternalPlatSpec();
    });
}

void VxColorTransform::ChooseRoutine()
{
    const ImageModel& s = m_sourceModel;
    const ImageModel& d = m_destinationModel;
    m_sourceAlphaPos = s.GetAlphaPosInt();
    m_destinationAlphaPos = d.GetAlphaPosInt();
    m_sourcePixelSize = s.GetWidthInBytes(1);
    m_destinationPixelSize = d.GetWidthInBytes(1);
    m_sourceColorOffset = (s.GetColorSpace() == ImageModel::kCMYK && m_sourceAlphaPos == 0);
    m_destinationColorOffset =
        (d.GetColorSpace() == ImageModel::kCMYK && m_destinationAlphaPos == 0);

    // Models without profiles in different spaces are not "the same profile": the layout
    // routines would copy samples of one space into pixels of the other.
    const bool sameProfile = s.GetColorProfile() == d.GetColorProfile() && !m_intermediate &&
                             s.GetColorSpace() == d.GetColorSpace();
    // A model without a profile is matched as in the default profile of its space. The
    // engine takes every 8-bit RGB or gray colour from the default profile to itself
    // unchanged (the tests go through all of them), so between such a model and one in that
    // very profile the layout routines give what matching gives, at a fraction of the cost:
    // this is every picture without a profile drawn in the default render profile. Not with
    // both sides premultiplied, where matching goes through straight colours and back, which
    // rounds; not for CMYK, whose default profile goes through Lab.
    const bool defaultOnOneSide =
        !m_intermediate && s.GetColorSpace() == d.GetColorSpace() &&
        (s.GetColorSpace() == ImageModel::kRGB || s.GetColorSpace() == ImageModel::kGray) &&
        (!s.GetColorProfile() != !d.GetColorProfile()) &&
        !(IsPremultiplied(s) && IsPremultiplied(d)) &&
        (s.GetColorProfile() ? s : d).GetColorProfile() ==
            VxColorProfileManager::GetInstance()->GetDefaultProfileForColorSpace(s.GetColorSpace());
    m_needsWorld = false;
    if (s == d && !m_intermediate) {
        m_routine = Routine::kTransformCopy;
        m_rowRoutine = &VxColorTransform::Transform_copy;
    } else if (!IsByteModel(s) || !IsByteModel(d)) {
        // The row routines work on whole bytes per sample; one-bit rows are only copied.
        throw PictureFormatError(VX_LOC, IsByteModel(s) ? d : s, 1);
    } else if (sameProfile || defaultOnOneSide) {
        // The order of the tests matters to the routines: from the third one on both sides have
        // alpha, so Copy_switch_alpha_pos, Copy_unpremult and Copy_premult can use both alpha
        // positions as offsets.
        if (m_sourceAlphaPos == -1) {
            m_routine = Routine::kCopyX2All;
            m_rowRoutine = &VxColorTransform::Copy_X_2_all;
        } else if (m_destinationAlphaPos == -1) {
            m_routine = Routine::kCopyAll2X;
            m_rowRoutine = &VxColorTransform::Copy_all_2_X;
        } else if (IsPremultiplied(s) == IsPremultiplied(d)) {
            m_routine = Routine::kCopySwitchAlphaPos;
            m_rowRoutine = &VxColorTransform::Copy_switch_alpha_pos;
        } else if (IsPremultiplied(s)) {
            m_routine = Routine::kCopyUnpremult;
            m_rowRoutine = &VxColorTransform::Copy_unpremult;
        } else {
            m_routine = Routine::kCopyPremult;
            m_rowRoutine = &VxColorTransform::Copy_premult;
        }
    } else {
        // The four routines here end in TransformByProfile and differ in whether they fill the row
        // with 255 first, which a destination with alpha needs when the source has none to copy.
        // Transform_CMYKA_2_all and Transform_XA_2_CMYKA are picked for sources with alpha and
        // skip it.
        m_needsWorld = true;
        if (s.GetColorSpace() == ImageModel::kCMYK && m_sourceAlphaPos != -1) {
            m_routine = Routine::kTransformCMYKA2All;
            m_rowRoutine = &VxColorTransform::Transform_CMYKA_2_all;
        } else if (d.GetColorSpace() != ImageModel::kCMYK || m_destinationAlphaPos == -1) {
            m_routine = Routine::kTransformXorXA2XorXA;
            m_rowRoutine = &VxColorTransform::Transform_X_or_XA_2_X_or_XA;
        } else if (m_sourceAlphaPos == -1) {
            m_routine = Routine::kTransformX2CMYKA;
            m_rowRoutine = &VxColorTransform::Transform_X_2_CMYKA;
        } else {
            m_routine = Routine::kTransformXA2CMYKA;
            m_rowRoutine = &VxColorTransform::Transform_XA_2_CMYKA;
        }
    }
}

void VxColorTransform::InitializeInternalPlatSpec()
{
    if (m_world)
        return;
    const std::shared_ptr<const VxCmsProfile> source = EngineProfileOf(m_sourceModel);
    const std::shared_ptr<const VxCmsProfile> destination = EngineProfileOf(m_destinationModel);
    std::vector<VxCmsStep> steps;
    if (source && destination) {
        // Two steps without an intermediate profile, four with one, as the intermediate comes in
        // twice. A side without an engine profile leaves the list empty, so nothing is created and
        // the exception below follows.
        steps.push_back({source, source->GetRenderingIntent()});
        if (m_intermediate && m_intermediate->IsValid()) {
            // Into the intermediate profile's device space by its own intent and back out of
            // it colorimetrically: the preview of the intermediate device.
            const auto& inter = m_intermediate->GetPlatformProfile();
            steps.push_back({inter, inter->GetRenderingIntent()});
            steps.push_back({inter, VxCmsTransform::kRelativeColorimetric});
            steps.push_back({destination, VxCmsTransform::kRelativeColorimetric});
        } else {
            steps.push_back({destination, destination->GetRenderingIntent()});
        }
    }
    std::unique_ptr<VxCmsTransform> world;
    if (steps.size() >= 2)
        world =
            VxCmsTransform::Create(steps, FormatOf(m_sourceModel), FormatOf(m_destinationModel));
    if (!world)
        throw PictureFormatError(VX_LOC, m_sourceModel, 8);
    m_world = std::move(world);
}

const VxCmsTransform* VxColorTransform::GetColorWorldRef()
{
    InitializeInternal();
    // Builds the world even for a pair of models whose row routine does not use it. The second
    // flag is needed because InitializeInternal skips that work when m_needsWorld is false.
    std::call_once(m_worldOnce, [this] { InitializeInternalPlatSpec(); });
    return m_world.get();
}

VxColorTransform::Routine VxColorTransform::GetRoutine()
{
    InitializeInternal();
    return m_routine;
}

void VxColorTransform::DoTransform(const unsigned char* source, unsigned char* destination,
                                   int count, bool blend)
{
    if (count <= 0)
        return;
    InitializeInternal();
    unsigned char* scratch = t_scratch.Reserve(count);
    unsigned char* spare = t_scratch.Spare();
    // A source without alpha counts as opaque, so it simply replaces the destination; BlendPixels
    // would read its alpha at offset -1.
    if (m_sourceAlphaPos == -1)
        blend = false;
    if (!blend) {
        (this->*m_rowRoutine)(source, destination, count, spare);
    } else {
        (this->*m_rowRoutine)(source, scratch, count, spare);
        BlendPixels(source, scratch, destination, count);
    }
}

void VxColorTransform::TransformByProfile(const unsigned char* s, unsigned char* d, int n,
                                          unsigned char* spare)
{
    const int sps = m_sourcePixelSize;
    const int dps = m_destinationPixelSize;
    const unsigned char* in = s;
    // The engine is given straight colours, so a premultiplied source is first divided out into
    // the spare memory, in the same pixel layout. The caller's row stays unchanged.
    if (IsPremultiplied(m_sourceModel)) {
        const int colorStart = (m_sourceAlphaPos == 0) ? 1 : 0;
        CopyPremultipliedToNormal(s, sps, m_sourceAlphaPos, spare + colorStart, sps,
                                  spare + m_sourceAlphaPos, sps, n);
        in = spare;
    }
    m_world->Apply(in, d, static_cast<size_t>(n));
    // Alpha is taken from the source row, byte for byte. With no source alpha the destination
    // keeps the 255 that the calling routine filled in, which relies on Apply leaving the extra
    // byte alone.
    if (m_sourceAlphaPos != -1 && m_destinationAlphaPos != -1) {
        for (int i = 0; i < n; ++i)
            d[i * dps + m_destinationAlphaPos] = s[i * sps + m_sourceAlphaPos];
    }
    // Must follow the alpha step, because the destination's alpha picks the table row: alpha 128
    // and colour 64 read entry 128 × 256 + 64 = 32832.
    if (IsPremultiplied(m_destinationModel)) {
        const unsigned char* table = PixelFuncs::GetNormalToPremultipliedTable();
        for (int i = 0; i < n; ++i) {
            unsigned char* p = d + i * dps;
            const unsigned char* row = table + p[m_destinationAlphaPos] * 256;
            for (int b = 0; b < dps; ++b)
                if (b != m_destinationAlphaPos)
                    p[b] = row[p[b]];
        }
    }
}

void VxColorTransform::Transform_copy(const unsigned char* s, unsigned char* d, int n,
                                      unsigned char*)
{
    // By the model's own row length, so one-bit rows copy their bytes, not one per pixel.
    std::memcpy(d, s, static_cast<size_t>(m_sourceModel.GetWidthInBytes64(n)));
}

void VxColorTransform::Copy_X_2_all(const unsigned char* s, unsigned char* d, int n, unsigned char*)
{
    const int sps = m_sourcePixelSize;
    const int dps = m_destinationPixelSize;
    if (sps == 3 && dps == 4) {
        // The common case (a picture going to a texture) pixel by pixel with fixed offsets
        // rather than through a copy of a length known only here.
        auto add = [&](auto alpha) {
            // The alpha position arrives as a type, so both offsets are compile-time constants.
            // Position 0 gives the bytes 255, s0, s1, s2; position 3 gives s0, s1, s2, 255.
            constexpr int a = decltype(alpha)::value, c = a == 0 ? 1 : 0;
            for (int i = 0; i < n; ++i, s += 3, d += 4) {
                d[a] = 255;
                d[c] = s[0];
                d[c + 1] = s[1];
                d[c + 2] = s[2];
            }
        };
        if (m_destinationAlphaPos == 0)
            add(std::integral_constant<int, 0>());
        else
            add(std::integral_constant<int, 3>());
        return;
    }
    // Presets alpha to opaque; the colours then overwrite the rest. A gray value of 40 going to
    // two bytes with alpha first becomes 255, 40.
    std::memset(d, 255, size_t(n) * size_t(dps));
    unsigned char* out = d + (m_destinationAlphaPos == 0 ? 1 : 0);
    for (int i = 0; i < n; ++i)
        std::memcpy(out + i * dps, s + i * sps, size_t(sps));
}

void VxColorTransform::Copy_all_2_X(const unsigned char* s, unsigned char* d, int n, unsigned char*)
{
    const int sps = m_sourcePixelSize;
    const int dps = m_destinationPixelSize;
    // The colours are divided by alpha and the alpha itself is dropped, as the null pointer asks;
    // nothing is composed onto a background.
    if (IsPremultiplied(m_sourceModel)) {
        CopyPremultipliedToNormal(s, sps, m_sourceAlphaPos, d, dps, nullptr, 0, n);
        return;
    }
    const unsigned char* in = s + (m_sourceAlphaPos == 0 ? 1 : 0);
    for (int i = 0; i < n; ++i)
        std::memcpy(d + i * dps, in + i * sps, size_t(dps));
}

void VxColorTransform::Copy_switch_alpha_pos(const unsigned char* s, unsigned char* d, int n,
                                             unsigned char*)
{
    const int sps = m_sourcePixelSize;
    const int dps = m_destinationPixelSize;
    if (m_sourceAlphaPos == m_destinationAlphaPos) {
        std::memcpy(d, s, size_t(n) * size_t(dps));
        return;
    }
    if (dps == 4) {
        // Four bytes a pixel, the extra byte moving from one end to the other: each pixel is
        // its 32-bit word turned by a byte, many at a time. The way depends on byte order.
        const bool toLast = m_destinationAlphaPos == 3;
        const bool little = std::endian::native == std::endian::little;
        for (int i = 0; i < n; ++i) {
            uint32_t v;
            std::memcpy(&v, s + 4 * i, 4);
            // On a little-endian machine the bytes A R G B load as 0xBBGGRRAA, and turning right
            // by 8 bits gives 0xAABBGGRR, stored as R G B A. A big-endian word or the opposite
            // direction turns left; with both at once the turn is right again.
            v = (toLast == little) ? std::rotr(v, 8) : std::rotl(v, 8);
            std::memcpy(d + 4 * i, &v, 4);
        }
        return;
    }
    const unsigned char* from = s + (m_sourceAlphaPos == 0 ? 1 : 0);
    unsigned char* to = d + (m_destinationAlphaPos == 0 ? 1 : 0);
    // One shifted block copy moves the colours of the whole row but leaves wrong bytes in the
    // alpha places, which the loop then corrects. Two-byte pixels A0 G0 A1 G1 first give G0 A1 G1,
    // then G0 A0 G1 A1. The shift costs one byte at an end, hence the minus one, and n must be at
    // least 1.
    std::memcpy(to, from, size_t(n) * size_t(dps) - 1);
    for (int i = 0; i < n; ++i)
        d[i * dps + m_destinationAlphaPos] = s[i * sps + m_sourceAlphaPos];
}

void VxColorTransform::Copy_unpremult(const unsigned char* s, unsigned char* d, int n,
                                      unsigned char*)
{
    const int dps = m_destinationPixelSize;
    CopyPremultipliedToNormal(s, m_sourcePixelSize, m_sourceAlphaPos,
                              d + (m_destinationAlphaPos == 0 ? 1 : 0), dps,
                              d + m_destinationAlphaPos, dps, n);
}

void VxColorTransform::Copy_premult(const unsigned char* s, unsigned char* d, int n, unsigned char*)
{
    const int dps = m_destinationPixelSize;
    CopyNormalToPremultiplied(s, m_sourcePixelSize, m_sourceAlphaPos,
                              d + (m_destinationAlphaPos == 0 ? 1 : 0), dps,
                              d + m_destinationAlphaPos, dps, n);
}

void VxColorTransform::Transform_X_or_XA_2_X_or_XA(const unsigned char* s, unsigned char* d, int n,
                                                   unsigned char* spare)
{
    if (m_destinationAlphaPos != -1)
        std::memset(d, 255, size_t(n) * size_t(m_destinationPixelSize));
    TransformByProfile(s, d, n, spare);
}

void VxColorTransform::Transform_X_2_CMYKA(const unsigned char* s, unsigned char* d, int n,
                                           unsigned char* spare)
{
    std::memset(d, 255, size_t(n) * size_t(m_destinationPixelSize));
    TransformByProfile(s, d, n, spare);
}

void VxColorTransform::Transform_XA_2_CMYKA(const unsigned char* s, unsigned char* d, int n,
                                            unsigned char* spare)
{
    TransformByProfile(s, d, n, spare);
}

void VxColorTransform::Transform_CMYKA_2_all(const unsigned char* s, unsigned char* d, int n,
                                             unsigned char* spare)
{
    TransformByProfile(s, d, n, spare);
}

// s is the untouched source row, read for its alpha alone, and t the same pixels already in the
// destination model. DoTransform sees to it that the source has alpha.
void VxColorTransform::BlendPixels(const unsigned char* s, const unsigned char* t, unsigned char* d,
                                   int n) const
{
    const int sps = m_sourcePixelSize;
    const int dps = m_destinationPixelSize;
    const int dap = m_destinationAlphaPos;
    const bool destinationPremultiplied = IsPremultiplied(m_destinationModel);
    const bool destinationAlpha = m_destinationModel.HasAlpha();
    for (int i = 0; i < n; ++i) {
        const unsigned a = s[i * sps + m_sourceAlphaPos];
        const unsigned ia = 255 - a;
        const unsigned char* tp = t + i * dps;
        unsigned char* dp = d + i * dps;
        if (destinationPremultiplied) {
            const unsigned dA = dp[dap];
            const unsigned A = std::max(a, dA);
            for (int b = 0; b < dps; ++b) {
                if (b == dap)
                    continue;
                if (dA == 0) {
                    // A transparent destination has no colour to keep: the result is the
                    // converted source pixel.
                    dp[b] = tp[b];
                } else {
                    // The old colour is divided by its alpha first, capped at 255 in case it
                    // exceeds that alpha. With a = 128, dA = 255 and 100 for both colours, v is
                    // (100 × 255 + 100 × 127) × 255 / 65025 = 149. The largest product, 130050 ×
                    // 255, fits 32 bits.
                    const unsigned D = std::min(255u, dp[b] * 255u / dA);
                    const unsigned v = ((tp[b] * 255u + D * ia) * A) / 65025u;
                    dp[b] = static_cast<unsigned char>(std::min(255u, v));
                }
            }
            dp[dap] = static_cast<unsigned char>(A);
        } else {
            // Adding 255 before the shift makes both ends exact: alpha 255 returns the source
            // colour and alpha 0 the old one. With a = 128, 200 over 50 gives (25600 + 6350 + 255)
            // >> 8 = 125. Without a destination alpha dap is -1, so no byte is skipped.
            for (int b = 0; b < dps; ++b)
                if (b != dap)
                    dp[b] = static_cast<unsigned char>((tp[b] * a + dp[b] * ia + 255) >> 8);
            if (destinationAlpha)
                dp[dap] = static_cast<unsigned char>(std::max<unsigned>(a, dp[dap]));
        }
    }
}

// Sends each colour byte through the 256-entry table row of its pixel's alpha. The colours are
// written side by side from dColor on, wherever alpha sits in the source, so the caller sets the
// new layout with dColor, dAlpha and the steps. A null dAlpha drops the alpha.
void VxColorTransform::CopyThroughAlphaTable(const unsigned char* table, const unsigned char* s,
                                             int sPixelSize, int sAlphaPos, unsigned char* dColor,
                                             int dStep, unsigned char* dAlpha, int aStep, int n)
{
    for (int i = 0; i < n; ++i) {
        const unsigned char* p = s + i * sPixelSize;
        const unsigned char a = p[sAlphaPos];
        const unsigned char* row = table + a * 256;
        unsigned char* out = dColor + i * dStep;
        for (int b = 0; b < sPixelSize; ++b)
            if (b != sAlphaPos)
                *out++ = row[p[b]];
        if (dAlpha != nullptr)
            dAlpha[i * aStep] = a;
    }
}

void VxColorTransform::CopyPremultipliedToNormal(const unsigned char* s, int sPixelSize,
                                                 int sAlphaPos, unsigned char* dColor, int dStep,
                                                 unsigned char* dAlpha, int aStep, int n)
{
    CopyThroughAlphaTable(PixelFuncs::GetPremultipliedToNormalTable(), s, sPixelSize, sAlphaPos,
                          dColor, dStep, dAlpha, aStep, n);
}

void VxColorTransform::CopyNormalToPremultiplied(const unsigned char* s, int sPixelSize,
                                                 int sAlphaPos, unsigned char* dColor, int dStep,
                                                 unsigned char* dAlpha, int aStep, int n)
{
    CopyThroughAlphaTable(PixelFuncs::GetNormalToPremultipliedTable(), s, sPixelSize, sAlphaPos,
                          dColor, dStep, dAlpha, aStep, n);
}

boost::shared_ptr<VxImage> VxColorTransform::FillLookupTexture(int gridPoints)
{
    // One point would divide by zero below, and a byte has no more than 256 levels to place.
    if (gridPoints < 2 || gridPoints > 256)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    InitializeInternal();
    const int n = gridPoints;
    const int64_t count = int64_t(n) * n * n;
    std::vector<int> g(static_cast<size_t>(n));
    // Spreads the levels evenly over 0 to 255 with rounding: for 17 points index 1 gives 15.94 +
    // 0.5, cut to 16, and index 16 gives 255.
    for (int i = 0; i < n; ++i)
        g[static_cast<size_t>(i)] = static_cast<int>(i * 255.0 / (n - 1) + 0.5);

    const int sps = m_sourcePixelSize;
    const int dps = m_destinationPixelSize;
    const ImageModel::ColorSpace sourceSpace = m_sourceModel.GetColorSpace();
    std::vector<unsigned char> source(static_cast<size_t>(count * sps), 255);
    const int sourceColor = (m_sourceAlphaPos == 0) ? 1 : 0;
    int64_t e = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k, ++e) {
                // Entry e is i × n × n + j × n + k. For RGB with 17 points, entry 1 holds red 16
                // and entry 17 green 16, their other colours 0. Gray uses i alone, so a level
                // fills n × n entries in a row.
                unsigned char* p = source.data() + e * sps + sourceColor;
                if (sourceSpace == ImageModel::kGray) {
                    p[0] = static_cast<unsigned char>(g[size_t(i)]);
                } else if (sourceSpace == ImageModel::kRGB) {
                    // Red fastest: the grid is uploaded as a 3-D texture whose first
                    // coordinate is red.
                    p[0] = static_cast<unsigned char>(g[size_t(k)]);
                    p[1] = static_cast<unsigned char>(g[size_t(j)]);
                    p[2] = static_cast<unsigned char>(g[size_t(i)]);
                }
            }

    unsigned char* spare = nullptr;
    if (m_destinationModel.GetColorSpace() == ImageModel::kRGB && sourceSpace == ImageModel::kRGB) {
        std::vector<unsigned char> converted(static_cast<size_t>(count * dps));
        // The row routine is called directly, not through DoTransform, so the spare memory has to
        // be reserved here.
        t_scratch.Reserve(count);
        spare = t_scratch.Spare();
        (this->*m_rowRoutine)(source.data(), converted.data(), static_cast<int>(count), spare);

        auto image = boost::shared_ptr<VxImage>(
            new VxImage(VxSize<long>(static_cast<long>(count + 1), 1),
                        ImageModel(ImageModel::kRGB, ImageModel::kAlphaFirst), 0));
        image->Clear(0);
        unsigned char* out = image->GetOrigin();
        // The entries are shifted by one byte, which is why the image has a pixel more than the
        // grid. Two entries give 255 r0 g0 b0 255 r1 g1 b1 255: read from the start these are
        // alpha-first pixels, read from offset 1 they are red, green, blue, alpha. The three bytes
        // left over keep what Clear wrote.
        out[0] = 255;
        const int colorStart = (m_destinationAlphaPos == 0) ? 1 : 0;
        for (int64_t x = 0; x < count; ++x) {
            const unsigned char* c = converted.data() + x * dps + colorStart;
            unsigned char* o = out + 1 + 4 * x;
            o[0] = c[0];
            o[1] = c[1];
            o[2] = c[2];
            o[3] = 255;
        }
        return image;
    }

    auto image = boost::shared_ptr<VxImage>(
        new VxImage(VxSize<long>(static_cast<long>(count + 1), 1), m_destinationModel, 0));
    image->Clear(0);
    t_scratch.Reserve(count);
    spare = t_scratch.Spare();
    (this->*m_rowRoutine)(source.data(), image->GetOrigin(), static_cast<int>(count), spare);
    return image;
}

// The first difference decides, and transforms without one count as equal in the manager's table.
// Comparing profiles by address works because the manager keeps one object per digest, and a
// transform in the table holds on to its profiles, so their addresses cannot pass to others
// meanwhile. The order itself can vary from run to run.
bool VxColorTransformLess::operator()(const VxColorTransform& a, const VxColorTransform& b) const
{
    const int as = ModelKey(a.GetSourceModel());
    const int bs = ModelKey(b.GetSourceModel());
    if (as != bs)
        return as < bs;
    const uintptr_t asp = Address(a.GetSourceModel().GetColorProfile());
    const uintptr_t bsp = Address(b.GetSourceModel().GetColorProfile());
    if (asp != bsp)
        return asp < bsp;
    const int ad = ModelKey(a.GetDestinationModel());
    const int bd = ModelKey(b.GetDestinationModel());
    if (ad != bd)
        return ad < bd;
    const uintptr_t adp = Address(a.GetDestinationModel().GetColorProfile());
    const uintptr_t bdp = Address(b.GetDestinationModel().GetColorProfile());
    if (adp != bdp)
        return adp < bdp;
    return Address(a.GetIntermediateProfile()) < Address(b.GetIntermediateProfile());
}

#include "depth/DepthFunctors.h"

#include "foundation/VxException.h"
#include "foundation/VxMemoryPages.h"

#include <algorithm>
#include <cstring>

LabelImage LabelsOver(const LabelImage& labels, const VxRect<long>& rect)
{
    const long rw = std::max(rect.right - rect.left, 0L);
    const long rh = std::max(rect.bottom - rect.top, 0L);
    LabelImage part(int32_t(rw), int32_t(rh), 0);
    BringInForWriting(reinterpret_cast<unsigned char*>(part.GetAlignedStart()), 0,
                      size_t(part.GetSize()) * sizeof(*part.GetRow(0)), 1);
    for (long y = 0; y < rh; ++y)
        std::memcpy(part.GetRow(int32_t(y)), labels.GetRow(int32_t(rect.top + y)) + rect.left,
                    size_t(rw) * sizeof(*part.GetRow(0)));
    return part;
}

namespace {

// The rectangle every image of the set covers, so that a traversal rectangle reaching past
// one of them cannot write or read outside it.
// With nullAllowed, null entries are passed over.
template <typename List>
VxRect<int> CommonBounds(int n, const List& images, VxRect<int> bounds, bool nullAllowed = false)
{
    if (n < 0 || static_cast<size_t>(n) > images.size())
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    for (int i = 0; i < n; ++i) {
        const auto& image = images[static_cast<size_t>(i)];
        if (!image && nullAllowed)
            continue;
        if (!image || image->GetBitsPerSample() != 8)
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
        bounds.right = std::min(bounds.right, image->GetWidth());
        bounds.bottom = std::min(bounds.bottom, image->GetHeight());
    }
    return bounds;
}

VxRect<int> Clip(const VxRect<int>& rect, const VxRect<int>& bounds)
{
    return VxRect<int>(std::max(rect.left, bounds.left), std::max(rect.top, bounds.top),
                       std::min(rect.right, bounds.right), std::min(rect.bottom, bounds.bottom));
}

} // namespace

MattingDepthTraversalFunctor::MattingDepthTraversalFunctor(
    int n, const std::vector<std::shared_ptr<const VxImage>>& alphas, const LabelImage& labels)
    : m_n(n), m_alphas(alphas), m_labels(labels)
{
    if (n > 255 || labels.GetOriginX() != 0 || labels.GetOriginY() != 0)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    m_bounds = CommonBounds(n, alphas, VxRect<int>(0, 0, labels.GetWidth(), labels.GetHeight()));
}

void MattingDepthTraversalFunctor::Apply(const VxRect<int>& rect, DPixel* sorted)
{
    if (m_n < 1)
        return;
    const VxRect<int> r = Clip(rect, m_bounds);
    const unsigned char back = static_cast<unsigned char>(sorted[m_n - 1].index + 1);
    for (int y = r.top; y < r.bottom; ++y) {
        IntensityPix<unsigned char>* out = m_labels.GetRow(y);
        for (int x = r.left; x < r.right; ++x) {
            unsigned char label = back;
            for (int k = 0; k + 1 < m_n; ++k) {
                const int i = sorted[k].index;
                if (*m_alphas[static_cast<size_t>(i)]->GetPixel(x, y) >= 128) {
                    label = static_cast<unsigned char>(i + 1);
                    break;
                }
            }
            out[x].v = label;
        }
    }
}

InpaintingDepthTraversalFunctor::InpaintingDepthTraversalFunctor(
    int n, const std::vector<std::shared_ptr<VxImage>>& alphas,
    std::vector<std::shared_ptr<VxImage>>& cover, std::vector<std::shared_ptr<VxImage>>& visible)
    : m_n(n),
      m_alphas(alphas),
      m_cover(cover),
      m_visible(visible),
      m_shares(static_cast<size_t>(std::max(n, 0))),
      m_rows(static_cast<size_t>(std::max(n, 0)))
{
    VxRect<int> bounds(0, 0, INT32_MAX, INT32_MAX);
    bounds = CommonBounds(n, alphas, bounds);
    bounds = CommonBounds(n, cover, bounds, true);
    m_bounds = CommonBounds(n, visible, bounds, true);
    // Single-precision factors with truncation, on purpose: shares often come out one below
    // the exact value, and the fill sees exactly these. Made once per alpha value rather than
    // per pixel, from the same expressions.
    for (int a = 0; a < 256; ++a) {
        m_remaining[a] = static_cast<double>(static_cast<float>(a) / -255.0f + 1.0f);
        m_share[a] = static_cast<float>(a) / 255.0f;
    }
    bool plain = true;
    for (int i = 0; i < n; ++i) {
        const VxImage& alpha = *m_alphas[static_cast<size_t>(i)];
        const VxImage* visible = m_visible[static_cast<size_t>(i)].get();
        const VxImage* cover = m_cover[static_cast<size_t>(i)].get();
        // Both kept or neither.
        if (!visible != !cover)
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
        if (!visible && m_unkept.empty())
            m_unkept.assign(static_cast<size_t>(std::max(m_bounds.right, 0)), 0);
        Planes planes{alpha.GetOrigin(), m_unkept.data(), m_unkept.data(), alpha.GetStride(),
                      0, 0, alpha.GetSamplesPerPixel(), 1, 1};
        if (visible) {
            planes.visible = visible->GetOrigin();
            planes.cover = cover->GetOrigin();
            planes.visibleStride = visible->GetStride();
            planes.coverStride = cover->GetStride();
            planes.visibleStep = visible->GetSamplesPerPixel();
            planes.coverStep = cover->GetSamplesPerPixel();
        }
        m_planes.push_back(planes);
        plain = plain && planes.alphaStep == 1 && planes.visibleStep == 1 && planes.coverStep == 1;
    }
    m_twoPlain = n == 2 && plain;
}

void InpaintingDepthTraversalFunctor::Apply(const VxRect<int>& rect, DPixel* sorted)
{
    if (m_n < 1)
        return;
    const VxRect<int> r = Clip(rect, m_bounds);
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    const int n = m_n;
    const int width = r.right - r.left;
    int* shares = m_shares.data();
    Rows* rows = m_rows.data();
    const Planes* planes = m_planes.data();
    if (m_twoPlain) {
        // The loop below for two sub-layers: the front's share is not written and its cover is
        // 0; the back's cover is what the front shows, or what the back itself lacks at its
        // soft edge where the front shows nothing.
        const Planes& front = planes[static_cast<size_t>(sorted[0].index)];
        const Planes& back = planes[static_cast<size_t>(sorted[1].index)];
        for (int y = r.top; y < r.bottom; ++y) {
            const unsigned char* a0 = front.alpha + y * front.alphaStride + r.left;
            unsigned char* c0 = front.cover + y * front.coverStride + r.left;
            const unsigned char* a1 = back.alpha + y * back.alphaStride + r.left;
            unsigned char* v1 = back.visible + y * back.visibleStride + r.left;
            unsigned char* c1 = back.cover + y * back.coverStride + r.left;
            for (int x = 0; x < width; ++x) {
                const int front0 = a0[x], own = a1[x];
                v1[x] = static_cast<unsigned char>(static_cast<int>(
                    static_cast<double>(m_share[own]) * m_remaining[front0] * 255.0));
                c0[x] = 0;
                c1[x] = static_cast<unsigned char>(front0 == 0 && own > 0 && own < 255 ? 255 - own
                                                                                    : front0);
            }
        }
        return;
    }
    for (int y = r.top; y < r.bottom; ++y) {
        // Each sub-layer's rows, front-most first, from the cell's left edge.
        for (int k = 0; k < n; ++k) {
            const Planes& p = planes[static_cast<size_t>(sorted[k].index)];
            rows[k] = Rows{p.alpha + y * p.alphaStride + r.left * p.alphaStep,
                           p.visible + y * p.visibleStride + r.left * p.visibleStep,
                           p.cover + y * p.coverStride + r.left * p.coverStep,
                           p.alphaStep,
                           p.visibleStep,
                           p.coverStep};
        }
        for (int x = 0; x < width; ++x) {
            const int a0 = rows[0].alpha[x * rows[0].alphaStep];
            double t = m_remaining[a0];
            shares[0] = a0;
            for (int k = 1; k < n; ++k) {
                // Shares come from the alphas, not from the visible images being written: a
                // pixel handed over twice (shared cell edges, overlapping refined steps) must
                // not be dimmed twice.
                const int a = rows[k].alpha[x * rows[k].alphaStep];
                shares[k] = static_cast<int>(static_cast<double>(m_share[a]) * t * 255.0);
                rows[k].visible[x * rows[k].visibleStep] = static_cast<unsigned char>(shares[k]);
                t = t * m_remaining[a];
            }
            // Only what lies before a sub-layer in the order covers it; at one depth the order
            // is the one the drawing uses, so a fill never puts a sub-layer over another that
            // was drawn in front of it.
            int sum = 0;
            for (int k = 0; k < n; ++k) {
                int cover = sum;
                // Nothing lies behind the back sub-layer: where its own edge is soft and nothing
                // is in front, what it lacks is a hole through the whole picture, hidden as much
                // as it is seen.
                const int own = rows[k].alpha[x * rows[k].alphaStep];
                if (k == n - 1 && sum == 0 && own > 0 && own < 255)
                    cover = 255 - own;
                rows[k].cover[x * rows[k].coverStep] =
                    static_cast<unsigned char>(std::min(cover, 255));
                sum += shares[k];
            }
        }
    }
}

/*
 * Groups the masked pixels of an n × n block into at most k clusters, each described by a
 * per-channel mean and variance. KMeans grows the set one seed at a time: it scores the pixels
 * against the clusters found so far, picks a poorly matched one as the next mean and lets
 * KMeansIteration settle the assignment. Variances stay at their seed value until the last rounds,
 * which refine them too. The caller's means and variances arrays carry the state between rounds,
 * and a mean set to kKMeansEmpty marks a slot that distances skip, except slot 0.
 */
#include "algorithms/KMeans.h"

#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kSeedVariance = 100.0f;
constexpr float kVarianceFloor = 0.003f;

template <typename P>
void SetAll(P& pixel, float value)
{
    for (auto m : P::Channels())
        pixel.*m = value;
}

double LogTerm(float variance)
{
    return std::log(std::sqrt(static_cast<double>(variance) * kTwoPi));
}

// One channel's share of the distance: the quotient in single precision, the logarithm in
// double, the term rounded back to single precision.
float ChannelTerm(float x, float mean, float variance, double logTerm)
{
    const float d = x - mean;
    const float q = (d * d) / (variance + variance);
    return static_cast<float>(static_cast<double>(q) + logTerm);
}

// One record is kept per block pixel, masked out or not, so a position in the sorted list is a
// fraction of the whole block.
struct SeedRecord
{
    float score;
    int32_t column;
    int32_t row;
};

// NaN would break the ordering; it sorts last, with the unscored pixels.
float SortKey(float score)
{
    return std::isnan(score) ? -INFINITY : score;
}

} // namespace

template <typename T>
float VxKMeans<T>::KMeansDistance(PixelType pixel, const PixelType* means,
                                  const PixelType* variances, int k, int* index) const
{
    *index = 0;
    float best = 0.0f;
    // A distance can be negative, so no starting value of best could stand for "nothing found
    // yet"; the flag does that. On a tie the lower index wins.
    bool have = false;
    for (int j = 0; j < k; ++j) {
        if (j >= 1 && KMeansIsEmpty(means[j]))
            continue;
        float sum = 0.0f;
        for (auto m : PixelType::Channels())
            sum += ChannelTerm(pixel.*m, means[j].*m, variances[j].*m, LogTerm(variances[j].*m));
        if (!have || sum < best) {
            best = sum;
            *index = j;
            have = true;
        }
    }
    return best;
}

// Copies the clusters with the logarithms already taken, so that Distance needs none per pixel.
// Later changes to the caller's arrays don't reach the table.
template <typename T>
VxKMeans<T>::DistanceTable::DistanceTable(const PixelType* means, const PixelType* variances, int k)
{
    if (k < 1 || k > kMaxClusters)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    m_count = k;
    constexpr auto channels = PixelType::Channels();
    for (int j = 0; j < k; ++j) {
        m_use[j] = j == 0 || !KMeansIsEmpty(means[j]);
        for (size_t c = 0; c < kChannels; ++c) {
            const float v = variances[j].*channels[c];
            m_mean[j][c] = means[j].*channels[c];
            m_twiceVar[j][c] = v + v;
            m_logTerm[j][c] = LogTerm(v);
        }
    }
}

template <typename T>
float VxKMeans<T>::DistanceTable::Distance(const PixelType& pixel, int* index) const
{
    constexpr auto channels = PixelType::Channels();
    *index = 0;
    float best = 0.0f;
    bool have = false;
    for (int j = 0; j < m_count; ++j) {
        if (!m_use[j])
            continue;
        float sum = 0.0f;
        for (size_t c = 0; c < kChannels; ++c) {
            // Keeps the same precision steps and channel order as ChannelTerm, so both distance
            // functions round alike.
            const float d = pixel.*channels[c] - m_mean[j][c];
            const float q = (d * d) / m_twiceVar[j][c];
            sum += static_cast<float>(static_cast<double>(q) + m_logTerm[j][c]);
        }
        if (!have || sum < best) {
            best = sum;
            *index = j;
            have = true;
        }
    }
    return best;
}

template <typename T>
void VxKMeans<T>::KMeansIteration(const T& image, const Mask& mask, PixelType* means,
                                  PixelType* variances, int m, bool updateVariances) const
{
    if (m < 1 || m > kMaxClusters)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    const int32_t n = m_blockSize;
    std::vector<unsigned char> labels(static_cast<size_t>(n) * static_cast<size_t>(n));
    // The table is a snapshot and all labels are set before the means are cleared below, so every
    // pixel is judged by the clusters of the previous round.
    const DistanceTable table(means, variances, m);
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
            // Label m means "in no cluster"; the summing loop skips it, so masked-out pixels don't
            // affect the means.
            int index = m;
            if (mask.Pixel(x, y).v != 0)
                table.Distance(image.Pixel(x, y), &index);
            labels[static_cast<size_t>(y) * n + x] = static_cast<unsigned char>(index);
        }

    std::array<int64_t, kMaxClusters> counts{};
    for (int j = 0; j < m; ++j) {
        SetAll(means[j], 0.0f);
        if (updateVariances)
            SetAll(variances[j], 0.0f);
    }
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
            const int j = labels[static_cast<size_t>(y) * n + x];
            if (j >= m)
                continue;
            const PixelType& p = image.Pixel(x, y);
            ++counts[j];
            for (auto c : PixelType::Channels()) {
                means[j].*c += p.*c;
                if (updateVariances)
                    variances[j].*c += p.*c * p.*c;
            }
        }
    for (int j = 0; j < m; ++j) {
        if (counts[j] == 0) {
            SetAll(means[j], kKMeansEmpty);
            continue;
        }
        const float count = static_cast<float>(counts[j]);
        for (auto c : PixelType::Channels()) {
            means[j].*c /= count;
            if (updateVariances) {
                // Mean of the squares minus square of the mean: values 1 and 3 give 10 / 2 - 4 =
                // 1. A uniform cluster gives zero, or slightly less through rounding, which would
                // spoil the division and the logarithm, so the floor replaces it. Small positive
                // results are kept as they are.
                float v = variances[j].*c / count - means[j].*c * means[j].*c;
                variances[j].*c = v > 0.0f ? v : kVarianceFloor;
            }
        }
    }
    // Cluster 0 is the one every distance evaluates; keep it populated. Only the clusters of
    // this iteration are looked at: the caller's other slots may not be set yet.
    if (KMeansIsEmpty(means[0])) {
        int from = -1;
        if (m > 2 && !KMeansIsEmpty(means[2]))
            from = 2;
        else if (m > 1 && !KMeansIsEmpty(means[1]))
            from = 1;
        if (from > 0) {
            means[0] = means[from];
            variances[0] = variances[from];
            SetAll(means[from], kKMeansEmpty);
        }
    }
}

template <typename T>
void VxKMeans<T>::KMeans(const T& image, const Mask& mask, PixelType* means, PixelType* variances,
                         int k) const
{
    if (k < 1 || k > kMaxClusters || m_blockSize < 1)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    const int32_t n = m_blockSize;
    // With a single cluster every masked pixel gets label 0 whatever this seed is, so the first
    // round turns it into the plain average.
    means[0] = image.Pixel(0, 0);
    SetAll(variances[0], kSeedVariance);
    KMeansIteration(image, mask, means, variances, 1, false);
    // The scoring table below spans all k slots, so those not yet seeded must be marked empty to
    // be left out.
    for (int j = 1; j < k; ++j)
        SetAll(means[j], kKMeansEmpty);

    std::vector<SeedRecord> records;
    records.reserve(static_cast<size_t>(n) * static_cast<size_t>(n));
    for (int m = 2; m <= k; ++m) {
        records.clear();
        const DistanceTable table(means, variances, k);
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x) {
                float score = 0.0f;
                if (mask.Pixel(x, y).v == 1) {
                    int index = 0;
                    score = table.Distance(image.Pixel(x, y), &index);
                }
                records.push_back(SeedRecord{score, x, y});
            }
        // Decreasing score, ties in scan order. An order by score differences truncated to
        // whole numbers is not transitive, so the sorted sequence (and the seed picked from
        // it) would depend on the sort's internals; the exact order is one of the orders
        // that comparison allows and is the same on every run.
        std::stable_sort(records.begin(), records.end(),
                         [](const SeedRecord& a, const SeedRecord& b) {
                             return SortKey(a.score) > SortKey(b.score);
                         });
        // Starts 80% down the decreasing list, then walks back over zero scores. While seeding,
        // all variances are 100, so a masked pixel scores above zero and zero means unscored. With
        // 100 records of which 30 are masked, it starts at 80 and stops at 29, the lowest-scoring
        // masked pixel.
        size_t pos = static_cast<size_t>(static_cast<double>(records.size()) * 0.8);
        pos = std::min(pos, records.size() - 1);
        while (records[pos].score == 0.0f && pos > 0)
            --pos;
        means[m - 1] = image.Pixel(records[pos].column, records[pos].row);
        SetAll(variances[m - 1], kSeedVariance);
        for (int i = 0; i < 5; ++i)
            KMeansIteration(image, mask, means, variances, m, false);
    }
    // Only these rounds weigh clusters by their own spread; with equal variances before, the
    // nearest mean won. For k = 3 that makes 1 + 10 + 5 = 16 rounds in total.
    for (int i = 0; i < 5; ++i)
        KMeansIteration(image, mask, means, variances, k, true);
}

// The member templates are defined in this source file, so a further image type needs its own
// instantiation here to link.
template class VxKMeans<VxBaseImage<IntensityPix<float>>>;
template class VxKMeans<VxBaseImage<RgbPix<float>>>;
template class VxKMeans<VxBaseImage<CmykPix<float>>>;

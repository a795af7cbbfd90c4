#pragma once

// Colour clusters of a square block: a k-means whose distance is the negative log-likelihood
// under each cluster's axis-aligned Gaussian. Block matching scores candidate blocks by how
// well their colours fit the clusters of the target block.

#include "image/VxBaseImage.h"
#include "image/VxPixelTypes.h"

#include <array>
#include <cstdint>

// The mean of an empty cluster holds this value in every channel.
inline constexpr float kKMeansEmpty = -33333.0f;

template <typename T>
class VxKMeans
{
public:
    using PixelType = typename T::PixelType;
    using Mask = VxBaseImage<IntensityPix<unsigned char>>;
    static constexpr int32_t kMaxClusters = 3;
    static constexpr size_t kChannels = PixelType::Channels().size();

    // Only the blockSize × blockSize pixels at the top-left of an image take part.
    explicit VxKMeans(int32_t blockSize) : m_blockSize(blockSize) {}

    // Fills k (1 to 3) means and variances, seeding one cluster at a time.
    void KMeans(const T& image, const Mask& mask, PixelType* means, PixelType* variances,
                int k) const;
    // One assignment and update step over m clusters.
    void KMeansIteration(const T& image, const Mask& mask, PixelType* means, PixelType* variances,
                         int m, bool updateVariances) const;
    // The smallest distance of the pixel to the k clusters (empty ones skipped, cluster 0
    // always evaluated); index receives the cluster that gives it, the lowest on ties.
    float KMeansDistance(PixelType pixel, const PixelType* means, const PixelType* variances, int k,
                         int* index) const;

    // The distance with the logarithm of each cluster's variances worked out once, for
    // callers that score many pixels against the same clusters. Gives exactly what
    // KMeansDistance gives.
    class DistanceTable
    {
    public:
        DistanceTable(const PixelType* means, const PixelType* variances, int k);
        float Distance(const PixelType& pixel, int* index) const;

    private:
        int m_count = 0;
        std::array<bool, kMaxClusters> m_use{};
        std::array<std::array<float, kChannels>, kMaxClusters> m_mean{};
        std::array<std::array<float, kChannels>, kMaxClusters> m_twiceVar{};
        std::array<std::array<double, kChannels>, kMaxClusters> m_logTerm{};
    };

    int32_t GetBlockSize() const { return m_blockSize; }

private:
    int32_t m_blockSize;
};

template <typename P>
bool KMeansIsEmpty(const P& mean)
{
    return mean.*(P::Channels()[0]) == kKMeansEmpty;
}

extern template class VxKMeans<VxBaseImage<IntensityPix<float>>>;
extern template class VxKMeans<VxBaseImage<RgbPix<float>>>;
extern template class VxKMeans<VxBaseImage<CmykPix<float>>>;

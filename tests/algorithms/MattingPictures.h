#pragma once

// Synthetic pictures with known soft edges, shared by the matting tests and the benchmark:
// discs of one colour each, blurred by a Gaussian of the given sigma, over a textured
// background. The alpha of the truth is known everywhere; the trimap of a disc marks a band
// around its rim as unknown and gives every other pixel its alpha as a label.

#include "algorithms/Tensor3d.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

struct MattingDisc
{
    double m_centreX;
    double m_centreY;
    double m_radius;
    double m_sigma;
    // Pixels whose distance from the rim is at most this are unknown.
    double m_band;
    double m_colour[3] = {0.85, 0.35, 0.20};

    double Alpha(int x, int y) const
    {
        const double r = std::hypot(x + 0.5 - m_centreX, y + 0.5 - m_centreY);
        return 0.5 * std::erfc((r - m_radius) / (m_sigma * std::sqrt(2.0)));
    }
    bool Unknown(int x, int y) const
    {
        const double r = std::hypot(x + 0.5 - m_centreX, y + 0.5 - m_centreY);
        return std::fabs(r - m_radius) <= m_band;
    }
};

struct MattingPicture
{
    int m_width = 0;
    int m_height = 0;
    Tensor3dF m_guidance;                     // width x height x 3, colours 0..1
    std::vector<std::vector<double>> m_alpha; // per disc
};

// The discs (each over the ones before it) over a background whose texture varies along one
// colour direction, with a slow gradient along another: locally the colours lie on lines, as
// the matting model expects of natural pictures.
inline MattingPicture MakeDiscPicture(int width, int height, const std::vector<MattingDisc>& discs)
{
    MattingPicture picture;
    picture.m_width = width;
    picture.m_height = height;
    picture.m_guidance.set(width, height, 3);
    picture.m_alpha.assign(discs.size(), std::vector<double>(size_t(width) * size_t(height)));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double texture = 0.5 + 0.5 * std::sin(0.9 * x) * std::sin(0.7 * y);
            const double gradient = double(x + y) / double(width + height);
            double colour[3] = {0.15 + 0.30 * texture, 0.35 + 0.15 * texture + 0.2 * gradient,
                                0.55 - 0.10 * texture + 0.2 * gradient};
            for (size_t d = 0; d < discs.size(); ++d) {
                const double a = discs[d].Alpha(x, y);
                picture.m_alpha[d][size_t(y) * width + x] = a;
                for (int c = 0; c < 3; ++c)
                    colour[c] = a * discs[d].m_colour[c] + (1.0 - a) * colour[c];
            }
            for (int c = 0; c < 3; ++c)
                picture.m_guidance.at(x, y, c) = float(colour[c]);
        }
    }
    return picture;
}

inline MattingPicture MakeDiscPicture(int width, int height, const MattingDisc& disc)
{
    return MakeDiscPicture(width, height, std::vector<MattingDisc>{disc});
}

// Labels of the solver: 0 for an unknown pixel, 0.1 + a / 255 * 0.9 for a known alpha a
// (the truth rounded to 8 bits). Returns the number of unknown pixels.
inline int64_t MakeDiscLabels(int width, int height, const MattingDisc& disc,
                              std::vector<double>& labels)
{
    labels.assign(size_t(width) * size_t(height), 0.0);
    int64_t unknown = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (disc.Unknown(x, y)) {
                ++unknown;
                continue;
            }
            const double a = std::floor(disc.Alpha(x, y) * 255.0 + 0.5);
            labels[size_t(y) * width + x] = 0.1 + a / 255.0 * 0.9;
        }
    return unknown;
}

// The mean absolute difference between solved and true alpha over the unknown pixels, the
// solution mapped back from 0.1 .. 1.0 and clamped as the layer does.
inline double MeanAbsoluteAlphaError(const std::vector<double>& solution,
                                     const MattingPicture& picture, const MattingDisc& disc,
                                     size_t discIndex = 0)
{
    double sum = 0.0;
    int64_t count = 0;
    for (int y = 0; y < picture.m_height; ++y)
        for (int x = 0; x < picture.m_width; ++x) {
            if (!disc.Unknown(x, y))
                continue;
            const size_t i = size_t(y) * picture.m_width + x;
            const double solved = std::clamp((solution[i] - 0.1) / 0.9, 0.0, 1.0);
            sum += std::fabs(solved - picture.m_alpha[discIndex][i]);
            ++count;
        }
    return count ? sum / double(count) : 0.0;
}

// The level count the fine-matting task picks for a band: floor(log2(min(w, h))) - 2, at
// least 1.
inline int MattingLevels(int width, int height)
{
    const int levels =
        int(std::floor(std::log(double(std::min(width, height))) / std::log(2.0))) - 2;
    return std::max(levels, 1);
}

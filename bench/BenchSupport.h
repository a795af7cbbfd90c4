#pragma once
// What several benchmarks share: the process's peak resident size, a private home for scratch
// folders and packages, a square test picture, and a textured photo with a silhouette.

#include "image/VxImage.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Peak resident size of the process so far; it never falls.
inline double PeakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // KiB on Linux
}

// Starts the kernel's count of the peak resident size (VmHWM) afresh from the current size.
// CPU time of all the process's threads so far, user and system, in milliseconds.
inline double CpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

inline void ResetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A size line of /proc/self/status ("VmRSS:", "VmHWM:") in MiB; 0 when it is missing.
inline double StatusMiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(std::string(key).size())) / 1024.0;
    return 0.0;
}

// Points HOME and the XDG cache, data and config folders at a fresh folder under the temporary
// folder, so that scratch files and preferences of a run never meet the user's.
inline std::filesystem::path UsePrivateHome(const std::string& tag)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / (tag + "-" + std::to_string(getpid()));
    for (const char* sub : {"cache", "data", "config"})
        fs::create_directories(root / sub);
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    return root;
}

// An opaque ARGB picture whose channels vary with x, y and x ^ y, so that no two neighbouring
// tiles look alike.
inline std::unique_ptr<VxImage> GradientPicture(long side)
{
    std::unique_ptr<VxImage> image(new VxImage(VxSize<long>(side, side), ImageModel::ms_ARGB, 0));
    for (long y = 0; y < side; ++y) {
        unsigned char* p = image->GetRow(static_cast<int32_t>(y));
        for (long x = 0; x < side; ++x, p += 4) {
            p[0] = 255;
            p[1] = static_cast<unsigned char>(x);
            p[2] = static_cast<unsigned char>(y);
            p[3] = static_cast<unsigned char>(x ^ y);
        }
    }
    return image;
}

// A 4:3 photo-like RGB picture: cells of random colour 24 pixels wide under waves of several
// periods, with per-pixel noise, so that no two blocks of the fill's window look alike.
inline std::unique_ptr<VxImage> TexturedPhoto(VxSize<long> size)
{
    auto image = std::make_unique<VxImage>(size, ImageModel::ms_RGB, 4);
    image->Clear(0);
    uint32_t state = 2463534242u;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    const long cellsX = size.width / 24 + 1;
    std::vector<unsigned char> cells(static_cast<size_t>(cellsX * (size.height / 24 + 1) * 3));
    for (auto& c : cells)
        c = static_cast<unsigned char>(next() % 96);
    std::vector<float> waveX(static_cast<size_t>(size.width));
    for (long x = 0; x < size.width; ++x)
        waveX[static_cast<size_t>(x)] = 50.0f * std::sin(static_cast<float>(x) / 9.0f);
    for (long y = 0; y < size.height; ++y) {
        unsigned char* row = image->GetRow(static_cast<int32_t>(y));
        const float waveY = std::cos(static_cast<float>(y) / 13.0f);
        for (long x = 0; x < size.width; ++x) {
            const unsigned char* c =
                &cells[static_cast<size_t>(((y / 24) * cellsX + x / 24) * 3)];
            const float wave = waveX[static_cast<size_t>(x)] * waveY;
            const uint32_t noise = next();
            for (int k = 0; k < 3; ++k) {
                const float v = 80.0f + static_cast<float>(c[k]) + wave * (1.0f - 0.4f * k) +
                                static_cast<float>((noise >> (8 * k)) % 24u);
                row[x * 3 + k] = static_cast<unsigned char>(std::clamp(v, 0.0f, 255.0f));
            }
        }
    }
    return image;
}

// A person-like silhouette: an ellipse with a wavy rim, centred a little left of the middle,
// about 15 % of the picture.
inline bool InSilhouette(VxSize<long> size, long x, long y)
{
    const double cx = 0.45 * static_cast<double>(size.width);
    const double cy = 0.55 * static_cast<double>(size.height);
    const double rx = 0.19 * static_cast<double>(size.width);
    const double ry = 0.26 * static_cast<double>(size.height);
    const double dx = (static_cast<double>(x) - cx) / rx;
    const double dy = (static_cast<double>(y) - cy) / ry;
    const double angle = std::atan2(dy, dx);
    const double rim = 1.0 + 0.12 * std::sin(5.0 * angle) + 0.05 * std::sin(17.0 * angle);
    return dx * dx + dy * dy < rim * rim;
}

// The top-left corners of a view panning `step` pixels a frame over a picture, along a way that
// keeps showing parts not shown before: right along a band of rows, down by `band`, left, down,
// ..., the corner within 0..maxX and 0..maxY. frames + 1 corners, the first where the pan
// starts.
inline std::vector<std::pair<double, double>> PanCorners(double step, int frames, double maxX,
                                                         double maxY, double band)
{
    std::vector<std::pair<double, double>> corners;
    double x = 0, y = 0, toX = maxX, down = 0;
    for (int i = 0; i <= frames; ++i) {
        corners.emplace_back(x, y);
        for (double left = step; left > 0;) {
            if (down > 0) {
                const double move = std::min({left, down, maxY - y});
                if (move <= 0 && maxX <= 0)
                    break; // the bottom of a picture no wider than the view: nowhere to go
                if (move <= 0)
                    down = 0; // the bottom: sweep back along it
                y += move;
                down -= move;
                left -= move;
                if (down <= 0)
                    toX = toX > 0 ? 0 : maxX;
            } else if (x != toX) {
                const double move = std::min(left, std::abs(toX - x));
                x += toX > x ? move : -move;
                left -= move;
            } else if (band > 0) {
                down = band;
            } else {
                break; // no band to go down by: the pan ends at the row's end
            }
        }
    }
    return corners;
}

} // namespace bench

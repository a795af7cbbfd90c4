#pragma once
// What several benchmarks share: the process's peak resident size, a private home for scratch
// folders and packages, and a square test picture.

#include "image/VxImage.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace bench {

// Peak resident size of the process so far; it never falls.
inline double PeakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // KiB on Linux
}

// Starts the kernel's count of the peak resident size (VmHWM) afresh from the current size.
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

} // namespace bench

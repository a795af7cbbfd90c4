#pragma once

// What the kernel keeps of this process's mappings, for tests of how memory is asked for.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace memtest {

// The flags of the mapping that holds address, as /proc/self/smaps lists them, each followed
// by a space; empty when no mapping holds it.
inline std::string MappingFlags(const void* address)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= at && at < to;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line.substr(8) + " ";
    }
    return {};
}

// Whether large pages were asked for the mapping that holds address ("hg").
inline bool AskedLargePages(const void* address)
{
    return MappingFlags(address).find(" hg ") != std::string::npos;
}

// Whether the kernel has large anonymous pages to ask for.
inline bool KernelHasLargePages()
{
    return static_cast<bool>(std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"));
}

} // namespace memtest

#pragma once

// Profiles for the colour tests, all derived from the shipped defaults: tests never depend on
// the machine's own profiles.

#include "platform/color/VxCmsBuiltInProfiles.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace ColorTest {

inline uint32_t ReadBE32(const std::vector<uint8_t>& b, size_t at)
{
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
           uint32_t(b[at + 3]);
}

inline void WriteBE32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v >> 24);
    b[at + 1] = uint8_t(v >> 16);
    b[at + 2] = uint8_t(v >> 8);
    b[at + 3] = uint8_t(v);
}

constexpr uint32_t Sig(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// Renames a tag in the tag table, so the profile no longer holds it under its old name.
inline std::vector<uint8_t> RenameTag(std::vector<uint8_t> bytes, uint32_t from, uint32_t to)
{
    const uint32_t count = ReadBE32(bytes, 128);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = 132 + size_t(i) * 12;
        if (ReadBE32(bytes, entry) == from)
            WriteBE32(bytes, entry, to);
    }
    return bytes;
}

// A shipped default profile with its description changed: another profile with another
// digest that is still valid for its space. The variant letter picks one of many.
inline std::vector<uint8_t> Distinct(std::vector<uint8_t> bytes, char variant)
{
    // "CMS)" in the UTF-16BE description text.
    const uint8_t pattern[] = {0, 'C', 0, 'M', 0, 'S', 0, ')'};
    for (size_t i = 0; i + sizeof(pattern) <= bytes.size(); ++i) {
        if (std::equal(pattern, pattern + sizeof(pattern), bytes.begin() + long(i))) {
            bytes[i + 5] = static_cast<uint8_t>(variant);
            return bytes;
        }
    }
    return {};
}

inline std::vector<uint8_t> DistinctRGB(char variant)
{
    return Distinct(VxCmsMakeDefaultRGBProfile(), variant);
}

inline std::vector<uint8_t> DistinctCMYK(char variant)
{
    return Distinct(VxCmsMakeDefaultCMYKProfile(), variant);
}

inline std::vector<uint8_t> VersionOneHeader(std::vector<uint8_t> bytes)
{
    WriteBE32(bytes, 8, 0x00000100);
    return bytes;
}

} // namespace ColorTest

#pragma once

// The default RGB, gray and CMYK profiles, made from the colour engine's own primitives. The
// files shipped in resources/profiles are exactly these bytes (tools/profiles writes them),
// and the profile manager falls back on them when a shipped file is missing.
//
// The bytes are reproducible: the creation date is fixed and no profile id is stored.

#include <cstdint>
#include <vector>

// sRGB (IEC 61966-2.1 primaries, white point and tone curve), ICC v4 display class.
std::vector<uint8_t> VxCmsMakeDefaultRGBProfile();

// Gray with the sRGB tone curve, ICC v4 display class.
std::vector<uint8_t> VxCmsMakeDefaultGrayProfile();

// Generic CMYK output profile over a Lab connection space: inks composed multiplicatively
// over sRGB with full gray-component replacement, tables for all three intents in both
// directions.
std::vector<uint8_t> VxCmsMakeDefaultCMYKProfile();

// The file names of the shipped defaults inside resources/profiles.
inline constexpr const char* kVxDefaultRGBProfileFile = "vx-srgb.icc";
inline constexpr const char* kVxDefaultGrayProfileFile = "vx-gray.icc";
inline constexpr const char* kVxDefaultCMYKProfileFile = "vx-cmyk.icc";

#pragma once

// The key material of stored files. Files written with one set of values can only be read
// with the same values, so they never change once documents exist. The cipher hides the
// text of documents from casual eyes; it is not meant to protect them.

#include <cstdint>

namespace VxCipherSettings {

constexpr int kKeyLength = 16;

extern const unsigned char kDocumentKey[kKeyLength];
extern const unsigned char kOlderDocumentKey[kKeyLength];
extern const unsigned char kLensTableKey[kKeyLength];

// Added to the bytes that the document cipher leaves outside its 8-byte blocks.
extern const uint8_t kTailConstant;
// Start of the legacy key stream; within 1 .. 2^31 - 2, where the generator has full period.
extern const uint32_t kLegacySeed;

} // namespace VxCipherSettings

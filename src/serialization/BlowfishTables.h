#pragma once

// The initial state of the Blowfish cipher, shared by both of our variants.

#include <cstdint>

extern const uint32_t kBlowfishInitP[18];
extern const uint32_t kBlowfishInitS[4][256];

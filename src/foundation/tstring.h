#pragma once

#include <string>

// Text inside the program: one Unicode code point per character. Narrow text (files, the
// system, the C library) is UTF-8 and goes through VxCharConverter.
static_assert(sizeof(wchar_t) == 4, "tstring needs 32-bit wchar_t");

using tstring = std::wstring;

#pragma once
// Thread cancellation unwinds the stack like an exception. Every catch-all block first lets
// that unwinding through:
//
//     catch (abi::__forced_unwind&) { throw; }
//
// The unwinding carries no C++ exception object, so binding that reference trips the
// undefined-behaviour sanitizer's null check; functions with such a handler carry
// VX_CATCHES_FORCED_UNWIND.

#include <cxxabi.h>

#if defined(__GNUC__)
#define VX_CATCHES_FORCED_UNWIND __attribute__((no_sanitize("null")))
#else
#define VX_CATCHES_FORCED_UNWIND
#endif

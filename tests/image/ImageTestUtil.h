#pragma once

#include "foundation/VxException.h"

#include <cstdint>

// The message id of the VxException that f throws; 0 when it throws none.
template <typename F>
int32_t ThrownId(F&& f)
{
    try {
        f();
    } catch (const VxException& e) {
        return e.GetMessageId();
    }
    return 0;
}

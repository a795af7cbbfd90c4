/*
 * Reads the system clock through the C library, dropping fractions of a second.
 */
#include "foundation/VxTime.h"

#include <ctime>

VxTime VxTime::currentTime()
{
    return VxTime(static_cast<int64_t>(std::time(nullptr)));
}

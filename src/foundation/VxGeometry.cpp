#include "foundation/VxGeometry.h"

int32_t gcd(int32_t a, int32_t b)
{
    while (b != 0) {
        // INT32_MIN % -1 overflows; its remainder is 0 like every other division by -1.
        const int32_t r = (b == -1) ? 0 : a % b;
        a = b;
        b = r;
    }
    return a;
}

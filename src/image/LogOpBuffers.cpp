/*
 * Combines two byte buffers bit by bit into a third, with the operator supplied as a template
 * argument. Buffers whose addresses differ modulo 16 go wholly through 4-byte words and single
 * bytes. Otherwise a short head reaches a 16-byte boundary, blocks follow, and words and bytes
 * finish what slack does not let a block cover.
 */
#include "image/LogOpBuffers.h"

#include <cstdint>
#include <algorithm>
#include <cstring>

namespace {

template <typename Op, typename T>
void ApplyAt(const unsigned char* a, const unsigned char* b, unsigned char* d, int offset)
{
    T x;
    T y;
    // Copying through memcpy puts no alignment demand on the buffers, and both inputs are read
    // before the write, so d may equal a or b.
    std::memcpy(&x, a + offset, sizeof(T));
    std::memcpy(&y, b + offset, sizeof(T));
    const T r = Op::Apply(x, y);
    std::memcpy(d + offset, &r, sizeof(T));
}

// count bytes from offset: 4-byte words, then single bytes.
template <typename Op>
void WordsThenBytes(const unsigned char* a, const unsigned char* b, unsigned char* d, int offset,
                    int count)
{
    const int end = offset + count;
    for (; offset + 4 <= end; offset += 4)
        ApplyAt<Op, uint32_t>(a, b, d, offset);
    for (; offset < end; ++offset)
        ApplyAt<Op, unsigned char>(a, b, d, offset);
}

} // namespace

template <typename Op>
void LogOpBuffers(const unsigned char* a, const unsigned char* b, unsigned char* destination, int n,
                  int slack)
{
    if (n <= 0)
        return;
    const uintptr_t ra = reinterpret_cast<uintptr_t>(a) % 16;
    if (ra != reinterpret_cast<uintptr_t>(b) % 16 ||
        ra != reinterpret_cast<uintptr_t>(destination) % 16) {
        WordsThenBytes<Op>(a, b, destination, 0, n);
        return;
    }
    // An address remainder of 5 gives a head of 11 bytes, a remainder of 0 gives none, and n caps
    // it for short buffers.
    const int head = std::min<int>(static_cast<int>((16 - ra) % 16), n);
    WordsThenBytes<Op>(a, b, destination, 0, head);
    int r = n - head;
    int offset = head;
    // Blocks wholly past n would only scribble on the slack.
    while (r > 0 && r + slack > 15) {
        ApplyAt<Op, uint64_t>(a, b, destination, offset);
        ApplyAt<Op, uint64_t>(a, b, destination, offset + 8);
        offset += 16;
        r -= 16;
    }
    // With 5 bytes left and a slack of 11 a whole block has run and r is -11, so no tail remains.
    if (r > 0)
        WordsThenBytes<Op>(a, b, destination, n - r, r);
}

template void LogOpBuffers<AndLogOp>(const unsigned char*, const unsigned char*, unsigned char*,
                                     int, int);
template void LogOpBuffers<XorLogOp>(const unsigned char*, const unsigned char*, unsigned char*,
                                     int, int);
template void LogOpBuffers<OrLogOp>(const unsigned char*, const unsigned char*, unsigned char*, int,
                                    int);

/*
 * Gets pages of memory backed ahead of the writes that need them, by way of madvise on Linux;
 * elsewhere the two advising functions do nothing. Results of madvise are dropped because only
 * speed depends on them: after a refusal the first write still faults its page in. WrittenBlock
 * asks for large pages before it touches the block, since pages already faulted in would gain
 * nothing from the request.
 */
#include "foundation/VxMemoryPages.h"

#include <cstdint>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

void BringInForWriting(unsigned char* first, std::ptrdiff_t stride, std::size_t rowBytes, long rows)
{
#ifdef __linux__
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
    static const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    if (rows <= 0 || rowBytes == 0 || page == 0 || (page & (page - 1)) != 0)
        return;
    auto down = [](uintptr_t a) { return a & ~(page - 1); };
    auto up = [](uintptr_t a) { return (a + page - 1) & ~(page - 1); };
    // madvise needs a page-aligned start, so the range grows outward: with 4096-byte pages, 5000
    // to 9000 becomes 4096 to 12288.
    auto bring = [&](uintptr_t from, uintptr_t to) {
        (void)madvise(reinterpret_cast<void*>(down(from)), up(to) - down(from),
                      MADV_POPULATE_WRITE);
    };
    auto start = uintptr_t(first);
    uintptr_t end = start + rowBytes;
    for (long y = 1; y < rows; ++y) {
        const auto row = uintptr_t(first + y * stride);
        // Rows share a call unless at least one whole page lies between them. With 4096-byte pages
        // and an end of 5000, a row at 9000 is joined, while one at 12288 starts a new call.
        if (down(row) > up(end)) {
            bring(start, end);
            start = row;
        }
        end = row + rowBytes;
    }
    bring(start, end);
#else
    (void)first, (void)stride, (void)rowBytes, (void)rows;
#endif
}

void AdviseLargePages(void* first, std::size_t bytes)
{
#ifdef __linux__
    constexpr uintptr_t kLarge = uintptr_t(2) << 20;
    if (!first || bytes < kLargePageBlock)
        return;
    // Rounded inward, so neighbouring memory is not included: 4 MiB starting at address 3 MiB
    // leaves only 4 to 6 MiB.
    const uintptr_t from = (uintptr_t(first) + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t to = (uintptr_t(first) + bytes) & ~(kLarge - 1);
    if (to > from)
        (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)first, (void)bytes;
#endif
}

std::unique_ptr<unsigned char[]> WrittenBlock(std::size_t bytes)
{
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[bytes]);
    if (!block)
        return block;
    AdviseLargePages(block.get(), bytes);
#ifdef __linux__
    static const auto page = std::size_t(sysconf(_SC_PAGESIZE));
#else
    constexpr std::size_t page = 4096;
#endif
    // Volatile, so that the writes are made although nothing reads them.
    volatile unsigned char* p = block.get();
    for (std::size_t at = 0; at < bytes; at += page)
        p[at] = 0;
    // The block need not start on a page boundary, so the steps can miss its last page. With
    // 4096-byte pages, 8192 bytes starting 16 bytes into a page reach a third page, which only
    // this write touches.
    if (bytes > 0)
        p[bytes - 1] = 0;
    return block;
}

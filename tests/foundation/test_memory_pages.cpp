#include "foundation/VxMemoryPages.h"

#include "MemoryTestSupport.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

unsigned char* Down2MiB(uintptr_t a)
{
    return reinterpret_cast<unsigned char*>(a & ~uintptr_t(2 * kMiB - 1));
}

// Only whole 2 MiB pages inside the block are marked, so that no neighbouring allocation's
// mapping is changed, and blocks too small to gain are left alone.
TEST(MemoryPages, LargePagesAreAskedForTheWhole2MiBPagesInsideABlockOnly)
{
    if (!memtest::KernelHasLargePages())
        GTEST_SKIP() << "the kernel has no large anonymous pages";
    // Room to place blocks at chosen offsets from a 2 MiB boundary.
    const std::size_t room = 32 * kMiB;
    void* mapped = mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    unsigned char* base = Down2MiB(reinterpret_cast<uintptr_t>(mapped) + 2 * kMiB - 1);
    struct Case
    {
        const char* name;
        std::size_t offset; // from a 2 MiB boundary
        std::size_t bytes;
        bool marked;
    };
    const Case cases[] = {
        {"12 MiB from 16 bytes past a boundary", 16, 12 * kMiB, true},
        {"3 MiB holding one whole large page", kMiB, 3 * kMiB, true},
        {"2.5 MiB across a boundary, no whole large page", kMiB, 5 * kMiB / 2, false},
        {"a 1 MiB block", 0, kMiB, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(madvise(base, 24 * kMiB, MADV_NOHUGEPAGE), 0);
        unsigned char* block = base + c.offset;
        AdviseLargePages(block, c.bytes);
        const auto end = reinterpret_cast<uintptr_t>(block + c.bytes);
        unsigned char* firstWhole = Down2MiB(reinterpret_cast<uintptr_t>(block) + 2 * kMiB - 1);
        unsigned char* lastWhole = Down2MiB(end) - 2 * kMiB;
        EXPECT_EQ(memtest::AskedLargePages(firstWhole), c.marked);
        if (c.marked) {
            EXPECT_TRUE(memtest::AskedLargePages(lastWhole));
        }
        // The part of the block before its first boundary and what follows the block keep
        // their flags.
        EXPECT_FALSE(memtest::AskedLargePages(block));
        EXPECT_FALSE(memtest::AskedLargePages(block + c.bytes));
    }
    munmap(mapped, room);
}

} // namespace

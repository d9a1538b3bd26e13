#include "platform/Memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kOwnAllocator = false;
#else
constexpr bool kOwnAllocator = true;
#endif
#else
constexpr bool kOwnAllocator = true;
#endif

// The flags of the mapping that holds `address`, from /proc/self/smaps ("" when not found).
std::string MappingFlags(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    const auto a = reinterpret_cast<uintptr_t>(address);
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long lo = 0, hi = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2 && line.find(':') > line.find(' ')) {
            inside = a >= lo && a < hi;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) return line;
    }
    return "";
}

} // namespace

TEST(Memory, HeapBlocksAfterPreparationLieOnMemoryAdvisedForLargePages) {
#ifndef __GLIBC__
    GTEST_SKIP() << "the heap set-up is for the GNU C library's allocator";
#endif
    if (!kOwnAllocator) GTEST_SKIP() << "a sanitizer's allocator replaces the C library's";
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) GTEST_SKIP() << "no large pages";
    // In a fresh process, whose heap holds no free blocks of earlier tests that could be handed out
    // first.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const size_t advised = plat::PrepareHeap(size_t(64) << 20);
            if (advised < (size_t(32) << 20)) {
                std::fprintf(stderr, "advised %zu bytes\n", advised);
                std::exit(1);
            }
            // Blocks of the sizes start-up makes (a script machine's tables, a back buffer, a decoded
            // picture) come from the advised top of the heap, from their first byte on, and are ordinary,
            // writable memory.
            for (const size_t size : {size_t(1) << 20, size_t(3) << 20, size_t(12) << 20}) {
                auto* block = static_cast<unsigned char*>(std::malloc(size));
                if (!block) std::exit(2);
                std::memset(block, 0xA5, size);
                const std::string first = MappingFlags(block);
                const std::string last = MappingFlags(block + size - 1);
                if (block[size - 1] != 0xA5 || first.find(" hg") == std::string::npos ||
                    last.find(" hg") == std::string::npos) {
                    std::fprintf(stderr, "block of %zu bytes: %s / %s\n", size, first.c_str(), last.c_str());
                    std::exit(3);
                }
                std::free(block);
            }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Memory, AskingForLessThanOneBlockAdvisesNothing) {
    EXPECT_EQ(plat::PrepareHeap(0), 0u);
    EXPECT_EQ(plat::PrepareHeap(size_t(1) << 20), 0u);
}

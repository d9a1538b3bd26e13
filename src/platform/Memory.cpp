#include "platform/Memory.h"

#include <cstdint>
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VAEL_FOREIGN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VAEL_FOREIGN_ALLOCATOR 1
#endif
#endif

namespace plat {

namespace {

#if defined(__GLIBC__) && !defined(VAEL_FOREIGN_ALLOCATOR)
// Blocks below this size come from the heap's break rather than from mappings of their own.
constexpr size_t kMmapThreshold = size_t(32) << 20;
// The allocator gives memory back to the system only when this much lies free at the heap's top; the
// reserve below stays under it, so it is kept.
constexpr size_t kTrimThreshold = size_t(128) << 20;
constexpr size_t kLargePage = size_t(2) << 20;
constexpr size_t kBlock = size_t(16) << 20;
constexpr size_t kMaxBlocks = 6;
#endif

} // namespace

size_t PrepareHeap(size_t largePageBytes) {
#if defined(__GLIBC__) && !defined(VAEL_FOREIGN_ALLOCATOR)
    mallopt(M_MMAP_THRESHOLD, int(kMmapThreshold));
    mallopt(M_TRIM_THRESHOLD, int(kTrimThreshold));
    // Grow the heap by whole blocks one after another (each below the mapping threshold, so each extends
    // the heap's break), advise the range they span, and free them: they merge into the heap's free top,
    // from which the allocations that follow are carved. Nothing is touched, so nothing is committed.
    size_t count = largePageBytes / kBlock;
    if (count > kMaxBlocks) count = kMaxBlocks;
    if (count == 0) return 0;
    void* blocks[kMaxBlocks] = {};
    size_t made = 0;
    bool adjoining = true;
    for (; made < count; ++made) {
        blocks[made] = std::malloc(kBlock);
        if (!blocks[made]) break;
        // Neighbours lie a chunk header apart; anything else means the heap could not grow in place.
        if (made > 0) {
            const auto prevEnd = reinterpret_cast<uintptr_t>(blocks[made - 1]) + kBlock;
            const auto here = reinterpret_cast<uintptr_t>(blocks[made]);
            if (here < prevEnd || here - prevEnd > 64) adjoining = false;
        }
    }
    size_t advised = 0;
    if (made > 0 && adjoining) {
        const auto begin = (reinterpret_cast<uintptr_t>(blocks[0]) + kLargePage - 1) & ~(kLargePage - 1);
        const auto end = (reinterpret_cast<uintptr_t>(blocks[made - 1]) + kBlock) & ~(kLargePage - 1);
        if (end > begin && madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) == 0)
            advised = end - begin;
    }
    while (made > 0)
        std::free(blocks[--made]);
    return advised;
#else
    (void)largePageBytes;
    return 0;
#endif
}

} // namespace plat

#include "platform/Memory.h"

#include <cstdint>
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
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
// How much more than asked the allocator takes when it grows the heap (the C library's default).
constexpr size_t kDefaultTopPad = size_t(128) << 10;
constexpr size_t kLargePage = size_t(2) << 20;
constexpr size_t kBlock = size_t(16) << 20;
constexpr size_t kMaxBlocks = 6;
// The allocator's bookkeeping in front of each block it hands out (the size of the block before it and
// its own), and the part of it that a block in use writes.
constexpr size_t kChunkHeader = 2 * sizeof(size_t);
constexpr size_t kSizeField = sizeof(size_t);
// Room for the smallest block the allocator makes.
constexpr size_t kMinGap = 64;

// The block below the first large-page boundary of the heap's grown part; kept for the life of the
// process.
void* g_headBlock = nullptr;
#endif

} // namespace

size_t PrepareHeap(size_t largePageBytes) {
#if defined(__GLIBC__) && !defined(VAEL_FOREIGN_ALLOCATOR)
    mallopt(M_MMAP_THRESHOLD, int(kMmapThreshold));
    mallopt(M_TRIM_THRESHOLD, int(kTrimThreshold));
    size_t count = largePageBytes / kBlock;
    if (count > kMaxBlocks) count = kMaxBlocks;
    if (count == 0 || g_headBlock) return 0;
    // The heap's free top runs from the end of what is in use to the break.
    const auto brk = reinterpret_cast<uintptr_t>(sbrk(0));
    const size_t topSize = mallinfo2().keepcost;
    // On a heap that has already held much and freed it, the block below would keep that memory: leave
    // such a heap as it is.
    if (brk == uintptr_t(-1) || topSize > kLargePage || topSize > brk) return 0;
    const uintptr_t topStart = brk - topSize;
    // One block is taken from the top's start up to just below the first large-page boundary past the
    // break, and kept: the allocations that follow begin on that boundary, not on the small pages below
    // it. Asking for more than the top holds makes the allocator grow the heap, and with the padding set
    // it grows it by the whole reserve in one step. Nothing above the boundary is written: the block's
    // successor has its header just below it. Memory that a page table already maps in small pages is
    // not given large ones when it is touched, so the advice must come before any write there.
    const uintptr_t boundary = (brk + kChunkHeader + kMinGap + kLargePage - 1) & ~(kLargePage - 1);
    mallopt(M_TOP_PAD, int(count * kBlock));
    g_headBlock = std::malloc(boundary - kChunkHeader - topStart - kSizeField);
    mallopt(M_TOP_PAD, int(kDefaultTopPad));
    if (!g_headBlock) return 0;
    if (reinterpret_cast<uintptr_t>(g_headBlock) != topStart + kChunkHeader) {
        // The heap could not grow in place (the block came from elsewhere): leave it as it is.
        std::free(g_headBlock);
        g_headBlock = nullptr;
        return 0;
    }
    const uintptr_t end = reinterpret_cast<uintptr_t>(sbrk(0)) & ~(kLargePage - 1);
    if (end <= boundary || madvise(reinterpret_cast<void*>(boundary), end - boundary, MADV_HUGEPAGE) != 0)
        return 0;
    return end - boundary;
#else
    (void)largePageBytes;
    return 0;
#endif
}

} // namespace plat

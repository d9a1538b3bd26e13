// Process memory set-up.
#pragma once

#include <cstddef>

namespace plat {

// Sets the C library's allocator up for a program that decodes large pictures, models and files one
// after another: freed blocks stay with the allocator instead of going back to the system, and the first
// `largePageBytes` of the main heap are grown at once and backed by the system's large (2 MiB) pages
// where it offers them on request. What is allocated after the call comes from there: the address space
// from the heap's end up to the next 2 MiB boundary (under 2 MiB) is set aside, untouched. Fresh heap
// memory then costs one fault per 2 MiB instead of one per 4 KiB page, which is a large part of start-up
// on systems where a page fault is dear (the graphics driver's surfaces, decoded pictures). Returns the
// number of bytes advised for large pages (0 where the allocator or the system does not take part: other
// C libraries, sanitizer builds, no large pages, a heap that has already grown and shrunk). Call it once,
// first thing in main, on the main thread.
size_t PrepareHeap(size_t largePageBytes);

} // namespace plat

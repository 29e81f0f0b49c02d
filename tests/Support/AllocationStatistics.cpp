#include "Support/AllocationStatistics.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// From the sanitizers' allocator interface (its header is not installed with g++).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);
#define QUILL_HAS_MALLOC_HOOKS 1
#endif

namespace quill::test {
namespace {

std::atomic<bool> gWatching{false};
std::atomic<std::size_t> gLargest{0};
std::atomic<std::int64_t> gLive{0};
std::atomic<std::int64_t> gPeak{0};

[[maybe_unused]] void noteAllocation(const volatile void*, std::size_t size) {
    if (!gWatching.load(std::memory_order_relaxed)) return;
    std::size_t seen = gLargest.load();
    while (size > seen && !gLargest.compare_exchange_weak(seen, size)) {
    }
    const std::int64_t live = gLive.fetch_add(std::int64_t(size)) + std::int64_t(size);
    std::int64_t peak = gPeak.load();
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
    }
}

[[maybe_unused]] void noteFree(const volatile void* p) {
#ifdef QUILL_HAS_MALLOC_HOOKS
    if (p && gWatching.load(std::memory_order_relaxed)) gLive.fetch_sub(std::int64_t(__sanitizer_get_allocated_size(p)));
#endif
}

}  // namespace

AllocationWatch::AllocationWatch() {
#ifdef QUILL_HAS_MALLOC_HOOKS
    // Installed once for the process: the sanitizers keep every pair of hooks
    // installed (up to five), and installing none removes nothing, so hooks installed
    // by each watch would count every block once for each watch before it.
    [[maybe_unused]] static const bool installed = [] {
        __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteFree);
        return true;
    }();
#endif
    gLargest = 0;
    gLive = 0;
    gPeak = 0;
    gWatching = true;
}

AllocationWatch::~AllocationWatch() { gWatching = false; }

bool AllocationWatch::available() {
#ifdef QUILL_HAS_MALLOC_HOOKS
    return true;
#else
    return false;
#endif
}

std::size_t AllocationWatch::largestAllocation() const { return gLargest.load(); }
std::size_t AllocationWatch::peakBytes() const { return std::size_t(std::max<std::int64_t>(0, gPeak.load())); }

}  // namespace quill::test

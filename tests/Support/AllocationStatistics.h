#pragma once
#include <cstddef>

// Counts heap allocations while an AllocationWatch is alive, through the
// sanitizers' allocator hooks (every allocation of every thread, C and C++, the
// image libraries' included): the largest single block and the peak of the bytes
// allocated since the watch began and not yet freed. Only one watch at a time.
//
// Without a sanitizer (no hooks) `available()` is false and the figures stay 0:
// tests then skip their memory checks.
namespace quill::test {

class AllocationWatch {
public:
    AllocationWatch();
    ~AllocationWatch();
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    static bool available();
    std::size_t largestAllocation() const;
    // Bytes freed that were allocated before the watch began lower the count, so
    // the figure can only understate by those.
    std::size_t peakBytes() const;
};

}  // namespace quill::test

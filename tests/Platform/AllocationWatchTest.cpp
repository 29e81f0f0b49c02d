// The allocation figures the memory ceilings of the tests and fuzz targets rest on.
#include "Support/AllocationStatistics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

using quill::test::AllocationWatch;

namespace {

// A block the optimiser cannot drop, touched so that it is really allocated.
void* heldBlock(std::size_t size) {
    void* p = std::malloc(size);
    std::memset(p, 1, size);
    return p;
}

}  // namespace

// Each of several watches in one process counts a block once, whichever thread
// allocates it, and nothing of what an earlier watch saw.
TEST(AllocationWatch, EachWatchCountsEachBlockOnce) {
    if (!AllocationWatch::available()) GTEST_SKIP() << "no allocator hooks in this build";
    constexpr std::size_t kBlock = std::size_t(8) << 20;
    for (int round = 0; round < 7; ++round) {
        SCOPED_TRACE(round);
        void* first = nullptr;
        void* second = nullptr;
        std::size_t peak = 0, largest = 0;
        {
            const AllocationWatch watch;
            first = heldBlock(kBlock);
            std::thread([&] { second = heldBlock(kBlock); }).join();
            peak = watch.peakBytes();
            largest = watch.largestAllocation();
        }
        EXPECT_GE(peak, 2 * kBlock);
        EXPECT_LT(peak, 2 * kBlock + (std::size_t(1) << 20));
        EXPECT_EQ(largest, kBlock);
        std::free(first);
        std::free(second);  // after the watch: the next one starts from nothing
    }
}

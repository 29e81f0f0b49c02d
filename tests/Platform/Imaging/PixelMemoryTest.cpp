/*
 * Checks when a freed block of floats is handed out again, by comparing the address a second
 * request gets with that of the first.
 */
#include "Platform/Imaging/PixelMemory.h"

#include <gtest/gtest.h>

using namespace quill::imaging;

TEST(PlaneRecycler, AFreeBlockServesRequestsDownToHalfItsSizeOrAnyWhenAllowed) {
    constexpr std::size_t kBlock = std::size_t(1) << 20;
    struct Case {
        std::size_t floats;
        bool anyLarger;
        bool reused;
    };
    // The lower limit is inclusive: 524288 of 1048576 floats reuse the block, 524287 do not. With
    // anyLarger a sixteenth is enough, but one float more than the block needs other memory.
    const Case cases[] = {{kBlock, false, true},     {kBlock / 2, false, true}, {kBlock / 2 - 1, false, false},
                          {kBlock / 16, false, false}, {kBlock / 16, true, true}, {kBlock + 1, true, false}};
    for (const Case& c : cases) {
        const auto recycler = std::make_shared<PlaneRecycler>();
        std::shared_ptr<float[]> first = recycler->take(kBlock);
        ASSERT_TRUE(first);
        const float* block = first.get();
        first.reset();  // back to the recycler
        const std::shared_ptr<float[]> next = recycler->take(c.floats, c.anyLarger);
        ASSERT_TRUE(next);
        EXPECT_EQ(next.get() == block, c.reused) << c.floats << " " << c.anyLarger;
    }
}

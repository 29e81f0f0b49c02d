/*
 * Bitmap copies share their pixels until one is written to, and sizes are checked against a pixel
 * budget before allocation.
 */
#include "Platform/Imaging/Bitmap.h"

#include <gtest/gtest.h>

using namespace quill;

TEST(Bitmap, CopiesShareUntilWritten) {
    auto a = Bitmap::allocate(3, 2);
    ASSERT_TRUE(a.has_value());
    Bitmap b = *a;
    EXPECT_TRUE(b.sharesPixelsWith(*a));
    // A row holds four bytes per pixel, so index 4 is the first channel of x = 1.
    b.mutableRow(1)[4] = 200;  // pixel (1, 1) red
    EXPECT_FALSE(b.sharesPixelsWith(*a));
    EXPECT_EQ(a->row(1)[4], 0);
    EXPECT_EQ(b.row(1)[4], 200);
    EXPECT_FALSE(b == *a);
}

TEST(Bitmap, SizesOutsideTheBudgetFailBeforeAllocating) {
    struct Case {
        std::int64_t w, h;
        BitmapError::Kind kind;
    };
    const Case cases[] = {{0, 10, BitmapError::Kind::invalidSize},
                          {-1, 10, BitmapError::Kind::invalidSize},
                          {100000, 100000, BitmapError::Kind::overBudget},
                          {INT32_MAX, 2, BitmapError::Kind::overBudget}};
    for (const Case& c : cases) {
        auto r = Bitmap::checkSize(c.w, c.h);
        ASSERT_FALSE(r.has_value()) << c.w << "x" << c.h;
        EXPECT_EQ(r.error().kind, c.kind);
    }
    // The limit counts pixels and is inclusive: 100 × 100 = 10000 fails at 9999 and passes at
    // 10000.
    EXPECT_FALSE(Bitmap::allocate(100, 100, 9999).has_value());
    EXPECT_TRUE(Bitmap::allocate(100, 100, 10000).has_value());
}

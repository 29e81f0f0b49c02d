// Mirror padding of model inputs, checked pixel by pixel on a coded image.
#include "Restoration/MirrorTiledImage.h"

#include <gtest/gtest.h>

using namespace quill;

namespace {

// Each pixel holds its own column and its row counted upwards from the bottom.
Bitmap coded(int w, int h) {
    Bitmap b = *Bitmap::allocate(w, h);
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b.mutableRow(row) + 4 * x;
            p[0] = std::uint8_t(x % 256), p[1] = std::uint8_t(x / 256), p[2] = std::uint8_t(h - 1 - row), p[3] = 255;
        }
    return b;
}

// Column and upward row of the input pixel shown at (x, up) of `b`.
std::pair<int, int> shown(const Bitmap& b, int x, int up) {
    const std::uint8_t* p = b.row(b.height() - 1 - up) + 4 * x;
    return {p[0] + 256 * p[1], p[2]};
}

}  // namespace

TEST(MirrorTiledImage, ContinuesASmallImageByReflectionRightAndUp) {
    const Bitmap in = coded(100, 60);
    auto out = mirrorTiledImage(in, 256, 256);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width(), 256);
    ASSERT_EQ(out->height(), 256);
    for (int m : {0, 1, 37, 55}) {
        EXPECT_EQ(shown(*out, 100 + m, 0).first, 99 - m);   // first copy to the right is mirrored
        EXPECT_EQ(shown(*out, 200 + m, 0).first, m);        // the next one is not
        EXPECT_EQ(shown(*out, 0, 60 + m).second, 59 - m);   // first copy above is mirrored
        EXPECT_EQ(shown(*out, 0, 120 + m).second, m);
        EXPECT_EQ(shown(*out, 100 + m, 60 + m), (std::pair{99 - m, 59 - m}));
    }
    for (int up = 0; up < 60; ++up)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(shown(*out, x, up), (std::pair{x, up}));
}

TEST(MirrorTiledImage, CropsALargeImageToItsLowerLeftCorner) {
    const Bitmap in = coded(300, 300);
    auto out = mirrorTiledImage(in, 256, 256);
    ASSERT_TRUE(out);
    for (int up = 0; up < 256; up += 17)
        for (int x = 0; x < 256; x += 13) ASSERT_EQ(shown(*out, x, up), (std::pair{x, up}));

    // Wide but short: cropped across, mirrored upwards.
    auto wide = mirrorTiledImage(coded(600, 100), 512, 512);
    ASSERT_TRUE(wide);
    EXPECT_EQ(shown(*wide, 511, 100), (std::pair{511, 99}));
}

TEST(MirrorTiledImage, NullImageGivesTransparentPadding) {
    auto out = mirrorTiledImage(Bitmap{}, 8, 4);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width(), 8);
    for (int i = 0; i < out->byteCount(); ++i) ASSERT_EQ(out->bits()[i], 0);
}

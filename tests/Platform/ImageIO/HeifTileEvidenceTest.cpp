// A grid's tiles are judged as they are decoded, on what they decode to: the bytes
// a decoded picture's detail needs, the running rule over the tiles seen, and the
// grid decoded tile by tile being the picture libheif makes of it.
#include "Platform/ImageIO/DecodedDetail.h"
#include "Platform/ImageIO/HeifItemSizes.h"
#include "Platform/ImageIO/ImageSource.h"
#include "Support/HeifLayouts.h"
#include "Support/ImageFixtures.h"

#include <libheif/heif.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quill {
namespace {

Bitmap gradient(int width, int height) {
    Bitmap image = *Bitmap::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = image.mutableRow(y);
        for (int x = 0; x < width; ++x, p += 4)
            p[0] = std::uint8_t(x / 4), p[1] = std::uint8_t(60 + y / 3), p[2] = std::uint8_t(200 - x / 8), p[3] = 255;
    }
    return image;
}

TEST(HeifTileEvidenceTest, DetailBytesGrowWithWhatThePictureHolds) {
    const Bitmap flat = test::solidImage(512, 512, 90, 120, 150), ramp = gradient(512, 512),
                 noise = test::noisePattern(512, 512, 7);
    const std::int64_t unbounded = std::int64_t(1) << 40;
    // Flat pictures and sums of ramps cost only the coder's structure (and their
    // first row and column).
    EXPECT_LE(imageio::detailBytes(flat, unbounded), 32 + 512 * 512 / 2048 + 3);
    EXPECT_LE(imageio::detailBytes(ramp, unbounded), 32 + 512 * 512 / 2048 + 64);
    // Noise: bits for each of the 3 × 512² samples.
    const std::int64_t noisy = imageio::detailBytes(noise, unbounded);
    EXPECT_GT(noisy, 512 * 512 * 3 * 3 / 8);
    EXPECT_LT(noisy, 512 * 512 * 3 * 8 / 8);
    // Counting stops at what is enough.
    EXPECT_EQ(imageio::detailBytes(noise, 5000), 5000);
    EXPECT_EQ(imageio::detailBytes(flat, 100), 100);
}

TEST(HeifTileEvidenceTest, TilesAreJudgedOnTheShareOfTheirBytesTheyUse) {
    imageio::HeifGrid grid;
    grid.columns = 4;
    grid.rows = 1;
    grid.tiles = {1, 2, 3, 4};
    grid.tileKeys = {0, 1, 2, 3};
    grid.tileBytes = {1000, 1000, 1000, 1000};
    struct Case {
        const char* name;
        std::uint64_t needed;
        std::vector<std::uint64_t> details;  // D_i of the tiles, in the order they are decoded
        int refusedAt;                       // the tile that refuses the grid, -1 none
        bool judgingAfter;
    };
    const Case cases[] = {
        {"nothing needed: never judged", 0, {0, 0, 0, 0}, -1, false},
        {"tiles that use their bytes: assured once they carry the need", 1500, {1000, 1000, 0, 0}, -1, false},
        {"the first tile uses a tenth: a tenth of 4000 carries too little", 500, {100}, 0, false},
        {"a tenth is enough for a small need", 300, {100, 100, 100}, -1, false},
        {"sound tiles first, then tiles of junk", 2500, {1000, 1000, 10, 10}, 3, false},
        {"half of every tile used: on the edge of the need", 2000, {500, 500, 500, 500}, -1, false},
        {"less than half: refused at the first", 2001, {499}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid.neededBytes = c.needed;
        imageio::HeifTileEvidence evidence(grid);
        int refusedAt = -1;
        for (std::size_t i = 0; i < c.details.size(); ++i)
            if (!evidence.record(i, c.details[i]) && refusedAt < 0) refusedAt = int(i);
        EXPECT_EQ(refusedAt, c.refusedAt);
        EXPECT_EQ(evidence.refused(), c.refusedAt >= 0);
        EXPECT_EQ(evidence.judging(), c.judgingAfter);
    }
    // Tiles of byte-identical data count once in T.
    grid.tileKeys = {0, 0, 0, 3};
    grid.neededBytes = 1500;
    imageio::HeifTileEvidence shared(grid);
    EXPECT_FALSE(shared.record(0, 700));  // 2000 × 700 / 1000 < 1500, where 4000 × 700 / 1000 would pass
}

// Grids beyond the free allowance, so that their tiles are judged as they come:
// camera grain, a noiseless gradient and a smooth picture coded at x265's quality
// 90 (which spends more on smooth tiles than the least their pictures need), a
// distinct tile for each row, repeated along it as own copies.
TEST(HeifTileEvidenceTest, SoundGridsBeyondTheFreeAllowanceDecode) {
    enum class Content { grain, gradient, smooth };
    const auto tileOf = [](Content content, int index) {
        Bitmap tile = *Bitmap::allocate(512, 512);
        std::uint32_t state = std::uint32_t(index * 7919 + 1);
        for (int y = 0; y < 512; ++y) {
            std::uint8_t* p = tile.mutableRow(y);
            for (int x = 0; x < 512; ++x, p += 4) {
                state = state * 1664525u + 1013904223u;
                const double fx = (index * 512 + x) / 900.0, fy = y / 700.0;
                const double v = content == Content::gradient ? 40 + (index * 512 + x) / 16.0 + y / 8.0
                                                              : 128 + 90 * std::sin(fx * 5) * std::cos(fy * 4);
                const double grain = content == Content::grain ? int(state >> 28) - 8 : 0;
                p[0] = std::uint8_t(std::clamp(v + grain, 0.0, 255.0));
                p[1] = std::uint8_t(std::clamp(255 - v * 0.8 + grain, 0.0, 255.0));
                p[2] = std::uint8_t(std::clamp(v * 0.6 + 40 + grain, 0.0, 255.0));
                p[3] = 255;
            }
        }
        return tile;
    };
    // Mirrored: libheif decodes the grid, once its tiles are judged.
    for (const auto& [content, mirrored] : {std::pair(Content::grain, false), std::pair(Content::gradient, false),
                                            std::pair(Content::smooth, false), std::pair(Content::smooth, true)}) {
        SCOPED_TRACE(int(content) + (mirrored ? 10 : 0));
        test::HeifLayout layout;
        std::vector<Bitmap> distinct;
        for (int i = 0; i < 10; ++i) distinct.push_back(tileOf(content, i));
        std::vector<int> tiles;
        for (int t = 0; t < 11 * 10; ++t) tiles.push_back(layout.coded(distinct[std::size_t(t / 11)]));
        const int grid = layout.grid(11, 10, tiles);
        if (mirrored) layout.mirror(grid, 1);
        const QByteArray bytes = layout.file(grid);
        const auto described = imageio::heifGridOf(bytes, std::uint32_t(grid));
        ASSERT_TRUE(described);
        EXPECT_GT(described->neededBytes, 0u);
        auto source = ImageSource::fromData(bytes);
        ASSERT_TRUE(source) << source.error().message.toStdString();
        const auto decoded = source->decode();
        ASSERT_TRUE(decoded) << decoded.error().message.toStdString();
        EXPECT_EQ(decoded->width(), 11 * 512);
        const auto thumbnail = source->thumbnail({.maxPixelSize = 320, .useEmbedded = true});
        ASSERT_TRUE(thumbnail) << thumbnail.error().message.toStdString();
    }
}

// libheif's own decode of the primary image, as RGBA.
Bitmap libheifDecode(const QByteArray& bytes) {
    heif_context* context = heif_context_alloc();
    EXPECT_EQ(heif_context_read_from_memory_without_copy(context, bytes.constData(), std::size_t(bytes.size()), nullptr).code,
              heif_error_Ok);
    heif_image_handle* handle = nullptr;
    EXPECT_EQ(heif_context_get_primary_image_handle(context, &handle).code, heif_error_Ok);
    heif_image* image = nullptr;
    EXPECT_EQ(heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code,
              heif_error_Ok);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    Bitmap out = *Bitmap::allocate(heif_image_get_width(image, heif_channel_interleaved),
                                   heif_image_get_height(image, heif_channel_interleaved));
    for (int y = 0; y < out.height(); ++y)
        std::memcpy(out.mutableRow(y), plane + std::size_t(y) * std::size_t(stride), std::size_t(out.width()) * 4);
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(context);
    return out;
}

// Grids decoded tile by tile at full size are libheif's picture exactly: a canvas
// cut from its tiles, turned, tiles in 'idat', tiles of shared data; and whatever
// colour boxes the grid and its tiles carry (a camera's grid may state its colours
// while its tiles state none or others).
TEST(HeifTileEvidenceTest, GridsDecodedTileByTileAreLibheifsPicture) {
    struct Case {
        const char* name;
        int columns, rows;
        std::uint32_t width, height;
        int turns;
        bool idat;
        std::optional<QByteArray> gridColour = std::nullopt, tileColour = std::nullopt;  // none: the encoder's
        int mirror = -1;                               // an 'imir' on the grid about this axis
        std::uint32_t cropWidth = 0, cropHeight = 0;  // a 'clap' on the grid
    };
    const QByteArray bt709 = test::nclxColour(1, 13, 1, true), bt709Limited = test::nclxColour(1, 1, 1, false);
    const QByteArray bt601Limited = test::nclxColour(1, 13, 6, false);
    const Case cases[] = {
        {"3x2, cut", 3, 2, 330, 200, 0, false},
        {"2x2, turned once", 2, 2, 0, 0, 1, false},
        {"3x1, turned twice, in idat", 3, 1, 0, 0, 2, true},
        {"2x3, turned three times, cut", 2, 3, 250, 300, 3, false},
        {"grid BT.709, tiles the encoder's", 2, 2, 0, 0, 0, false, bt709},
        {"grid BT.709 limited, tiles none", 2, 2, 0, 0, 0, false, bt709Limited, QByteArray()},
        {"grid none, tiles BT.709", 2, 2, 0, 0, 0, false, QByteArray(), bt709},
        {"grid BT.709, tiles BT.601 limited, cut", 3, 2, 330, 200, 0, false, bt709, bt601Limited},
        // Decoded by libheif as a whole, its tiles judged first.
        {"2x2, mirrored", 2, 2, 0, 0, 0, false, std::nullopt, std::nullopt, 0},
        {"3x2, turned once, cropped, mirrored", 3, 2, 0, 0, 1, false, std::nullopt, std::nullopt, 1, 300, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bitmap picture = gradient(128 * c.columns, 128 * c.rows);
        test::HeifLayout layout;
        std::vector<int> tiles;
        for (int r = 0; r < c.rows; ++r)
            for (int col = 0; col < c.columns; ++col) {
                Bitmap tile = *Bitmap::allocate(128, 128);
                for (int y = 0; y < 128; ++y)
                    std::memcpy(tile.mutableRow(y), picture.row(r * 128 + y) + std::size_t(col) * 128 * 4, 128 * 4);
                // Noise in one corner, so that no two tiles code alike.
                tile.mutableRow(r)[col * 4] ^= 0x55;
                tiles.push_back(layout.coded(tile, {.inIdat = c.idat}));
                if (c.tileColour) layout.setColour(tiles.back(), *c.tileColour);
            }
        const int grid = layout.grid(c.columns, c.rows, tiles, c.width, c.height);
        if (c.gridColour) layout.setColour(grid, *c.gridColour);
        if (c.mirror >= 0) layout.mirror(grid, c.mirror);
        if (c.cropWidth > 0) layout.crop(grid, c.cropWidth, c.cropHeight);
        if (c.turns != 0) layout.rotate(grid, c.turns);
        const QByteArray bytes = layout.file(grid);
        const Bitmap expected = libheifDecode(bytes);
        auto source = ImageSource::fromData(bytes);
        ASSERT_TRUE(source) << source.error().message.toStdString();
        const auto decoded = source->decode();
        ASSERT_TRUE(decoded) << decoded.error().message.toStdString();
        ASSERT_EQ(decoded->width(), expected.width());
        ASSERT_EQ(decoded->height(), expected.height());
        for (int y = 0; y < expected.height(); ++y)
            ASSERT_EQ(std::memcmp(decoded->row(y), expected.row(y), std::size_t(expected.width()) * 4), 0) << "row " << y;
    }
}

}  // namespace
}  // namespace quill

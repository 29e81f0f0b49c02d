// A grid's tiles are judged as they are decoded, on what they decode to: the bytes
// a decoded picture's detail needs, the running rule over the tiles seen, and the
// grid decoded tile by tile being the picture libheif makes of it.
#include "Platform/ImageIO/HeifItemSizes.h"
#include "Platform/ImageIO/CodedBytesRead.h"
#include "Platform/ImageIO/HeifTileSample.h"
#include "Platform/ImageIO/ImageSource.h"
#include "Support/HeifLayouts.h"
#include "Support/ImageFixtures.h"

#include <libheif/heif.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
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
        imageio::HeifTileEvidence evidence(grid, {});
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
    imageio::HeifTileEvidence shared(grid, {});
    EXPECT_FALSE(shared.record(0, 700));  // 2000 × 700 / 1000 < 1500, where 4000 × 700 / 1000 would pass
}

// What the decoder reads of a tile is measured: a tile's slice (HEVC) or frame unit
// (AV1) with random bytes after its end is read to the end of its own data, whatever
// its picture (flat, a gradient, waves, noise) and quality; one without is read whole.
TEST(HeifTileEvidenceTest, TheBytesATilesDecoderReadsAreMeasured) {
    enum class Content { flat, gradient, waves, noise };
    const auto pictureOf = [](Content content) {
        switch (content) {
        case Content::flat: return test::solidImage(512, 512, 90, 120, 150);
        case Content::gradient: return gradient(512, 512);
        case Content::noise: return test::noisePattern(512, 512, 3);
        case Content::waves: break;
        }
        Bitmap image = *Bitmap::allocate(512, 512);
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x) {
                const double wave = std::sin(x / 40.0) * std::cos(y / 55.0);
                std::uint8_t* p = image.mutableRow(y) + x * 4;
                p[0] = std::uint8_t(128 + 60 * wave), p[1] = std::uint8_t(110 + 40 * wave), p[2] = std::uint8_t(90 + x / 20), p[3] = 255;
            }
        return image;
    };
    // The tile's bytes and what its decoder reads of them, for a 1 × 1 grid.
    const auto measure = [](const Bitmap& picture, test::HeifCoding codec, int quality, int junk) {
        test::HeifLayout layout;
        const int grid =
            layout.grid(1, 1, {layout.coded(picture, {.coding = codec, .junkAfterSlice = junk, .quality = quality})});
        const QByteArray file = layout.file(grid);
        const auto described = imageio::heifGridOf(file, std::uint32_t(grid));
        const auto kind = codec == test::HeifCoding::av1 ? imageio::HeifGrid::Codec::av1 : imageio::HeifGrid::Codec::hevc;
        EXPECT_TRUE(described && described->tileCodings.size() == 1 && described->tileCodings[0].codec == kind);
        if (!described || described->tileCodings.empty()) return std::pair<std::uint64_t, std::uint64_t>(0, 0);
        const auto read = imageio::measuredTileRead(file, *described, 0);
        EXPECT_TRUE(read);
        return std::pair(described->tileBytes[0], read.value_or(0));
    };
    struct Case {
        Content content;
        test::HeifCoding codec;
        int quality;
    };
    const Case cases[] = {{Content::flat, test::HeifCoding::hevc, 90},     {Content::gradient, test::HeifCoding::hevc, 90},
                          {Content::gradient, test::HeifCoding::hevc, 50}, {Content::waves, test::HeifCoding::hevc, 20},
                          {Content::noise, test::HeifCoding::hevc, 90},    {Content::flat, test::HeifCoding::av1, 90},
                          {Content::gradient, test::HeifCoding::av1, 50},  {Content::waves, test::HeifCoding::av1, 20},
                          {Content::waves, test::HeifCoding::av1, 50},     {Content::noise, test::HeifCoding::av1, 90}};
    for (const auto& [content, codec, quality] : cases) {
        const Bitmap picture = pictureOf(content);
        const auto [clean, cleanRead] = measure(picture, codec, quality, 0);
        SCOPED_TRACE(testing::Message() << "content " << int(content) << (codec == test::HeifCoding::av1 ? " AV1" : " HEVC")
                                        << " quality " << quality << ": " << clean << " bytes");
        // Read to within its last bytes (a flat picture's slice ends in a few that
        // are never read).
        const auto step = [](std::uint64_t length, std::uint64_t share) {
            return std::max<std::uint64_t>(imageio::kProbedUnitMinimum, length / share);
        };
        EXPECT_LE(cleanRead, clean);
        EXPECT_GE(cleanRead + 2 * step(clean, 32), clean);
        for (const int junk : {200, 3000, 20000}) {
            SCOPED_TRACE(junk);
            const auto [bytes, read] = measure(picture, codec, quality, junk);
            // (An AV1 unit's size field may grow by a byte or two with it.)
            ASSERT_GE(bytes, clean + std::uint64_t(junk));
            ASSERT_LE(bytes, clean + std::uint64_t(junk) + 4);
            EXPECT_GE(read + 2 * step(bytes, 32), clean);
            // Random bytes of less than a sixteenth of the slice count with it.
            EXPECT_LE(read, std::max(clean + step(bytes, 32), std::uint64_t(junk) * 16 < bytes ? bytes : 0));
        }
    }
}

// The tiles judged first lie all over the grid, not in its first rows; each tile of
// distinct data is judged once, copies (byte-identical data) never.
TEST(HeifTileEvidenceTest, TheTilesJudgedAreASampleOfTheWholeGrid) {
    imageio::HeifGrid grid;
    grid.columns = grid.rows = 16;
    for (std::size_t i = 0; i < 256; ++i) grid.tileKeys.push_back(i % 16 == 5 && i > 16 ? 5 : i);
    const std::vector<std::size_t> order = imageio::tileSampleOrder(grid);
    std::set<std::size_t> distinct(order.begin(), order.end());
    EXPECT_EQ(order.size(), 256u - 15u);
    EXPECT_EQ(distinct.size(), order.size());
    for (const std::size_t i : order) EXPECT_EQ(grid.tileKeys[i], i);
    std::set<std::size_t> rows;
    for (std::size_t k = 0; k < 16; ++k) rows.insert(order[k] / 16);
    EXPECT_GE(rows.size(), 8u);
    EXPECT_EQ(imageio::tileSampleOrder(grid), order);
}

// A tile whose coded data copy an earlier tile's is credited only what it holds of
// its own: the decoder reading the copy, and skipping its own random bytes after it,
// reads nothing that pays for its decoding.
TEST(HeifTileEvidenceTest, CopiesOfAnotherTilesDataAreCreditedNothing) {
    QByteArray file;
    std::uint32_t state = 7;
    const auto random = [&](int count) {
        QByteArray out;
        for (int i = 0; i < count; ++i) out.append(char(1 + ((state = state * 1664525u + 1013904223u) >> 24) % 255));
        return out;
    };
    const QByteArray coded = random(1000);
    file += coded;                 // tile 0: its own data
    file += coded + random(200);   // tile 1: tile 0's data, then bytes of its own
    file += random(1200);          // tile 2: its own data
    imageio::HeifGrid grid;
    grid.columns = 3;
    grid.rows = 1;
    grid.tiles = {1, 2, 3};
    grid.tileKeys = {0, 1, 2};
    grid.tileBytes = {1000, 1200, 1200};
    grid.tileCodings = {{.codec = imageio::HeifGrid::Codec::hevc, .configuration = {}, .units = {{0, 1000}}},
                        {.codec = imageio::HeifGrid::Codec::hevc, .configuration = {}, .units = {{1000, 1200}}},
                        {.codec = imageio::HeifGrid::Codec::hevc, .configuration = {}, .units = {{2200, 1200}}}};
    grid.neededBytes = 1800;
    {
        // The copy read to its end, its own bytes skipped: its credit is what the
        // chunk around its end holds, and 1000 and that of 2200 seen carry
        // 3400 × 1100 / 2200 < 1800 (crediting the copy, 2000 would assure it).
        imageio::HeifTileEvidence evidence(grid, file);
        ASSERT_TRUE(evidence.claim(0));
        EXPECT_TRUE(evidence.record(0, 1000));
        ASSERT_TRUE(evidence.claim(1));
        EXPECT_FALSE(evidence.record(1, 1000));
    }
    {
        // Tiles of their own data read to their ends: assured.
        imageio::HeifTileEvidence evidence(grid, file);
        ASSERT_TRUE(evidence.claim(0));
        EXPECT_TRUE(evidence.record(0, 1000));
        ASSERT_TRUE(evidence.claim(2));
        EXPECT_TRUE(evidence.record(2, 1200));
        EXPECT_FALSE(evidence.judging());
        EXPECT_FALSE(evidence.refused());
    }
    {
        // Claims stop once the tiles being judged could settle the grid on half of
        // their bytes.
        grid.neededBytes = 1000;
        imageio::HeifTileEvidence evidence(grid, file);
        ASSERT_TRUE(evidence.claim(0));
        ASSERT_TRUE(evidence.claim(2));
        EXPECT_FALSE(evidence.claim(1));
    }
}

// Grids beyond the free allowance, so that their tiles are judged:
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
    // A noiseless gradient in 1024-pixel tiles, each its own part of it: a few
    // kilobytes a tile, read to their ends.
    test::HeifLayout layout;
    const Bitmap whole = gradient(6 * 1024, 6 * 1024);
    std::vector<int> tiles;
    for (int t = 0; t < 36; ++t) {
        Bitmap tile = *Bitmap::allocate(1024, 1024);
        for (int y = 0; y < 1024; ++y)
            std::memcpy(tile.mutableRow(y), whole.row((t / 6) * 1024 + y) + std::size_t(t % 6) * 1024 * 4, 1024 * 4);
        tiles.push_back(layout.coded(tile));
    }
    const QByteArray bytes = layout.file(layout.grid(6, 6, tiles));
    auto source = ImageSource::fromData(bytes);
    ASSERT_TRUE(source) << source.error().message.toStdString();
    const auto decoded = source->decode();
    ASSERT_TRUE(decoded) << decoded.error().message.toStdString();
    EXPECT_EQ(decoded->width(), 6 * 1024);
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

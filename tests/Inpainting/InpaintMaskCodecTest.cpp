/*
 * Pins down the mask file format and the codec's behaviour on good, damaged and oversized input.
 * The helpers build files independently of the encoder: one writes a header with whatever values
 * it is given, the others deflate and inflate a payload directly through zlib, so a test can
 * compare exact bytes or pair a header with a payload that does not match it. Masks go through
 * encode and decode and must come back with painted pixels as 255. The later tests also run decode
 * under an allocation watch, because a refusal must be cheap as well as correct.
 */
#include "Inpainting/InpaintMaskCodec.h"

#include "Platform/Imaging/Bitmap.h"
#include "Support/AllocationStatistics.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <random>
#include <string>


using namespace quill;
using namespace quill::InpaintMaskCodec;

namespace {

// The negative window size of -15 makes zlib write a bare DEFLATE stream, without zlib header or
// checksum, which is what follows the mask header.
QByteArray rawDeflate(const QByteArray& input) {
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream. Its result is large enough for the single
    // Z_FINISH call below to complete, so no output loop is needed.
    QByteArray out(int(deflateBound(&zs, uLong(input.size()))), Qt::Uninitialized);
    // zlib declares next_in as non-const but does not write to the input, so casting constness
    // away leaves the caller's array unchanged.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    zs.avail_in = uInt(input.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.truncate(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// The caller must pass room for the whole inflated result: the stream is inflated in one call, and
// a buffer that is too small fails the Z_STREAM_END expectation instead of growing.
QByteArray rawInflate(const QByteArray& payload, qsizetype room) {
    z_stream zs{};
    inflateInit2(&zs, -15);
    QByteArray out(room, Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.constData()));
    zs.avail_in = uInt(payload.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    out.truncate(qsizetype(zs.total_out));
    inflateEnd(&zs);
    return out;
}

// Writes 4 magic bytes, 1 version byte and two 32-bit sides, least significant byte first, 13
// bytes in total. Nothing is validated, so tests can forge headers the encoder refuses to write: a
// width of 50001 (0xC351) becomes 51 c3 00 00.
QByteArray header(const char* magic, int version, std::uint32_t width, std::uint32_t height) {
    QByteArray h(magic, 4);
    h.append(char(version));
    for (std::uint32_t v : {width, height})
        for (int i = 0; i < 4; ++i) h.append(char((v >> (8 * i)) & 0xFF));
    return h;
}

// Paints about a third of the pixels with values from 1 to 255, so the rule that any non-zero byte
// counts as painted is exercised too. The same seed gives the same mask, which keeps failures
// repeatable.
std::vector<std::uint8_t> randomMask(int width, int height, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height));
    for (auto& b : bytes) b = (rng() % 3 == 0) ? std::uint8_t(1 + rng() % 255) : 0;
    return bytes;
}

// Maps a mask to the form decode returns, since one bit per pixel cannot keep the original
// non-zero value.
std::vector<std::uint8_t> normalised(std::vector<std::uint8_t> bytes) {
    for (auto& b : bytes) b = b ? 255 : 0;
    return bytes;
}

}  // namespace

TEST(InpaintMaskCodec, EncodesTheDocumentedExampleByteForByte) {
    std::vector<std::uint8_t> bytes(20, 0);
    bytes[0] = 255;          // (0, 0)
    bytes[1 * 10 + 9] = 7;   // (9, 1): any non-zero byte is painted
    const auto file = encode(10, 2, bytes);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->left(13).toHex(' '), QByteArray("51 4d 4d 4b 01 0a 00 00 00 02 00 00 00"));
    // Ten pixels take two bytes per row, leftmost pixel in the highest bit. (0, 0) gives 80 in the
    // first byte of row 0; (9, 1) is bit 9 - 8 = 1 from the top of row 1's second byte, hence 40.
    EXPECT_EQ(rawInflate(file->mid(13), 64).toHex(' '), QByteArray("80 00 00 40"));

    const auto decoded = decode(*file);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 10);
    EXPECT_EQ(decoded->height, 2);
    EXPECT_EQ(decoded->bytes, normalised(bytes));
}

TEST(InpaintMaskCodec, RoundTripsEveryRowWidth) {
    // The widths fall below, on and just above a multiple of eight, where the last byte of a row
    // is partly or fully used. 50000 is the longest side accepted.
    const std::pair<int, int> sizes[] = {{1, 1}, {1, 9}, {7, 3}, {8, 4}, {9, 5}, {6001, 3}, {50000, 1}, {2, 1}};
    unsigned seed = 1;
    for (const auto& [width, height] : sizes) {
        auto bytes = randomMask(width, height, seed++);
        const auto file = encode(width, height, bytes);
        ASSERT_TRUE(file.has_value()) << width << "x" << height;
        const auto decoded = decode(*file);
        ASSERT_TRUE(decoded.has_value()) << width << "x" << height;
        EXPECT_EQ(decoded->width, width);
        EXPECT_EQ(decoded->height, height);
        EXPECT_EQ(decoded->bytes, normalised(bytes)) << width << "x" << height;
    }
}

TEST(InpaintMaskCodec, EncoderIgnoresExtraBytesAndRefusesSizesTheFormatCannotHold) {
    // Four bytes for a 2 × 1 mask: the last two are painted but lie outside it, so they must not
    // show up in the result.
    std::vector<std::uint8_t> bytes{0, 7, 255, 255};
    const auto file = encode(2, 1, bytes);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(decode(*file)->bytes, (std::vector<std::uint8_t>{0, 255}));

    // Holds 50001 bytes, enough for the 50001 × 1 and 1 × 50001 masks, so those are refused for
    // their side and not for a short buffer.
    const std::vector<std::uint8_t> wide(50001, 255);
    EXPECT_EQ(encode(50001, 1, wide).error(), CodecError::sizeMismatch);
    EXPECT_EQ(encode(1, 50001, wide).error(), CodecError::sizeMismatch);
    EXPECT_EQ(encode(0, 5, wide).error(), CodecError::sizeMismatch);
    EXPECT_EQ(encode(-1, 5, wide).error(), CodecError::sizeMismatch);
    EXPECT_EQ(encode(50000, 50000, wide).error(), CodecError::sizeMismatch);  // over the pixel budget
    EXPECT_EQ(encode(3, 3, std::vector<std::uint8_t>(8, 0)).error(), CodecError::sizeMismatch);
}

TEST(InpaintMaskCodec, DecoderReportsErrorsInTheirOrder) {
    const QByteArray rows = QByteArray::fromHex("80000040");  // the 10 × 2 example
    const QByteArray good = header("QMMK", 1, 10, 2) + rawDeflate(rows);
    struct Case {
        const char* what;
        QByteArray data;
        CodecError error;
    };
    // Each entry shows which test comes first: length, then magic, version, sides and finally the
    // payload. Width 0 without a payload therefore reports the size, not the stream. The
    // 50001-wide row carries its full 6251 bytes, leaving the side as the only fault. A stream
    // that merely ends early counts as too few rows, unlike one with invalid data.
    const Case cases[] = {
        {"12 bytes", good.left(12), CodecError::truncated},
        {"12 bytes of junk", QByteArray(12, 'x'), CodecError::truncated},
        {"bad magic before bad version", header("QMMX", 2, 10, 2) + rawDeflate(rows), CodecError::badMagic},
        {"version 2", header("QMMK", 2, 10, 2) + rawDeflate(rows), CodecError::unsupportedVersion},
        {"width 0", header("QMMK", 1, 0, 2), CodecError::sizeMismatch},
        {"width 50001", header("QMMK", 1, 50001, 1) + rawDeflate(QByteArray(6251, 0)), CodecError::sizeMismatch},
        {"height 0", header("QMMK", 1, 10, 0) + rawDeflate(rows), CodecError::sizeMismatch},
        {"no payload", header("QMMK", 1, 10, 2), CodecError::decompressFailed},
        {"corrupt stream", header("QMMK", 1, 10, 2) + QByteArray(40, char(0xFF)), CodecError::decompressFailed},
        {"short payload", header("QMMK", 1, 10, 2) + rawDeflate(rows.left(3)), CodecError::sizeMismatch},
        {"cut-off stream", good.left(good.size() - 2), CodecError::sizeMismatch},
    };
    for (const auto& c : cases) {
        const auto result = decode(c.data);
        ASSERT_FALSE(result.has_value()) << c.what;
        EXPECT_EQ(result.error(), c.error) << c.what;
        EXPECT_EQ(check(c.data).error(), c.error) << c.what;  // the check that keeps nothing agrees
    }
    EXPECT_EQ(decodeHeader(good), (MaskSize{10, 2}));
    EXPECT_EQ(check(good), (MaskSize{10, 2}));
}

TEST(InpaintMaskCodec, LongPayloadsAndUnusedBitsAreIgnored) {
    // Unused low bits set in each row's last byte, then more rows than declared,
    // then bytes after the stream.
    const QByteArray file = header("QMMK", 1, 10, 2) + rawDeflate(QByteArray::fromHex("80 3f 00 7f ff ff ff ff")) +
                            QByteArray("trailing");
    const auto decoded = decode(file);
    ASSERT_TRUE(decoded.has_value());
    // In row 0 the 3f sets only the six bits past pixel 9, so nothing but pixel 0 is painted. In
    // row 1 the 7f has pixel 8 clear and pixel 9 set, which is index 1 × 10 + 9 = 19.
    std::vector<std::uint8_t> expected(20, 0);
    expected[0] = 255;
    expected[19] = 255;
    EXPECT_EQ(decoded->bytes, expected);
}

TEST(InpaintMaskCodec, HostileHeadersFailWithoutALargeAllocation) {
    // 50000 × 50000 is within the format's sides but no photo that could be open
    // is that large: refused from the header alone.
    const QByteArray tiny = rawDeflate(QByteArray(1 << 20, 0));
    ASSERT_LT(tiny.size(), 2000);
    EXPECT_EQ(decode(header("QMMK", 1, 50000, 50000) + tiny).error(), CodecError::sizeMismatch);

    // 50000 × 10000 would be 62.5 MB packed and 500 MB unpacked; the payload
    // inflates to only 1 MB of zeros.
    const QByteArray file = header("QMMK", 1, 50000, 10000) + tiny;
    // The header alone is acceptable here, so the refusal below has to come from the payload.
    ASSERT_TRUE(decodeHeader(file).has_value());
    std::size_t largest = 0;
    // The watch lives only inside the lambda and is read before it ends, so allocations made by
    // the assertions afterwards are not counted.
    const auto result = [&] {
        test::AllocationWatch watch;
        auto decoded = decode(file);
        largest = watch.largestAllocation();
        return decoded;
    }();
    if (test::AllocationWatch::available()) {
        EXPECT_LE(largest, std::size_t(8) << 20);
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), CodecError::sizeMismatch);

    // A payload too short to inflate to the 62.5 MB of packed rows even at DEFLATE's
    // greatest ratio is refused before anything is inflated.
    const QByteArray shortPayload = header("QMMK", 1, 50000, 10000) + rawDeflate(QByteArray(40000, 0));
    const auto refused = [&] {
        test::AllocationWatch watch;
        auto decoded = decode(shortPayload);
        largest = watch.largestAllocation();
        return decoded;
    }();
    if (test::AllocationWatch::available()) {
        // The limit of 64 KiB is far tighter than the 8 MiB above, because this refusal must come
        // before any inflating.
        EXPECT_LT(largest, std::size_t(64) << 10);
    }
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), CodecError::sizeMismatch);
}

// Masks of several sizes and layouts: each file reads back, and the same payload
// under a header declaring more rows than it holds costs no more than the payload
// can inflate to: refused from its size alone when even DEFLATE's greatest ratio
// (1032 to 1) cannot reach the declared rows, else once the payload runs out.
TEST(InpaintMaskCodec, DeclaredRowsBeyondThePayloadCostOnlyWhatItInflatesTo) {
    using Layout = std::function<bool(int x, int y, int w, int h)>;
    const std::pair<const char*, Layout> layouts[] = {
        {"one pixel", [](int x, int y, int, int) { return x == 0 && y == 0; }},
        {"full", [](int, int, int, int) { return true; }},
        {"stripes", [](int, int y, int, int) { return y % 6 < 2; }},
        {"columns", [](int x, int, int, int) { return x % 11 < 3; }},
        {"checker", [](int x, int y, int, int) { return (x / 4 + y / 4) % 2 == 0; }},
        {"disc", [](int x, int y, int w, int h) {
             // The squared radius is a tenth of the area: 30720 for 640 × 480, a radius of about
             // 175. At 1 × 1 the only pixel is at squared distance 0.5, beyond 0.1, so that mask
             // is empty.
             const double dx = x - w / 2.0, dy = y - h / 2.0;
             return dx * dx + dy * dy < 0.1 * double(w) * double(h);
         }},
        {"border", [](int x, int y, int w, int h) { return x < 3 || y < 3 || x >= w - 3 || y >= h - 3; }},
    };
    const std::pair<int, int> sizes[] = {{1, 1}, {9, 5}, {640, 480}, {4000, 30}, {23170, 2}};
    for (const auto& [name, inside] : layouts)
        for (const auto& [width, height] : sizes) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(width) + "x" + std::to_string(height));
            std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height));
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) bytes[std::size_t(y) * std::size_t(width) + std::size_t(x)] = inside(x, y, width, height) ? 255 : 0;
            const auto file = encode(width, height, bytes);
            ASSERT_TRUE(file.has_value());
            const auto decoded = decode(*file);
            ASSERT_TRUE(decoded.has_value());
            EXPECT_EQ(decoded->bytes, bytes);

            const QByteArray payload = file->mid(kHeaderSize);
            const std::size_t rowBytes = (std::size_t(width) + 7) / 8;
            const std::size_t reach = (std::size_t(payload.size()) + 64) * 1032;  // the greatest ratio, with slack
            // Turns a packed size into a row count, at least one more than the real height so that
            // the header always overstates, and at most the longest side. With 80 bytes per row,
            // 169248 packed bytes give 2115 rows.
            const auto rowsFor = [&](std::size_t packed) {
                return int(std::min<std::size_t>(kMaxSide, std::max<std::size_t>(std::size_t(height) + 1, packed / rowBytes)));
            };
            // Before those limits apply, twice the reach is more than the payload could ever
            // inflate to. Half of it is attainable on paper once the payload has 64 bytes or more,
            // so decode must then run out of data to notice.
            for (const std::size_t packed : {reach / 2, reach * 2}) {
                const int rows = rowsFor(packed);
                // A size over the pixel budget is refused from the header, which would tell
                // nothing about the payload.
                if (std::int64_t(width) * rows > Bitmap::kDefaultPixelBudget) continue;
                const QByteArray raised = header("QMMK", 1, std::uint32_t(width), std::uint32_t(rows)) + payload;
                std::size_t largest = 0;
                const auto refused = [&] {
                    test::AllocationWatch watch;
                    auto result = decode(raised);
                    largest = watch.largestAllocation();
                    return result;
                }();
                ASSERT_FALSE(refused.has_value());
                EXPECT_EQ(refused.error(), CodecError::sizeMismatch);
                if (test::AllocationWatch::available()) {
                    // What the payload inflates to, in buffers that double as it arrives.
                    EXPECT_LE(largest, std::max<std::size_t>(std::size_t(4) << 20, 2 * rowBytes * std::size_t(height)) + 4096);
                }
            }
        }
}

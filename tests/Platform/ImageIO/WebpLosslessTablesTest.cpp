// The prefix code tables libwebp allocates for a lossless bitstream, read before it
// decodes: one set for each group its entropy image names, and none of the damage a
// hostile bitstream carries read past its end.
#include "Platform/ImageIO/WebpLosslessTables.h"
#include "Support/ImageFamilies.h"

#include <gtest/gtest.h>

namespace quill::imageio {
namespace {

// The bitstream of a 'VP8L' chunk after its 5-byte header, in a file of one chunk.
QByteArrayView bitstreamOf(const QByteArray& file) { return QByteArrayView(file).sliced(12 + 8 + 5); }

TEST(WebpLosslessTablesTest, EachGroupTheEntropyImageNamesCostsItsTables) {
    constexpr std::int64_t kGroupBytes = (630 * 3 + 410 + 654) * 4 + 64;  // no colour cache
    for (const int groups : {1, 2, 1000, 1001, 65536}) {
        SCOPED_TRACE(groups);
        const QByteArray file = test::manyPrefixGroupsLosslessWebp(1024, 1024, groups);
        const auto bytes = webpLosslessTableBytes(bitstreamOf(file), 1024, 1024);
        ASSERT_TRUE(bytes) << bytes.error().message.toStdString();
        // Past 1000 groups libwebp keeps only those named, and an index of each.
        EXPECT_EQ(*bytes, groups * kGroupBytes + (groups > 1000 ? groups * 4 : 0));
    }
    // Cut anywhere before its groups' codes, the bitstream is refused as damaged, not
    // read past its end (the entropy image of 64 × 64 blocks takes 8 KB).
    const QByteArray file = test::manyPrefixGroupsLosslessWebp(256, 256, 4096);
    for (const qsizetype cut : {qsizetype(0), qsizetype(3), qsizetype(40), qsizetype(4000), qsizetype(8000)}) {
        SCOPED_TRACE(cut);
        const auto bytes = webpLosslessTableBytes(bitstreamOf(file).first(std::max<qsizetype>(0, cut - 25)), 256, 256);
        ASSERT_FALSE(bytes);
        EXPECT_EQ(bytes.error().kind, ImageIOError::Kind::corrupt);
    }
}

}  // namespace
}  // namespace quill::imageio

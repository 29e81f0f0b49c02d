#pragma once
#include "Platform/ImageIO/ImageIOError.h"

#include <QByteArrayView>

#include <cstdint>
#include <expected>

// What libwebp allocates for a lossless bitstream's prefix codes before it decodes a
// pixel: one set of five code tables for every prefix code group the bitstream's
// entropy image uses. A group's codes take 20 bits (five codes of one symbol each),
// its tables kTableSize[colour cache bits] entries of 4 bytes (11.8 KB without a
// colour cache, 20 KB with the largest), so a file can ask about 4.7 KB of tables
// for each of its bytes: 65536 groups over a 1 MP picture in 288 KB make libwebp
// allocate 774 MB and take 1.5 s, before the first pixel.
//
// webpLosslessTableBytes reads the bitstream as libwebp's decoder does, up to its
// main image's pixels: the transforms (their sub-images decoded, for their length),
// the colour cache, the entropy image (decoded, for the groups its blocks name: as
// libwebp does, the groups counted are those named when there are more than 1000 of
// them or more than the picture's pixels, else every group up to the largest named);
// the groups' own codes, which follow, are left to libwebp. `bitstream` starts at the
// transform bits, after the 5-byte
// header of a 'VP8L' chunk or the 1-byte header of a lossless 'ALPH' chunk; `width`
// × `height` is the picture's size.
//
// Returns the bytes of tables and groups libwebp allocates, or corrupt where
// libwebp's decoder would fail (codes that are not prefix codes, references before
// the start, data that end early). Reads at most `bitstream`; allocates the decoded
// sub-images (at most a quarter of the picture's pixels each, 4 bytes a pixel) and
// nothing for the main image. Any thread.
namespace quill::imageio {

std::expected<std::int64_t, ImageIOError> webpLosslessTableBytes(QByteArrayView bitstream, std::int64_t width, std::int64_t height);

}  // namespace quill::imageio

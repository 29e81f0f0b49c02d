#pragma once
#include "Platform/ImageIO/ImageIOError.h"

#include <QByteArrayView>

#include <cstdint>
#include <expected>
#include <vector>

// Where a DNG's sensor data lies and whether its bytes can carry its samples,
// checked before LibRaw decodes it, on what LibRaw itself will read: the layout
// comes from LibRaw's reading of the file (its loader, raw size, tile size and the
// place of the tile offsets or of the one run of data it decodes), the offsets are
// read where and as LibRaw reads them.
//
// LibRaw decodes every tile at the offset it reads, whatever else points there and
// however few bytes the tile has: it never looks at a byte count, reads on into the
// next tile, and a lossless-JPEG tile decodes the rows and columns its own frame
// header states. So a file of a few megabytes could cost the decoding and memory of
// a sensor thousands of times larger. The invariant held here, for every tile (or
// the run of strips LibRaw reads as one):
//   - it lies inside the file, else truncated;
//   - no two of them share bytes, else corrupt;
//   - its own bytes (its byte count, never past the next tile's start) can carry
//     its samples: uncompressed, exactly rows × ⌈columns × samples a pixel × bits / 8⌉;
//     lossless JPEG (SOF3), its header and at least one bit a sample (Huffman codes
//     are a bit or longer); DCT JPEG, its header and two bits (lossy DNG: one) an
//     8 × 8 block; else truncated. The samples counted are those of the tile inside
//     the picture, and those its JPEG frame states if more;
//   - a JPEG tile's frame states no more samples (lossy: no wider or taller) than the
//     tile holds, else corrupt.
// Since tiles are disjoint, the sensor's samples are then bounded by the file's bits,
// and the stream of RawDataStream.h keeps LibRaw inside each extent returned.
//
// Strips (and a single tile) LibRaw reads as one run from the first: uncompressed,
// each strip's rows must be where that run has them; compressed, the first strip's
// JPEG is all it decodes. What this LibRaw cannot read soundly is unsupportedFormat:
// tiled uncompressed data (read as one run from the tile offsets), uncompressed strips
// that are not one run of rows, JPEG data in several strips.
//
// Reads only IFD entries, their offset and count arrays (at most 64 IFDs, 2^20
// entries an array) and JPEG headers; allocates only those arrays. Any thread.
namespace quill::imageio {

struct SensorDataLayout {
    enum class Coding { uncompressed, losslessJpeg, lossyJpeg, unsupported };
    Coding coding = Coding::unsupported;
    std::int64_t rawWidth = 0, rawHeight = 0;
    int samplesPerPixel = 1, bitsPerSample = 16;
    std::int64_t tileWidth = 0, tileLength = 0;  // 0: strips, one run of data LibRaw reads from dataOffset
    std::uint64_t dataOffset = 0;                // tiles: where LibRaw reads their offsets (32 bits each)
    bool bigEndian = false;
};

// Bytes [begin, end) of the file: one tile, or the run of strips LibRaw reads.
struct SensorDataExtent {
    std::uint64_t begin = 0, end = 0;
    auto operator<=>(const SensorDataExtent&) const = default;
};

// The extents LibRaw will decode, sorted, once the layout holds the invariant above.
std::expected<std::vector<SensorDataExtent>, ImageIOError> checkSensorData(QByteArrayView file,
                                                                           const SensorDataLayout& layout);

}  // namespace quill::imageio

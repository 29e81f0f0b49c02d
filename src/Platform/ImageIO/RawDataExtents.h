#pragma once
#include "Platform/ImageIO/ImageIOError.h"

#include <QByteArrayView>

#include <cstdint>
#include <expected>

// Where a DNG's sensor data lies, checked before LibRaw decodes it: LibRaw decodes
// every tile (or strip) at the offset and byte count the file states, whatever
// else points there, so a file whose thousands of tiles all point at one small
// tile, padded with zeros to look large enough, costs the whole sensor's decoding
// and memory for a few kilobytes of data.
//
// The sensor image is every IFD (the IFD0 chain and their SubIFDs) of `width` ×
// `height` (LibRaw's raw size) with tile or strip offsets and byte counts. For each:
//   - every tile or strip lies inside the file, else truncated;
//   - no two of them share bytes (overlapping or repeated data), else corrupt;
//   - their byte counts together hold `samples` at no more than
//     `mostSamplesPerByte` samples a byte, else truncated: zeros past the tiles,
//     which no tile points at, do not count.
// A file with no such IFD (a RAW not laid out as TIFF, tags LibRaw reads from a
// maker's own place) passes; the caller bounds its samples by the file's size.
//
// Reads only IFD entries and their offset and count arrays (at most 64 IFDs, 2^20
// entries an array); allocates only those arrays. Any thread.
namespace quill::imageio {

std::expected<void, ImageIOError> checkSensorDataExtents(QByteArrayView file, std::int64_t width, std::int64_t height,
                                                         std::int64_t samples, std::int64_t mostSamplesPerByte);

}  // namespace quill::imageio

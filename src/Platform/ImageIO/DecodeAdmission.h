#pragma once
#include "Platform/ImageIO/ImageFileFormat.h"
#include "Platform/ImageIO/ImageIOError.h"

#include <cstdint>
#include <expected>

// Whether a decode may start: one rule for every format, judged before the codec
// allocates anything, on what the codec itself will do (the size in its own frame,
// image or sequence header, never only the container's claim) and on the bytes of
// the file that carry the coded pixels.
//
// A decode costs
//     cost = max(bytesAllocated, 4 × decodedPixels × max(1, passes / kPassesInADecode))
// bytes: what the decode holds at once (the RGBA result and the codec's own buffers:
// a progressive JPEG's coefficients, a TIFF strip, LibRaw's sensor and picture
// buffers), and at least the four bytes of RGBA each decoded pixel is turned into,
// so that the time a decode takes, which grows with its pixels, is bounded too (a
// thumbnail that reduces rows as they come decodes every pixel all the same).
// passes: how many times the decoder goes over its pixels before it turns them into
// the result; only a JPEG's scans make it more than 1 (each visits every block of
// its components, JpegStreamWork in ImageCodecs.h). A pass costs at most about a
// sixteenth of decoding the blocks' pixels (the inverse transform, the colour
// conversion, the output: 5 ms a pass against 60–80 ms for a flat 16 MP frame), so
// kPassesInADecode = 16 passes hide in the decode: sound files (at most about 6)
// cost their pixels, and 2,646 scans of empty blocks (883 passes in 105 KB over
// 16 MP, 4–7 s to decode) 55 times as many.
// It is admitted when
//     cost ≤ kFreeDecodeBytes + decodeBytesPerCodedByte(format) × codedBytes
// and refused as truncated otherwise ("too little data for its size"): whatever a
// file states, it costs no more than a sound file of as many coded bytes can.
//
//   kFreeDecodeBytes = 192 MiB: what any file may cost, however few its bytes. It
//     lets through the pictures that code into almost nothing: a blank or sparse
//     1-bit A4 page at 600 dpi (4960 × 7016: 133 MiB of RGBA), flat and smooth
//     pictures of 24 MP in any format (92 MiB; 138 MiB as a progressive 4:2:0 JPEG
//     with its coefficients, 183 MiB as lossless WebP with the library's own copy),
//     at most 48 MP decoded, well under a second. A file stating more pays with data.
//   decodeBytesPerCodedByte: per format, the most bytes a decode may cost for each
//     coded byte beyond the free allowance, about twice what the most compressible
//     sound pictures of that format need past it:
//       JPEG 256: a smooth 100 MP panorama at quality 90 (1.9 MB for 382 MiB: 120);
//       PNG, TIFF, WebP, GIF, BMP 64: smooth pictures and noise-free scans stay within the
//         free allowance up to 24 MP; beyond it they carry a byte for every few
//         pixels (a 48 MP smooth PNG needs under 30);
//       camera RAW 384: a smooth 24 MP lossy DNG (1.4 MB of JPEG tiles for LibRaw's
//         436 MiB: 2 bytes a sample, or 8 a pixel without a mosaic, 8 a pixel for
//         its picture and 4 of the result; 176); lossless and uncompressed sensor
//         data carry a byte for every few samples (a 24 MP lossless DNG: 12).
//     A hostile file reaches its cost only by coding nothing: a few kilobytes
//     stating gigapixels, or tiles that are all one flat picture.
//
// codedBytes counts each byte of the file once, however many tiles or strips point
// at it, and only the bytes the codec decodes pixels from (a JPEG's entropy-coded
// data up to its end marker, PNG's IDAT chunks, TIFF's strips, WebP's bitstream
// chunk, a DNG's tiles as LibRaw reads them, a GIF's codes, a BMP's rows or runs).
// decodedPixels counts every pixel the codec decodes, also those it then drops: a
// GIF's codes or a BMP's runs may name far more than the picture holds.
//
// Separately, a full decode (the editor's open of a photo) must fit the memory
// budget: bytesAllocated at most kDecodeMemoryBudget, else tooLarge with the size it
// would need, before anything is allocated.
//
// Pure functions of their arguments: any thread.
namespace quill::imageio {

struct DecodeCost {
    ImageFileFormat format = ImageFileFormat::jpeg;
    std::int64_t decodedPixels = 0;   // pixels the codec decodes at full size, padding included
    std::int64_t bytesAllocated = 0;  // bytes a full decode holds at once, result included
    std::int64_t codedBytes = 0;      // the file's bytes those pixels are decoded from, each once
    double passes = 1;                // times the decoder goes over its pixels, at least 1
};

inline constexpr std::int64_t kFreeDecodeBytes = std::int64_t(192) << 20;
inline constexpr double kPassesInADecode = 16;
// The largest full decode a photo may need: as much as the largest bitmap the pixel
// budget allows (2 GiB).
inline constexpr std::int64_t kDecodeMemoryBudget = std::int64_t(1) << 31;

// The per-format allowance above.
std::int64_t decodeBytesPerCodedByte(ImageFileFormat format);

// The rule above for a decode at any size (thumbnails included).
std::expected<void, ImageIOError> admitDecode(const DecodeCost& cost);
// The memory budget of a full-size decode.
std::expected<void, ImageIOError> admitFullDecode(const DecodeCost& cost);

}  // namespace quill::imageio

#pragma once
#include "Platform/RawValue.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

// The mask file: the inpainting mask packed to one bit per pixel and compressed.
//
//   offset 0   4 bytes  magic "QMMK"
//   offset 4   1 byte   version 1
//   offset 5   4 bytes  width, unsigned 32-bit little-endian
//   offset 9   4 bytes  height, unsigned 32-bit little-endian
//   offset 13  rest     raw DEFLATE stream (RFC 1951: no zlib header, trailer or checksum)
//
// Inflated, the payload is `height` rows of (width + 7) / 8 bytes, row 0 at the top;
// pixel x is bit 7 − (x mod 8) of byte x / 8 and a set bit means painted. Each side
// is 1 to 50000 pixels, and the mask has no more pixels than a bitmap may hold
// (Bitmap::kDefaultPixelBudget): no photo that could be open has a larger one.
//
// Mask files sit beside photos and may be damaged or hostile: decoding never
// allocates more than the header's size calls for, and only as the payload actually
// inflates to it, so a tiny file declaring 50000 × 50000 fails fast and cheaply. The
// packed rows are bounded by the file's size as the image decoders bound theirs: a
// payload too short to inflate to them at DEFLATE's greatest ratio (1032 to 1) is
// refused (sizeMismatch) before anything is inflated. Callers that know the photo's
// size check decodeHeader() before decode(); callers that only need to know whether
// a file holds a mask use check(), which keeps none of it.
namespace quill::InpaintMaskCodec {

inline constexpr int kMaxSide = 50000;
inline constexpr int kHeaderSize = 13;

enum class CodecError { truncated, badMagic, unsupportedVersion, sizeMismatch, compressFailed, decompressFailed };
constexpr auto rawValueTable(CodecError) {
    return std::array{std::pair{CodecError::truncated, "truncated"},
                      std::pair{CodecError::badMagic, "badMagic"},
                      std::pair{CodecError::unsupportedVersion, "unsupportedVersion"},
                      std::pair{CodecError::sizeMismatch, "sizeMismatch"},
                      std::pair{CodecError::compressFailed, "compressFailed"},
                      std::pair{CodecError::decompressFailed, "decompressFailed"}};
}

struct MaskSize {
    int width = 0;
    int height = 0;
    bool operator==(const MaskSize&) const = default;
};

struct DecodedMask {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;  // width × height bytes of 0 or 255, row by row
};

// The file data of a mask of width × height pixels from its bytes (row by row; any
// non-zero byte is painted, bytes beyond width × height are ignored). sizeMismatch
// for a size the decoder would refuse (a side below 1 or above kMaxSide, more
// pixels than the budget) or for fewer than width × height bytes; compressFailed
// when the compressor produces nothing.
std::expected<QByteArray, CodecError> encode(int width, int height, std::span<const std::uint8_t> bytes);

// The size a mask file declares, after the checks of decode() that need no
// inflating: truncated, badMagic, unsupportedVersion, sizeMismatch, in that order.
std::expected<MaskSize, CodecError> decodeHeader(QByteArrayView data);

// The mask held by file data. Errors in this order: truncated (under 13 bytes),
// badMagic, unsupportedVersion, sizeMismatch (a side outside 1…50000, or more
// pixels than the budget), decompressFailed (the payload is empty or not a DEFLATE
// stream), sizeMismatch (it is too short to inflate to the packed rows, or inflates
// to fewer bytes than them). Inflated bytes beyond the
// packed rows, and the unused low bits of each row, are ignored.
std::expected<DecodedMask, CodecError> decode(QByteArrayView data);

// Whether decode() would succeed, and the mask's size, without keeping the mask:
// the payload inflates through a 1 MiB window, so a mask of any size costs no more.
std::expected<MaskSize, CodecError> check(QByteArrayView data);

}  // namespace quill::InpaintMaskCodec

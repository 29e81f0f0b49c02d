#include "Inpainting/InpaintMaskCodec.h"

#include "Platform/Imaging/Bitmap.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

namespace quill::InpaintMaskCodec {
namespace {

static_assert(std::endian::native == std::endian::little, "bit packing reads eight pixels as one little-endian word");

constexpr char kMagic[4] = {'Q', 'M', 'M', 'K'};
constexpr std::uint8_t kVersion = 1;

// Inflating starts with this much room and doubles it only as the stream really
// produces output, so the header alone can never make the reader allocate much.
constexpr std::size_t kInitialInflateRoom = std::size_t(4) << 20;
// What a check that keeps nothing inflates into, over and over.
constexpr std::size_t kCheckWindow = std::size_t(1) << 20;
// zlib counts in 32-bit units; larger buffers are fed to it piece by piece.
constexpr std::size_t kZlibChunk = std::size_t(1) << 30;

std::size_t rowBytesOf(int width) { return (std::size_t(width) + 7) / 8; }

bool sizeInRange(std::int64_t width, std::int64_t height) {
    return width >= 1 && width <= kMaxSide && height >= 1 && height <= kMaxSide &&
           width * height <= Bitmap::kDefaultPixelBudget;
}

std::uint32_t readUInt32LE(const char* p) {
    const auto* u = reinterpret_cast<const std::uint8_t*>(p);
    return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 | std::uint32_t(u[3]) << 24;
}

void writeUInt32LE(char* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = char((value >> (8 * i)) & 0xFF);
}

// One packed byte from eight mask bytes: pixel k becomes bit 7 − k.
inline std::uint8_t packEight(const std::uint8_t* src) {
    std::uint64_t v;
    std::memcpy(&v, src, 8);
    // Fold each byte onto its lowest bit (the shifts never reach into a lower
    // byte's low bit), then gather the eight low bits in pixel order with one
    // multiply whose partial products land on distinct bits.
    v |= v >> 4;
    v |= v >> 2;
    v |= v >> 1;
    v &= 0x0101010101010101ULL;
    return std::uint8_t((v * 0x8040201008040201ULL) >> 56);
}

// Eight mask bytes (0 or 255, pixel order) for every packed byte.
const std::array<std::uint64_t, 256>& unpackTable() {
    static const std::array<std::uint64_t, 256> table = [] {
        std::array<std::uint64_t, 256> t{};
        for (int b = 0; b < 256; ++b) {
            std::uint8_t pixels[8];
            for (int k = 0; k < 8; ++k) pixels[k] = (b >> (7 - k)) & 1 ? 255 : 0;
            std::memcpy(&t[std::size_t(b)], pixels, 8);
        }
        return t;
    }();
    return table;
}

void packMaskBits(int width, int height, const std::uint8_t* bytes, std::uint8_t* packed) {
    const std::size_t rowBytes = rowBytesOf(width);
    const int fullBytes = width / 8;
    const int tail = width % 8;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = bytes + std::size_t(y) * std::size_t(width);
        std::uint8_t* dst = packed + std::size_t(y) * rowBytes;
        for (int i = 0; i < fullBytes; ++i) dst[i] = packEight(src + 8 * i);
        if (tail) {
            std::uint8_t last = 0;
            for (int k = 0; k < tail; ++k)
                if (src[8 * fullBytes + k]) last |= std::uint8_t(0x80 >> k);
            dst[fullBytes] = last;
        }
    }
}

void unpackMaskBits(int width, int height, const std::uint8_t* packed, std::uint8_t* bytes) {
    const auto& table = unpackTable();
    const std::size_t rowBytes = rowBytesOf(width);
    const int fullBytes = width / 8;
    const int tail = width % 8;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = packed + std::size_t(y) * rowBytes;
        std::uint8_t* dst = bytes + std::size_t(y) * std::size_t(width);
        for (int i = 0; i < fullBytes; ++i) std::memcpy(dst + 8 * i, &table[src[i]], 8);
        if (tail) std::memcpy(dst + 8 * fullBytes, &table[src[fullBytes]], std::size_t(tail));
    }
}

// Raw DEFLATE of `input` into `output` in one call; the number of bytes written,
// or 0 when the stream did not fit.
std::size_t compressMaskPayload(const std::uint8_t* input, std::size_t size, std::uint8_t* output, std::size_t room) {
    if (size == 0 || size > std::numeric_limits<uInt>::max() || room > std::numeric_limits<uInt>::max()) return 0;
    z_stream zs{};
    // Masks are long runs of equal bytes: the fastest level compresses them about
    // as well as the default at a fraction of the time.
    if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
    zs.next_in = const_cast<Bytef*>(input);
    zs.avail_in = uInt(size);
    zs.next_out = output;
    zs.avail_out = uInt(room);
    const int rc = deflate(&zs, Z_FINISH);
    const std::size_t written = room - zs.avail_out;
    deflateEnd(&zs);
    return rc == Z_STREAM_END ? written : 0;
}

// Whether a payload of `size` bytes could inflate to `expected` bytes at all:
// DEFLATE codes at most 258 bytes in a match of at least 2 bits (1032 to 1), so a
// shorter payload is refused before anything is inflated or allocated.
bool payloadCanHold(std::size_t size, std::size_t expected) {
    constexpr std::size_t kMaxDeflateRatio = 1032;
    constexpr std::size_t kStreamOverhead = 64;  // block headers and code tables
    return size > 0 && (size + kStreamOverhead) * kMaxDeflateRatio >= expected;
}

// Inflates `payload` until exactly `expected` bytes have come out (anything after
// them is never looked at). With `out` the output is kept there, the buffer growing
// only as output arrives; without, it only passes through a small window and is
// counted.
std::expected<void, CodecError> decompressMaskPayload(QByteArrayView payload, std::size_t expected,
                                                   std::vector<std::uint8_t>* out) {
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) return std::unexpected(CodecError::decompressFailed);
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};

    std::vector<std::uint8_t> window;
    std::vector<std::uint8_t>& buffer = out ? *out : window;
    try {
        buffer.resize(std::min(expected, out ? kInitialInflateRoom : kCheckWindow));
    } catch (const std::bad_alloc&) {
        return std::unexpected(CodecError::decompressFailed);
    }
    auto in = reinterpret_cast<const Bytef*>(payload.data());
    std::size_t inLeft = std::size_t(payload.size());
    std::size_t produced = 0;
    while (produced < expected) {
        // Where the next output goes: after what is kept, or over the window again.
        std::size_t at = out ? produced : produced % buffer.size();
        if (out && produced == buffer.size()) {
            try {
                buffer.resize(std::min(expected, buffer.size() * 2));
            } catch (const std::bad_alloc&) {
                return std::unexpected(CodecError::decompressFailed);
            }
        }
        if (zs.avail_in == 0 && inLeft > 0) {
            const std::size_t chunk = std::min(inLeft, kZlibChunk);
            zs.next_in = const_cast<Bytef*>(in);
            zs.avail_in = uInt(chunk);
            in += chunk;
            inLeft -= chunk;
        }
        const auto room = uInt(std::min({buffer.size() - at, expected - produced, kZlibChunk}));
        zs.next_out = buffer.data() + at;
        zs.avail_out = room;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        produced += room - zs.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_OK) continue;
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && inLeft > 0) continue;
        if (rc == Z_BUF_ERROR) break;  // the payload ended before the stream did
        return std::unexpected(CodecError::decompressFailed);
    }
    if (produced == 0) return std::unexpected(CodecError::decompressFailed);
    if (produced < expected) return std::unexpected(CodecError::sizeMismatch);
    return {};
}

std::size_t packedSizeOf(MaskSize size) { return std::size_t(size.height) * rowBytesOf(size.width); }

}  // namespace

std::expected<QByteArray, CodecError> encode(int width, int height, std::span<const std::uint8_t> bytes) {
    // The decoder refuses sides above the limit, so writing one would lose the mask silently.
    if (!sizeInRange(width, height)) return std::unexpected(CodecError::sizeMismatch);
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    if (bytes.size() < pixels) return std::unexpected(CodecError::sizeMismatch);

    const std::size_t packedSize = std::size_t(height) * rowBytesOf(width);
    const std::size_t room = std::max<std::size_t>(64, packedSize + packedSize / 4 + 32);
    std::vector<std::uint8_t> packed;
    QByteArray file;
    try {
        packed.resize(packedSize);
        file.resize(qsizetype(kHeaderSize + room));
    } catch (const std::bad_alloc&) {
        return std::unexpected(CodecError::compressFailed);
    }
    packMaskBits(width, height, bytes.data(), packed.data());

    const std::size_t written = compressMaskPayload(packed.data(), packed.size(),
                                                    reinterpret_cast<std::uint8_t*>(file.data()) + kHeaderSize, room);
    if (written == 0) return std::unexpected(CodecError::compressFailed);
    std::memcpy(file.data(), kMagic, 4);
    file[4] = char(kVersion);
    writeUInt32LE(file.data() + 5, std::uint32_t(width));
    writeUInt32LE(file.data() + 9, std::uint32_t(height));
    file.truncate(qsizetype(kHeaderSize + written));
    return file;
}

std::expected<MaskSize, CodecError> decodeHeader(QByteArrayView data) {
    if (data.size() < kHeaderSize) return std::unexpected(CodecError::truncated);
    if (std::memcmp(data.data(), kMagic, 4) != 0) return std::unexpected(CodecError::badMagic);
    if (std::uint8_t(data[4]) != kVersion) return std::unexpected(CodecError::unsupportedVersion);
    const std::uint32_t width = readUInt32LE(data.data() + 5);
    const std::uint32_t height = readUInt32LE(data.data() + 9);
    if (!sizeInRange(width, height)) return std::unexpected(CodecError::sizeMismatch);
    return MaskSize{int(width), int(height)};
}

namespace {

// Inflates the payload after a valid header: into `packed` when given, else only
// through a bounded window that keeps none of it (a check).
std::expected<MaskSize, CodecError> inflatePayload(QByteArrayView data, std::vector<std::uint8_t>* packed) {
    const auto size = decodeHeader(data);
    if (!size) return std::unexpected(size.error());
    const QByteArrayView payload = data.sliced(kHeaderSize);
    const std::size_t expected = packedSizeOf(*size);
    if (payload.isEmpty()) return std::unexpected(CodecError::decompressFailed);
    if (!payloadCanHold(std::size_t(payload.size()), expected)) return std::unexpected(CodecError::sizeMismatch);
    if (auto inflated = decompressMaskPayload(payload, expected, packed); !inflated)
        return std::unexpected(inflated.error());
    return *size;
}

}  // namespace

std::expected<MaskSize, CodecError> check(QByteArrayView data) {
    return inflatePayload(data, nullptr);
}

std::expected<DecodedMask, CodecError> decode(QByteArrayView data) {
    std::vector<std::uint8_t> packed;
    const auto size = inflatePayload(data, &packed);
    if (!size) return std::unexpected(size.error());

    DecodedMask mask{size->width, size->height, {}};
    try {
        mask.bytes.resize(std::size_t(size->width) * std::size_t(size->height));
    } catch (const std::bad_alloc&) {
        return std::unexpected(CodecError::sizeMismatch);
    }
    unpackMaskBits(mask.width, mask.height, packed.data(), mask.bytes.data());
    return mask;
}

}  // namespace quill::InpaintMaskCodec

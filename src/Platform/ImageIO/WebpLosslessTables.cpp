/*
 * Works out how much memory libwebp takes for prefix code tables by walking a lossless bitstream
 * up to the codes of its main image. One BitReader is passed through every step, so the order of
 * the reads is the format's order, and a read too many or too few shifts all that follows.
 * PrefixCode turns code lengths into a decoder, readGroup reads five of them, and decodeSubImage
 * uses such a group for the transforms' images and the entropy image. The last function drives
 * these and turns the number of groups into bytes.
 */
#include "Platform/ImageIO/WebpLosslessTables.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <vector>

namespace quill::imageio {
namespace {

// Data that end early get the same kind as bad codes; only the reason in the text differs.
ImageIOError damaged(const char* why) {
    return {ImageIOError::Kind::corrupt, QStringLiteral("The lossless WebP data are damaged: %1").arg(QLatin1String(why))};
}

// Bits from the first byte's lowest on, as the format packs them.
class BitReader {
public:
    // Keeps a pointer, not a copy: the bytes must outlive the reader.
    explicit BitReader(QByteArrayView bytes) : p_(reinterpret_cast<const std::uint8_t*>(bytes.data())), size_(std::uint64_t(bytes.size())) {}
    // Past the end it gives 0, drops the bits gathered so far and stays at the end, so callers can
    // make several reads and check ended() once, before they rely on the values. With a first byte
    // of 6 (binary 110), read(1) gives 0 and then read(2) gives 3.
    std::uint32_t read(int n) {
        std::uint32_t value = 0;
        for (int i = 0; i < n; ++i, ++bit_) {
            if (bit_ >= size_ * 8) {
                ended_ = true;
                return 0;
            }
            value |= std::uint32_t((p_[bit_ >> 3] >> (bit_ & 7)) & 1) << i;
        }
        return value;
    }
    bool ended() const { return ended_; }

private:
    const std::uint8_t* p_;
    std::uint64_t size_;
    std::uint64_t bit_ = 0;
    // Never cleared once set, which is what makes a late check enough.
    bool ended_ = false;
};

constexpr int kLongestCode = 15;

// A canonical prefix code as libwebp builds it: complete, or of one symbol (no bits).
class PrefixCode {
public:
    // Takes one length per symbol, 0 for an unused one. False means the lengths form no usable
    // code: one longer than 15, none at all, too many codes or gaps between them.
    bool build(const std::vector<std::uint8_t>& lengths) {
        count_.fill(0);
        symbols_.clear();
        single_ = -1;
        int used = 0;
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            if (lengths[s] > kLongestCode) return false;
            // Holds the last used symbol seen; it only means something if it stays the only one,
            // hence the reset below.
            if (lengths[s] > 0) ++count_[lengths[s]], ++used, single_ = int(s);
        }
        if (used == 0) return false;
        if (used == 1) return true;
        single_ = -1;
        std::int64_t open = 1;  // codes left at the current length
        for (int len = 1; len <= kLongestCode; ++len) {
            // Each further bit doubles the free codes and each symbol takes one. Lengths {1, 2, 2}
            // give 1, then 0: complete. {1, 1, 1} gives -1: too many. {2, 2} ends above 0: some
            // bit patterns would have no symbol.
            open = open * 2 - count_[len];
            if (open < 0) return false;
        }
        if (open != 0) return false;
        // Symbols by length, then by value.
        std::array<int, kLongestCode + 2> next{};
        // next[len] is where the symbols of that length start in symbols_. Lengths {2, 1, 2} give
        // starts 0 and 1 for lengths 1 and 2, and symbols_ becomes {1, 0, 2}. The loop also writes
        // one past the longest length, hence the array's extra place.
        for (int len = 1; len <= kLongestCode; ++len) next[std::size_t(len + 1)] = next[std::size_t(len)] + count_[std::size_t(len)];
        symbols_.resize(std::size_t(used));
        for (std::size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] > 0) symbols_[std::size_t(next[lengths[s]]++)] = std::uint16_t(s);
        return true;
    }
    // The next symbol: the code's first bit is the first read.
    int decode(BitReader& bits) const {
        // Takes no bits, so a caller's loop has to advance by what it produces, not by what it
        // reads.
        if (single_ >= 0) return single_;
        // first is the lowest code of the current length and index the place of its symbol. With
        // symbols_ {1, 0, 2} from lengths {2, 1, 2}, the bit 0 gives symbol 1; the bits 1, 0 make
        // code 2 with first 2 and index 1, so symbol 0.
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= kLongestCode; ++len) {
            code |= int(bits.read(1));
            const int count = count_[len];
            if (code - first < count) return symbols_[std::size_t(index + code - first)];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        // A code that build() accepted has a symbol for every bit pattern, so only one that was
        // not built gets here. Data that have ended read as zeros and still give a symbol: callers
        // must check ended() as well.
        return -1;
    }

private:
    std::array<int, kLongestCode + 1> count_{};
    std::vector<std::uint16_t> symbols_;
    int single_ = -1;
};

constexpr int kCodeLengthCodes = 19;
// The order in which the lengths of the code length code are stored. At least four come; those
// left out stay 0.
constexpr std::array<int, kCodeLengthCodes> kCodeLengthOrder = {17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

bool readPrefixCode(BitReader& bits, int alphabet, PrefixCode& code) {
    std::vector<std::uint8_t> lengths(std::size_t(alphabet), 0);
    if (bits.read(1)) {  // simple: one or two symbols
        const int symbols = int(bits.read(1)) + 1;
        // The inner read picks the width of the outer one: 1 bit or 8. A symbol outside the
        // alphabet is dropped, and if none is left build() refuses the code. A second symbol equal
        // to the first leaves a code of one symbol.
        const int first = int(bits.read(bits.read(1) == 0 ? 1 : 8));
        if (first < alphabet) lengths[std::size_t(first)] = 1;
        if (symbols == 2) {
            const int second = int(bits.read(8));
            if (second < alphabet) lengths[std::size_t(second)] = 1;
        }
    } else {
        std::vector<std::uint8_t> lengthLengths(kCodeLengthCodes, 0);
        const int count = int(bits.read(4)) + 4;
        for (int i = 0; i < count; ++i) lengthLengths[std::size_t(kCodeLengthOrder[std::size_t(i)])] = std::uint8_t(bits.read(3));
        PrefixCode lengthCode;
        if (!lengthCode.build(lengthLengths)) return false;
        int most = alphabet;
        if (bits.read(1)) {
            // Gives 2 to 16 bits for the limit. It counts the code length symbols to read, not the
            // lengths they fill: a repeat counts once. Where the limit stops the loop, the
            // remaining lengths stay 0.
            const int lengthBits = 2 + 2 * int(bits.read(3));
            most = 2 + int(bits.read(lengthBits));
            if (most > alphabet) return false;
        }
        // A repeat that comes before any length other than 0 repeats 8.
        int symbol = 0, previous = 8;
        while (symbol < alphabet) {
            if (most-- == 0) break;
            const int length = lengthCode.decode(bits);
            if (length < 0 || bits.ended()) return false;
            if (length < 16) {
                lengths[std::size_t(symbol++)] = std::uint8_t(length);
                if (length != 0) previous = length;
            } else {
                // Symbol 16 repeats the last nonzero length 3 to 6 times, 17 writes 3 to 10 zeros
                // and 18 writes 11 to 138.
                static constexpr int kExtraBits[3] = {2, 3, 7}, kOffsets[3] = {3, 3, 11};
                const int repeat = int(bits.read(kExtraBits[length - 16])) + kOffsets[length - 16];
                // Must come before the fill, which would otherwise write past the end of lengths.
                if (symbol + repeat > alphabet) return false;
                std::fill_n(lengths.begin() + symbol, repeat, std::uint8_t(length == 16 ? previous : 0));
                symbol += repeat;
            }
        }
    }
    // The zeros read past the end could still form a valid code, so the end is checked too.
    return !bits.ended() && code.build(lengths);
}

// Green (with length and cache symbols), red, blue, alpha, distance.
struct CodeGroup {
    std::array<PrefixCode, 5> codes;
};

bool readGroup(BitReader& bits, int cacheBits, CodeGroup& group) {
    // The green alphabet grows with the cache: 280 symbols without one, 2328 with 11 bits.
    const int alphabets[5] = {256 + 24 + (cacheBits > 0 ? 1 << cacheBits : 0), 256, 256, 256, 40};
    for (int i = 0; i < 5; ++i)
        if (!readPrefixCode(bits, alphabets[i], group.codes[std::size_t(i)])) return false;
    return true;
}

// Rounds up, so a partly filled last block counts: 100 pixels in blocks of 8 (bits 3) give 13.
std::int64_t subSampled(std::int64_t size, int bits) { return (size + (std::int64_t(1) << bits) - 1) >> bits; }

// A length or distance from its prefix symbol and extra bits.
std::int64_t copyValue(int symbol, BitReader& bits) {
    // Symbols 0 to 3 stand for 1 to 4. From there on each pair of symbols has one more extra bit:
    // symbol 7 has 2, an offset of 12, and so covers 13 to 16.
    if (symbol < 4) return symbol + 1;
    const int extra = (symbol - 2) >> 1;
    const std::int64_t offset = std::int64_t(2 + (symbol & 1)) << extra;
    return offset + bits.read(extra) + 1;
}

// The 120 nearest neighbours, as (dx, dy): distance codes 1 to 120.
constexpr std::array<std::array<int, 2>, 120> kNeighbours = {{
    {0, 1},  {1, 0},  {1, 1},  {-1, 1}, {0, 2},  {2, 0},  {1, 2},  {-1, 2}, {2, 1},  {-2, 1}, {2, 2},  {-2, 2}, {0, 3},
    {3, 0},  {1, 3},  {-1, 3}, {3, 1},  {-3, 1}, {2, 3},  {-2, 3}, {3, 2},  {-3, 2}, {0, 4},  {4, 0},  {1, 4},  {-1, 4},
    {4, 1},  {-4, 1}, {3, 3},  {-3, 3}, {2, 4},  {-2, 4}, {4, 2},  {-4, 2}, {0, 5},  {3, 4},  {-3, 4}, {4, 3},  {-4, 3},
    {5, 0},  {1, 5},  {-1, 5}, {5, 1},  {-5, 1}, {2, 5},  {-2, 5}, {5, 2},  {-5, 2}, {4, 4},  {-4, 4}, {3, 5},  {-3, 5},
    {5, 3},  {-5, 3}, {0, 6},  {6, 0},  {1, 6},  {-1, 6}, {6, 1},  {-6, 1}, {2, 6},  {-2, 6}, {6, 2},  {-6, 2}, {4, 5},
    {-4, 5}, {5, 4},  {-5, 4}, {3, 6},  {-3, 6}, {6, 3},  {-6, 3}, {0, 7},  {7, 0},  {1, 7},  {-1, 7}, {5, 5},  {-5, 5},
    {7, 1},  {-7, 1}, {4, 6},  {-4, 6}, {6, 4},  {-6, 4}, {2, 7},  {-2, 7}, {7, 2},  {-7, 2}, {3, 7},  {-3, 7}, {7, 3},
    {-7, 3}, {5, 6},  {-5, 6}, {6, 5},  {-6, 5}, {8, 0},  {4, 7},  {-4, 7}, {7, 4},  {-7, 4}, {8, 1},  {8, 2},  {6, 6},
    {-6, 6}, {8, 3},  {5, 7},  {-5, 7}, {7, 5},  {-7, 5}, {8, 4},  {6, 7},  {-6, 7}, {7, 6},  {-7, 6}, {8, 5},  {7, 7},
    {-7, 7}, {8, 6},  {8, 7},
}};

// Expects a code of at least 1, as copyValue gives. At width 100, code 1 is the pixel above (100
// back), code 4 is 99 back and code 121 is 1 back. In very narrow images a neighbour can come out
// at 0 or less, for example code 4 at width 1, so the result is held at 1.
std::int64_t planeDistance(std::int64_t width, std::int64_t code) {
    if (code > 120) return code - 120;
    const auto [dx, dy] = kNeighbours[std::size_t(code - 1)];
    return std::max<std::int64_t>(1, dx + std::int64_t(dy) * width);
}

// A sub-image's pixels (ARGB), decoded with one group of codes.
std::expected<std::vector<std::uint32_t>, ImageIOError> decodeSubImage(BitReader& bits, std::int64_t width, std::int64_t height) {
    int cacheBits = 0;
    if (bits.read(1)) {
        cacheBits = int(bits.read(4));
        if (cacheBits < 1 || cacheBits > 11) return std::unexpected(damaged("a colour cache of no size it can have"));
    }
    CodeGroup group;
    if (!readGroup(bits, cacheBits, group)) return std::unexpected(damaged("a prefix code that is not one"));
    const std::int64_t total = width * height;
    // Allocated only once the codes are accepted, so damaged codes cost no pixel memory.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(total));
    std::vector<std::uint32_t> cache(cacheBits > 0 ? std::size_t(1) << cacheBits : 0);
    std::int64_t at = 0, cached = 0;
    // Brings the cache up to the pixels written so far. The top cacheBits bits of the product pick
    // the slot, and a later pixel replaces an earlier one there. Without a cache the loop must not
    // run: there is no slot, and the shift would be by 32.
    const auto insertCached = [&] {
        for (; cacheBits > 0 && cached < at; ++cached)
            cache[(pixels[std::size_t(cached)] * 0x1e35a7bdu) >> (32 - cacheBits)] = pixels[std::size_t(cached)];
    };
    // Ends even if the codes take no bits, since each round adds at least one pixel or returns.
    while (at < total) {
        const int green = group.codes[0].decode(bits);
        if (green < 0 || bits.ended()) return std::unexpected(damaged("the data end early"));
        if (green < 256) {
            // The declarators run from left to right, which keeps the reads in stored order: red,
            // blue, alpha.
            const std::uint32_t red = std::uint32_t(group.codes[1].decode(bits)), blue = std::uint32_t(group.codes[2].decode(bits)),
                                alpha = std::uint32_t(group.codes[3].decode(bits));
            pixels[std::size_t(at++)] = alpha << 24 | red << 16 | std::uint32_t(green) << 8 | blue;
        } else if (green < 256 + 24) {
            const std::int64_t length = copyValue(green - 256, bits);
            const int symbol = group.codes[4].decode(bits);
            if (symbol < 0) return std::unexpected(damaged("the data end early"));
            // The length's extra bits, the distance symbol and its extra bits follow one another,
            // so these three reads can't be merged or swapped.
            const std::int64_t distance = planeDistance(width, copyValue(symbol, bits));
            // Keeps both the source and the target of the copy inside pixels.
            if (at < distance || total - at < length) return std::unexpected(damaged("a copy from outside the picture"));
            // Goes pixel by pixel because the ranges may overlap: distance 1 and length 5 repeat
            // the last pixel five times.
            for (std::int64_t i = 0; i < length; ++i, ++at) pixels[std::size_t(at)] = pixels[std::size_t(at - distance)];
        } else {  // every pixel before it is in the cache already
            // The index fits because readGroup sized the green alphabet by the same cacheBits. A
            // slot not yet filled gives 0.
            pixels[std::size_t(at)] = cache[std::size_t(green - 256 - 24)];
            ++at;
        }
        if (bits.ended()) return std::unexpected(damaged("the data end early"));
        insertCached();
    }
    return pixels;
}

// libwebp's table entries a group's five codes take, by colour cache bits.
constexpr std::int64_t kFixedTableEntries = 630 * 3 + 410;
// Index 0 is for no cache. The checks on cacheBits allow 1 to 11 otherwise, which keeps the index
// inside.
constexpr std::array<std::int64_t, 12> kTableEntries = {654, 656, 658, 662, 670, 686, 718, 782, 910, 1166, 1678, 2702};
constexpr std::int64_t kTableEntryBytes = 4;
// One group without a colour cache thus comes to (2300 + 654) × 4 + 64 = 11880 bytes.
constexpr std::int64_t kGroupBytes = 64;  // the group itself and its index

}  // namespace

std::expected<std::int64_t, ImageIOError> webpLosslessTableBytes(QByteArrayView bitstream, std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1) return std::unexpected(damaged("a picture of no size"));
    BitReader bits(bitstream);
    // The width of the image as coded. Colour indexing shrinks it, and whatever is read after that
    // is sized by the smaller width.
    std::int64_t x = width;
    // One bit per transform type. As each may come once, the loop runs at most four times.
    unsigned seen = 0;
    while (bits.read(1)) {
        const unsigned type = bits.read(2);
        if (seen & (1u << type)) return std::unexpected(damaged("a transform twice"));
        seen |= 1u << type;
        // Type 2 has nothing more to read, so it has no branch.
        if (type == 0 || type == 1) {  // predictor, cross colour: an image of each block's choice
            const int blockBits = int(bits.read(3)) + 2;
            // The pixels are dropped: decoding is the only way to find where the next field
            // starts.
            if (auto sub = decodeSubImage(bits, subSampled(x, blockBits), subSampled(height, blockBits)); !sub)
                return std::unexpected(sub.error());
        } else if (type == 3) {  // colour indexing: a palette, then pixels packed into fewer
            const int colours = int(bits.read(8)) + 1;
            if (auto palette = decodeSubImage(bits, colours, 1); !palette) return std::unexpected(palette.error());
            // Up to 16 colours pack 2 pixels into one, up to 4 pack 4 and up to 2 pack 8. A width
            // of 101 becomes 51 with 16 colours and 13 with 2.
            x = subSampled(x, colours > 16 ? 0 : colours > 4 ? 1 : colours > 2 ? 2 : 3);
        }
        if (bits.ended()) return std::unexpected(damaged("the data end early"));
    }
    int cacheBits = 0;
    if (bits.read(1)) {
        cacheBits = int(bits.read(4));
        if (cacheBits < 1 || cacheBits > 11) return std::unexpected(damaged("a colour cache of no size it can have"));
    }
    // Without an entropy image the whole picture uses one group.
    std::int64_t groups = 1, named = 1;
    bool mapped = false;  // libwebp keeps the named groups only, with an index of every one
    if (bits.read(1)) {  // an entropy image: each block's group in its red and green
        const int blockBits = int(bits.read(3)) + 2;
        auto image = decodeSubImage(bits, subSampled(x, blockBits), subSampled(height, blockBits));
        if (!image) return std::unexpected(image.error());
        std::unordered_set<std::uint32_t> used;
        std::uint32_t largest = 0;
        for (const std::uint32_t pixel : *image) {
            // Red is the high byte and green the low one: pixel 0xff010203 names group 0x0102, or
            // 258.
            const std::uint32_t group = (pixel >> 8) & 0xffff;
            largest = std::max(largest, group);
            used.insert(group);
        }
        named = std::int64_t(largest) + 1;
        // If the blocks name just 0, 7 and 1500, named is 1501 and mapped is true: 3 groups are
        // counted, plus 1501 × 4 bytes of index. If they name just 0 and 7 in a picture of 8
        // pixels or more, all 8 groups up to the largest count.
        mapped = named > 1000 || named > x * height;
        groups = mapped ? std::int64_t(used.size()) : named;
    }
    // Also catches an end inside the flags above, which read as 0 there and so skip their
    // branches.
    if (bits.ended()) return std::unexpected(damaged("the data end early"));
    // The groups' codes follow; libwebp reads them all (up to the largest named) and
    // refuses any that is not a prefix code, which costs no more than their bytes.
    return groups * ((kFixedTableEntries + kTableEntries[std::size_t(cacheBits)]) * kTableEntryBytes + kGroupBytes) +
           (mapped ? named * 4 : 0);
}

}  // namespace quill::imageio

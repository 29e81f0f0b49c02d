/*
 * Walks the units of an AV1 item, counting its pictures, keeping the largest frame size its
 * sequence headers allow and listing the units that belong to the pictures. av1Pictures reads the
 * configuration first, because a frame header can only be interpreted with what the sequence
 * header said, and then the item's extents in order. The sequence state and the wait for tile
 * groups carry over from one extent to the next.
 */
#include "Platform/ImageIO/Av1Pictures.h"

namespace quill::imageio {
namespace {

enum ObuType { kSequenceHeader = 1, kFrameHeader = 3, kTileGroup = 4, kFrame = 6 };

// Bits of a unit's payload, most significant first (AV1 has no emulation prevention).
class Bits {
public:
    explicit Bits(QByteArrayView bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }
    // Reading past the end gives 0 and clears ok_ for good, so a caller can read a run of fields
    // and check once at the end. From the byte 0xB0, bits(3) gives 5 and a following bits(1) gives
    // 1.
    std::uint64_t bits(int n) {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (position_ >= std::uint64_t(bytes_.size()) * 8) {
                ok_ = false;
                return 0;
            }
            v = (v << 1) | ((std::uint8_t(bytes_[qsizetype(position_ / 8)]) >> (7 - position_ % 8)) & 1);
            ++position_;
        }
        return v;
    }
    // uvlc() of AV1 4.10.3.
    void skipUvlc() {
        // The count of leading zeros is also the number of bits after the first 1: for 00101, two
        // zeros, the 1, then two more bits are passed.
        int zeros = 0;
        while (ok_ && bits(1) == 0)
            if (++zeros >= 32) return;
        bits(zeros);
    }

private:
    QByteArrayView bytes_;
    std::uint64_t position_ = 0;
    bool ok_ = true;
};

struct Sequence {
    bool reducedStillPicture = false;
};

// The largest frame a sequence header allows (AV1 5.5.1), and whether its frame
// headers leave out show_existing_frame.
void readSequenceHeader(QByteArrayView payload, CodedPictures& out, Sequence& sequence) {
    // Most fields are read only to reach the frame size, so each conditional one must be passed
    // exactly or the width and height come from the wrong bits.
    Bits b(payload);
    b.bits(3);  // seq_profile
    b.bits(1);  // still_picture
    const bool reduced = b.bits(1) != 0;
    if (reduced) {
        b.bits(5);  // seq_level_idx[0]
    } else {
        bool decoderModel = false;
        int bufferDelayLength = 0;
        if (b.bits(1)) {  // timing_info_present_flag
            b.bits(32);
            b.bits(32);
            if (b.bits(1)) b.skipUvlc();  // equal_picture_interval: num_ticks_per_picture_minus_1
            decoderModel = b.bits(1) != 0;
            if (decoderModel) {
                // This is the width of the two delay fields in each operating point below: a
                // stored 9 means 10 bits each.
                bufferDelayLength = int(b.bits(5)) + 1;
                b.bits(32);
                b.bits(5);
                b.bits(5);
            }
        }
        const bool initialDisplayDelay = b.bits(1) != 0;
        const int operatingPoints = int(b.bits(5)) + 1;
        for (int i = 0; i < operatingPoints && b.ok(); ++i) {
            b.bits(12);  // operating_point_idc
            if (b.bits(5) > 7) b.bits(1);  // seq_level_idx, seq_tier
            if (decoderModel && b.bits(1)) {
                b.bits(bufferDelayLength);
                b.bits(bufferDelayLength);
                b.bits(1);
            }
            if (initialDisplayDelay && b.bits(1)) b.bits(4);
        }
    }
    // Lengths and sizes are stored less one: a length field of 11 means 12 bits, and a width field
    // of 4031 then means 4032.
    const int widthBits = int(b.bits(4)) + 1, heightBits = int(b.bits(4)) + 1;
    const std::uint64_t width = b.bits(widthBits) + 1, height = b.bits(heightBits) + 1;
    // A header cut short changes neither the size nor the sequence state.
    if (!b.ok()) return;
    sequence.reducedStillPicture = reduced;
    // Width and height are replaced together, by area, so the pair comes from a single header.
    if (width * height > out.width * out.height) out.width = width, out.height = height;
}

// leb128() of AV1 4.10.5, or false when it runs past `bytes`.
bool readLeb128(QByteArrayView bytes, qsizetype& at, std::uint64_t& value) {
    // Seven bits a byte, lowest first: 0xAC 0x02 gives 44 + (2 << 7) = 300. `at` ends after the
    // last byte read.
    value = 0;
    for (int i = 0; i < 8; ++i) {
        if (at >= bytes.size()) return false;
        const auto byte = std::uint8_t(bytes[at++]);
        value |= std::uint64_t(byte & 0x7f) << (7 * i);
        if (!(byte & 0x80)) return true;
    }
    return true;
}

// The units of one extent of the data (AV1 5.3), added to `out`.
void readUnits(QByteArrayView extent, CodedPictures& out, Sequence& sequence, bool& headerAwaitsTiles) {
    for (qsizetype at = 0; at < extent.size();) {
        const qsizetype start = at;
        const std::optional<Av1Unit> unit = readAv1Unit(extent, at);
        // Without a readable unit there is no telling where the next begins, so the rest of the
        // extent is dropped and the units already listed stay.
        if (!unit) return;
        const int type = unit->type;
        const QByteArrayView payload = unit->payload;
        if (type == kSequenceHeader) {
            readSequenceHeader(payload, out, sequence);
        } else if (type == kFrameHeader || type == kFrame) {
            // A frame header repeated before its tile groups is a copy of the same frame.
            const bool showsEarlier = !sequence.reducedStillPicture && !payload.isEmpty() && (std::uint8_t(payload[0]) & 0x80);
            // The top bit is show_existing_frame, which shows a frame decoded before and so adds
            // no picture; a reduced still picture header has no such bit. A header, its copy and a
            // tile group count as one picture: the first sets headerAwaitsTiles, the copy is
            // passed over and the tile group clears it.
            if (!showsEarlier && !(type == kFrameHeader && headerAwaitsTiles)) ++out.pictures;
            headerAwaitsTiles = type == kFrameHeader && !showsEarlier;
        } else if (type == kTileGroup) {
            headerAwaitsTiles = false;
        } else {
            continue;
        }
        out.coded.push_back(extent.sliced(start, at - start));
    }
}

}  // namespace

// On success `at` stands after the unit, ready for the next call; on failure it may have moved, so
// it must not be used to go on.
std::optional<Av1Unit> readAv1Unit(QByteArrayView bytes, qsizetype& at) {
    if (at < 0 || at >= bytes.size()) return std::nullopt;
    const qsizetype start = at;
    const auto first = std::uint8_t(bytes[at++]);
    if (first & 4) ++at;  // obu_extension_header
    if (at > bytes.size()) return std::nullopt;
    const QByteArrayView header = bytes.sliced(start, at - start);
    // Without a size field the payload is the rest of the bytes.
    std::uint64_t size = std::uint64_t(bytes.size() - at);
    if ((first & 2) && !readLeb128(bytes, at, size)) return std::nullopt;
    // Compared before the cast to the signed type, so a huge size is refused rather than turned
    // negative.
    if (size > std::uint64_t(bytes.size() - at)) return std::nullopt;
    const QByteArrayView payload = bytes.sliced(at, qsizetype(size));
    at += qsizetype(size);
    // The type is in the four bits above the lowest three: 0x32 gives 6, a frame.
    return Av1Unit{(first >> 3) & 15, header, payload};
}

CodedPictures av1Pictures(QByteArrayView av1C, const std::vector<QByteArrayView>& data) {
    CodedPictures out;
    Sequence sequence;
    bool headerAwaitsTiles = false;
    // The configuration's units (a sequence header) follow its 4 bytes.
    if (av1C.size() > 4) readUnits(av1C.sliced(4), out, sequence, headerAwaitsTiles);
    // The configuration serves only for its sequence state and frame size; its units are not part
    // of the item's data, so the count and list start afresh.
    out.pictures = 0;
    out.coded.clear();
    headerAwaitsTiles = false;
    for (const QByteArrayView extent : data) readUnits(extent, out, sequence, headerAwaitsTiles);
    return out;
}

}  // namespace quill::imageio

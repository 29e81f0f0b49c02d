#include "Platform/ImageIO/HevcPictures.h"

#include <algorithm>

namespace quill::imageio {
namespace {

constexpr int kSpsType = 33;
constexpr int kPpsType = 34;  // slice segments (0 to 31) and parameter sets (32 to 34)

// Bits of a NAL unit's payload, emulation prevention bytes (00 00 03) taken out.
class Bits {
public:
    explicit Bits(QByteArrayView nal) {
        for (qsizetype i = 0; i < nal.size() && bytes_.size() < 256; ++i) {
            const auto b = std::uint8_t(nal[i]);
            if (zeros_ >= 2 && b == 3) {
                zeros_ = 0;
                continue;
            }
            zeros_ = b == 0 ? zeros_ + 1 : 0;
            bytes_.push_back(b);
        }
    }
    bool ok() const { return ok_; }
    std::uint64_t bits(int n) {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (position_ >= bytes_.size() * 8) {
                ok_ = false;
                return 0;
            }
            v = (v << 1) | ((bytes_[position_ / 8] >> (7 - position_ % 8)) & 1);
            ++position_;
        }
        return v;
    }
    void skip(int n) { bits(n); }
    // Exp-Golomb ue(v), at most 32 leading zeros.
    std::uint64_t ue() {
        int zeros = 0;
        while (ok_ && bits(1) == 0)
            if (++zeros > 32) ok_ = false;
        return ok_ ? (std::uint64_t(1) << zeros) - 1 + bits(zeros) : 0;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 16;  // after the two-byte NAL unit header
    int zeros_ = 0;
    bool ok_ = true;
};

// The luma size a sequence parameter set declares (ITU-T H.265 7.3.2.2), or 0 × 0.
void readSps(QByteArrayView nal, CodedPictures& out) {
    Bits b(nal);
    b.skip(4);  // sps_video_parameter_set_id
    const int subLayers = int(b.bits(3));
    b.skip(1);
    b.skip(88 + 8);  // general profile, tier and level
    std::vector<bool> profile(static_cast<std::size_t>(subLayers)), level(static_cast<std::size_t>(subLayers));
    for (int i = 0; i < subLayers; ++i) {
        profile[std::size_t(i)] = b.bits(1) != 0;
        level[std::size_t(i)] = b.bits(1) != 0;
    }
    if (subLayers > 0) b.skip(2 * (8 - subLayers));
    for (int i = 0; i < subLayers; ++i) {
        if (profile[std::size_t(i)]) b.skip(88);
        if (level[std::size_t(i)]) b.skip(8);
    }
    b.ue();  // sps_seq_parameter_set_id
    if (b.ue() == 3) b.skip(1);  // chroma_format_idc; separate_colour_plane_flag
    const std::uint64_t width = b.ue(), height = b.ue();
    if (!b.ok()) return;
    if (width * height > out.width * out.height) out.width = width, out.height = height;
}

int nalType(QByteArrayView nal) { return nal.size() >= 2 ? (std::uint8_t(nal[0]) >> 1) & 0x3f : -1; }

// The NAL units of `data` behind lengths of `lengthSize` bytes, added to `out`.
void readUnits(const std::vector<QByteArrayView>& data, int lengthSize, CodedPictures& out) {
    for (const QByteArrayView piece : data) {
        for (qsizetype p = 0; p + lengthSize <= piece.size();) {
            std::uint64_t length = 0;
            for (int i = 0; i < lengthSize; ++i) length = (length << 8) | std::uint8_t(piece[p + i]);
            p += lengthSize;
            // The decoder is handed an empty unit and goes on with the next.
            if (length == 0) continue;
            if (length > std::uint64_t(piece.size() - p)) break;
            const QByteArrayView nal = piece.sliced(p, qsizetype(length));
            const int type = nalType(nal);
            if (type == kSpsType) readSps(nal, out);
            else if (type >= 0 && type < 32 && nal.size() > 2 && (std::uint8_t(nal[2]) & 0x80)) ++out.pictures;
            if (type >= 0 && type <= kPpsType) out.coded.push_back(nal);
            p += qsizetype(length);
        }
    }
}

}  // namespace

std::vector<QByteArrayView> hevcConfigurationUnits(QByteArrayView hvcC) {
    std::vector<QByteArrayView> units;
    if (hvcC.size() < 23) return units;
    // The parameter set arrays after the 23 bytes of configuration.
    qsizetype at = 23;
    const int arrays = std::uint8_t(hvcC[22]);
    for (int a = 0; a < arrays && at + 3 <= hvcC.size(); ++a) {
        const int count = (std::uint8_t(hvcC[at + 1]) << 8) | std::uint8_t(hvcC[at + 2]);
        at += 3;
        for (int n = 0; n < count && at + 2 <= hvcC.size(); ++n) {
            const qsizetype length = (std::uint8_t(hvcC[at]) << 8) | std::uint8_t(hvcC[at + 1]);
            at += 2;
            if (at + length > hvcC.size()) return units;
            units.push_back(hvcC.sliced(at, length));
            at += length;
        }
    }
    return units;
}

CodedPictures hevcPictures(QByteArrayView hvcC, const std::vector<QByteArrayView>& data) {
    CodedPictures out;
    if (hvcC.size() < 23) return out;
    const int lengthSize = (std::uint8_t(hvcC[21]) & 3) + 1;
    for (const QByteArrayView nal : hevcConfigurationUnits(hvcC))
        if (nalType(nal) == kSpsType) readSps(nal, out);
    // The item's own NAL units: parameter sets, and the slice segments that start
    // pictures. libheif 1.15 hands the decoder units behind 4-byte lengths whatever
    // the configuration states, so the data are read both ways and the larger count
    // is kept: a configuration that states other lengths hides nothing.
    CodedPictures stated = out;
    readUnits(data, lengthSize, stated);
    if (lengthSize == 4) return stated;
    CodedPictures fixed = out;
    readUnits(data, 4, fixed);
    const auto cost = [](const CodedPictures& c) { return double(c.width) * double(c.height) * double(c.pictures); };
    return cost(fixed) > cost(stated) ? fixed : stated;
}

}  // namespace quill::imageio

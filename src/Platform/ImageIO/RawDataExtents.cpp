#include "Platform/ImageIO/RawDataExtents.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace quill::imageio {
namespace {

constexpr int kMaxTiffIfds = 64;
constexpr int kMaxSubIfdDepth = 4;
constexpr std::uint64_t kMaxTiffArray = std::uint64_t(1) << 20;

constexpr std::uint16_t kImageWidth = 0x0100, kImageLength = 0x0101,
                        kStripOffsets = 0x0111, kStripByteCounts = 0x0117, kTileOffsets = 0x0144,
                        kTileByteCounts = 0x0145, kSubIFDs = 0x014A;

// A bounded reader of a TIFF file in its byte order.
class TiffBytes {
public:
    explicit TiffBytes(QByteArrayView file)
        : p_(reinterpret_cast<const std::uint8_t*>(file.data())), size_(std::uint64_t(file.size())) {}

    bool readHeader() {
        if (size_ < 8) return false;
        if (p_[0] == 'I' && p_[1] == 'I') little_ = true;
        else if (p_[0] == 'M' && p_[1] == 'M') little_ = false;
        else return false;
        return get(2, 2) == 42;
    }
    std::uint64_t firstIfd() const { return get(4, 4); }
    std::uint64_t size() const { return size_; }

    // Unsigned little- or big-endian value of 1, 2 or 4 bytes at `at`; 0 outside the file.
    std::uint64_t get(std::uint64_t at, int bytes) const {
        if (at > size_ || std::uint64_t(bytes) > size_ - at) return 0;
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            const int k = little_ ? bytes - 1 - i : i;
            v = (v << 8) | p_[at + std::uint64_t(k)];
        }
        return v;
    }

private:
    const std::uint8_t* p_;
    std::uint64_t size_;
    bool little_ = true;
};

struct IfdEntry {
    std::uint16_t type = 0;
    std::uint64_t count = 0;
    std::uint64_t valueAt = 0;  // where the values are (in the entry when they fit)
};

int tiffTypeSize(std::uint16_t type) {
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                  // SHORT, SSHORT
    case 4: case 9: case 13: return 4;         // LONG, SLONG, IFD
    default: return 0;
    }
}

// The values of an integer entry (BYTE, SHORT, LONG, IFD); none when it holds
// another type, too many values or values past the file's end.
std::optional<std::vector<std::uint64_t>> entryValues(const TiffBytes& tiff, const IfdEntry& e) {
    const int size = tiffTypeSize(e.type);
    if (size == 0 || e.type == 2 || e.count > kMaxTiffArray) return std::nullopt;
    if (e.valueAt > tiff.size() || e.count * std::uint64_t(size) > tiff.size() - e.valueAt) return std::nullopt;
    std::vector<std::uint64_t> out;
    out.reserve(std::size_t(e.count));
    for (std::uint64_t i = 0; i < e.count; ++i) out.push_back(tiff.get(e.valueAt + i * std::uint64_t(size), size));
    return out;
}

struct IfdTags {
    std::optional<IfdEntry> width, height, stripOffsets, stripCounts, tileOffsets, tileCounts;
    std::vector<std::uint64_t> subIfds;
    std::uint64_t next = 0;
};

IfdTags readIfdTags(const TiffBytes& tiff, std::uint64_t at) {
    IfdTags ifd;
    const std::uint64_t count = tiff.get(at, 2);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t entryAt = at + 2 + 12 * i;
        if (entryAt + 12 > tiff.size()) return ifd;
        IfdEntry e;
        const auto tag = std::uint16_t(tiff.get(entryAt, 2));
        e.type = std::uint16_t(tiff.get(entryAt + 2, 2));
        e.count = tiff.get(entryAt + 4, 4);
        const std::uint64_t bytes = e.count * std::uint64_t(std::max(1, tiffTypeSize(e.type)));
        e.valueAt = bytes <= 4 ? entryAt + 8 : tiff.get(entryAt + 8, 4);
        switch (tag) {
        case kImageWidth: ifd.width = e; break;
        case kImageLength: ifd.height = e; break;
        case kStripOffsets: ifd.stripOffsets = e; break;
        case kStripByteCounts: ifd.stripCounts = e; break;
        case kTileOffsets: ifd.tileOffsets = e; break;
        case kTileByteCounts: ifd.tileCounts = e; break;
        case kSubIFDs:
            if (e.count <= std::uint64_t(kMaxTiffIfds))
                if (const auto v = entryValues(tiff, e)) ifd.subIfds = *v;
            break;
        default: break;
        }
    }
    ifd.next = tiff.get(at + 2 + 12 * count, 4);
    return ifd;
}

std::uint64_t firstTagValue(const TiffBytes& tiff, const std::optional<IfdEntry>& e) {
    if (!e || e->count < 1) return 0;
    const int size = tiffTypeSize(e->type);
    return size == 2 || size == 4 ? tiff.get(e->valueAt, size) : 0;
}

// Every IFD of the file: the IFD0 chain and, depth first, their SubIFDs.
std::vector<IfdTags> allIfdTags(const TiffBytes& tiff) {
    std::vector<IfdTags> found;
    std::set<std::uint64_t> seen;
    std::vector<std::pair<std::uint64_t, int>> pending{{tiff.firstIfd(), 0}};
    while (!pending.empty() && int(found.size()) < kMaxTiffIfds) {
        const auto [at, depth] = pending.back();
        pending.pop_back();
        if (at < 8 || at >= tiff.size() || !seen.insert(at).second) continue;
        IfdTags ifd = readIfdTags(tiff, at);
        if (ifd.next) pending.push_back({ifd.next, depth});
        if (depth < kMaxSubIfdDepth)
            for (const std::uint64_t sub : ifd.subIfds) pending.push_back({sub, depth + 1});
        found.push_back(std::move(ifd));
    }
    return found;
}

ImageIOError truncatedSensorData(const char* what) {
    return {ImageIOError::Kind::truncated, QStringLiteral("The camera RAW file's sensor data %1").arg(QLatin1String(what))};
}

std::expected<void, ImageIOError> checkIfdExtents(const TiffBytes& tiff, const IfdEntry& offsetsEntry, const IfdEntry& countsEntry,
                                               std::int64_t samples, std::int64_t mostSamplesPerByte) {
    const auto offsets = entryValues(tiff, offsetsEntry), counts = entryValues(tiff, countsEntry);
    if (!offsets || !counts || offsets->size() != counts->size())
        return std::unexpected(ImageIOError{ImageIOError::Kind::corrupt,
                                            QStringLiteral("The camera RAW file's sensor data has no readable offsets")});
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < offsets->size(); ++i) {
        const std::uint64_t at = (*offsets)[i], length = (*counts)[i];
        if (at > tiff.size() || length > tiff.size() - at) return std::unexpected(truncatedSensorData("lies past the file's end"));
        if (length == 0) continue;
        extents.emplace_back(at, at + length);
        total += length;
    }
    std::sort(extents.begin(), extents.end());
    for (std::size_t i = 1; i < extents.size(); ++i)
        if (extents[i].first < extents[i - 1].second)
            return std::unexpected(ImageIOError{
                ImageIOError::Kind::corrupt,
                QStringLiteral("The camera RAW file's sensor data repeats: its tiles or strips share their bytes")});
    if (std::int64_t(total) < (samples + mostSamplesPerByte - 1) / mostSamplesPerByte)
        return std::unexpected(truncatedSensorData("is too short for its stated size"));
    return {};
}

}  // namespace

std::expected<void, ImageIOError> checkSensorDataExtents(QByteArrayView file, std::int64_t width, std::int64_t height,
                                                         std::int64_t samples, std::int64_t mostSamplesPerByte) {
    TiffBytes tiff(file);
    if (!tiff.readHeader() || width < 1 || height < 1 || mostSamplesPerByte < 1) return {};
    for (const IfdTags& ifd : allIfdTags(tiff)) {
        if (firstTagValue(tiff, ifd.width) != std::uint64_t(width) || firstTagValue(tiff, ifd.height) != std::uint64_t(height))
            continue;
        const bool tiled = ifd.tileOffsets && ifd.tileCounts;
        const auto& offsets = tiled ? ifd.tileOffsets : ifd.stripOffsets;
        const auto& counts = tiled ? ifd.tileCounts : ifd.stripCounts;
        if (!offsets || !counts) continue;
        if (auto ok = checkIfdExtents(tiff, *offsets, *counts, samples, mostSamplesPerByte); !ok)
            return std::unexpected(ok.error());
    }
    return {};
}

}  // namespace quill::imageio

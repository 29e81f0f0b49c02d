#include "Platform/ImageIO/RawDataExtents.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

namespace quill::imageio {
namespace {

constexpr int kMaxTiffIfds = 64;
constexpr int kMaxSubIfdDepth = 4;
constexpr std::uint64_t kMaxTiffArray = std::uint64_t(1) << 20;

constexpr std::uint16_t kImageWidth = 0x0100, kImageLength = 0x0101, kStripOffsets = 0x0111, kRowsPerStrip = 0x0116, kStripByteCounts = 0x0117,
                        kTileOffsets = 0x0144, kTileByteCounts = 0x0145, kSubIFDs = 0x014A;

using Kind = ImageIOError::Kind;
using Coding = SensorDataLayout::Coding;

ImageIOError sensorDataError(Kind kind, const char* what) {
    return {kind, QStringLiteral("The camera RAW file's sensor data %1").arg(QLatin1String(what))};
}

// A bounded reader of a TIFF file in its byte order.
class TiffBytes {
public:
    // In the byte order of the file's header.
    explicit TiffBytes(QByteArrayView file)
        : p_(reinterpret_cast<const std::uint8_t*>(file.data())), size_(std::uint64_t(file.size())),
          big_(size_ >= 2 && p_[0] == 'M' && p_[1] == 'M') {}

    std::uint64_t size() const { return size_; }
    const std::uint8_t* at(std::uint64_t offset) const { return p_ + offset; }
    bool holds(std::uint64_t at, std::uint64_t bytes) const { return at <= size_ && bytes <= size_ - at; }

    // Unsigned value of 1, 2 or 4 bytes at `at`; 0 outside the file.
    std::uint64_t get(std::uint64_t at, int bytes) const { return get(at, bytes, big_); }
    std::uint64_t get(std::uint64_t at, int bytes, bool bigEndian) const {
        if (!holds(at, std::uint64_t(bytes))) return 0;
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | p_[at + std::uint64_t(bigEndian ? i : bytes - 1 - i)];
        return v;
    }

private:
    const std::uint8_t* p_;
    std::uint64_t size_;
    bool big_;
};

struct IfdEntry {
    std::uint16_t type = 0;
    std::uint64_t count = 0;
    std::uint64_t valueAt = 0;  // where the values are (in the entry when they fit), as LibRaw finds them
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
    if (!tiff.holds(e.valueAt, e.count * std::uint64_t(size))) return std::nullopt;
    std::vector<std::uint64_t> out;
    out.reserve(std::size_t(e.count));
    for (std::uint64_t i = 0; i < e.count; ++i) out.push_back(tiff.get(e.valueAt + i * std::uint64_t(size), size));
    return out;
}

struct IfdTags {
    std::optional<IfdEntry> width, height, stripOffsets, rowsPerStrip, stripCounts, tileOffsets, tileCounts;
    std::vector<std::uint64_t> subIfds;
    std::uint64_t next = 0;
};

IfdTags readIfdTags(const TiffBytes& tiff, std::uint64_t at) {
    IfdTags ifd;
    const std::uint64_t count = tiff.get(at, 2);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t entryAt = at + 2 + 12 * i;
        if (!tiff.holds(entryAt, 12)) return ifd;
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
        case kRowsPerStrip: ifd.rowsPerStrip = e; break;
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

// Every IFD of the file: the IFD0 chain and, depth first, their SubIFDs.
std::vector<IfdTags> allIfdTags(const TiffBytes& tiff) {
    std::vector<IfdTags> found;
    std::set<std::uint64_t> seen;
    std::vector<std::pair<std::uint64_t, int>> pending{{tiff.get(4, 4), 0}};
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

std::uint64_t firstTagValue(const TiffBytes& tiff, const std::optional<IfdEntry>& e) {
    if (!e || e->count < 1) return 0;
    const int size = tiffTypeSize(e->type);
    return size > 0 ? tiff.get(e->valueAt, size) : 0;
}

// A unit LibRaw decodes: where it starts, its own byte count when the file states
// one that agrees with what LibRaw reads, and the samples it must carry.
struct SensorUnit {
    std::uint64_t begin = 0;
    std::optional<std::uint64_t> count;
    std::int64_t samples = 0;      // inside the picture
    std::int64_t fullSamples = 0;  // of the whole tile, edges included
    std::int64_t width = 0, rows = 0;
};

// The byte counts of the tiles at `offsets`, from the IFD whose TileOffsets LibRaw
// reads (at dataOffset, the same values); none when no IFD states them so.
std::optional<std::vector<std::uint64_t>> tileByteCounts(const TiffBytes& tiff, const SensorDataLayout& layout,
                                                         const std::vector<std::uint64_t>& offsets) {
    for (const IfdTags& ifd : allIfdTags(tiff)) {
        if (!ifd.tileOffsets || !ifd.tileCounts || ifd.tileOffsets->valueAt != layout.dataOffset) continue;
        const auto stated = entryValues(tiff, *ifd.tileOffsets), counts = entryValues(tiff, *ifd.tileCounts);
        if (!stated || !counts || stated->size() < offsets.size() || counts->size() < offsets.size()) continue;
        if (!std::equal(offsets.begin(), offsets.end(), stated->begin())) continue;
        return std::vector<std::uint64_t>(counts->begin(), counts->begin() + std::ptrdiff_t(offsets.size()));
    }
    return std::nullopt;
}

struct StatedStrips {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;  // offset and byte count, in row order
    std::int64_t rowsPerStrip = 0;
};

// The strips of the IFD of the sensor's size whose first strip is where LibRaw's run
// of data starts; none when no IFD states them so.
std::optional<StatedStrips> statedStrips(const TiffBytes& tiff, const SensorDataLayout& layout) {
    for (const IfdTags& ifd : allIfdTags(tiff)) {
        if (firstTagValue(tiff, ifd.width) != std::uint64_t(layout.rawWidth) ||
            firstTagValue(tiff, ifd.height) != std::uint64_t(layout.rawHeight))
            continue;
        // One tile is read as one strip of all rows.
        const bool oneTile = !ifd.stripOffsets && ifd.tileOffsets && ifd.tileCounts && ifd.tileOffsets->count == 1;
        const auto& offsetsEntry = oneTile ? ifd.tileOffsets : ifd.stripOffsets;
        const auto& countsEntry = oneTile ? ifd.tileCounts : ifd.stripCounts;
        if (!offsetsEntry || !countsEntry) continue;
        const auto offsets = entryValues(tiff, *offsetsEntry), counts = entryValues(tiff, *countsEntry);
        if (!offsets || !counts || offsets->empty() || offsets->size() != counts->size() ||
            offsets->front() != layout.dataOffset)
            continue;
        StatedStrips out;
        for (std::size_t i = 0; i < offsets->size(); ++i) out.extents.emplace_back((*offsets)[i], (*counts)[i]);
        const std::uint64_t rows = ifd.rowsPerStrip && !oneTile ? firstTagValue(tiff, ifd.rowsPerStrip) : 0;
        out.rowsPerStrip = rows > 0 && rows < std::uint64_t(layout.rawHeight) ? std::int64_t(rows) : layout.rawHeight;
        return out;
    }
    return std::nullopt;
}

// The header of the JPEG stream at the start of `bytes` as LibRaw's lossless reader
// (no fill bytes between segments) or libjpeg (lossy) reads it, up to the end of
// its first scan header.
struct TileJpegFrame {
    std::uint64_t headerBytes = 0;
    int marker = 0;  // the frame's SOFn
    std::int64_t width = 0, height = 0, components = 0;
};

std::optional<TileJpegFrame> tileJpegFrame(const std::uint8_t* p, std::uint64_t size, bool lossless) {
    if (size < 2 || p[0] != 0xFF || p[1] != 0xD8) return std::nullopt;
    TileJpegFrame frame;
    std::uint64_t at = 2;
    for (int segments = 0; segments < 1024; ++segments) {
        if (!lossless)
            while (at + 1 < size && p[at] == 0xFF && p[at + 1] == 0xFF) ++at;
        if (at + 4 > size || p[at] != 0xFF || p[at + 1] == 0) return std::nullopt;
        const int marker = 0xFF00 | p[at + 1];
        const std::uint64_t length = std::uint64_t(p[at + 2]) << 8 | p[at + 3];
        if (length < 2 || at + 2 + length > size) return std::nullopt;
        const std::uint8_t* body = p + at + 4;
        const std::uint64_t bodySize = length - 2;
        at += 2 + length;
        const bool sof = lossless ? (marker == 0xFFC0 || marker == 0xFFC1 || marker == 0xFFC3)
                                  : (marker >= 0xFFC0 && marker <= 0xFFCF && marker != 0xFFC4 && marker != 0xFFC8 &&
                                     marker != 0xFFCC);
        if (sof) {
            if (bodySize < 6) return std::nullopt;
            frame.marker = marker;
            frame.height = std::int64_t(body[1]) << 8 | body[2];
            frame.width = std::int64_t(body[3]) << 8 | body[4];
            frame.components = body[5];
            if (lossless && marker == 0xFFC3) {  // LibRaw counts a subsampled first component as more colours
                if (bodySize < 8) return std::nullopt;
                frame.components += ((body[7] >> 4) * (body[7] & 15) - 1) & 3;
            }
        }
        if (marker == 0xFFDA) {
            if (frame.marker == 0 || frame.width < 1 || frame.height < 1 || frame.components < 1) return std::nullopt;
            frame.headerBytes = at;
            return frame;
        }
    }
    return std::nullopt;
}

std::uint64_t bytesCeil(std::int64_t a, std::int64_t b) { return std::uint64_t((a + b - 1) / b); }

// Bytes a uncompressed row of `columns` pixels takes.
std::uint64_t uncompressedRowBytes(const SensorDataLayout& layout, std::int64_t columns) {
    return bytesCeil(columns * layout.samplesPerPixel * layout.bitsPerSample, 8);
}

// The least bytes a JPEG unit of `unit.samples` can be in, when its frame is one
// LibRaw decodes no more of than the unit holds.
std::expected<std::uint64_t, ImageIOError> leastJpegBytes(const SensorDataLayout& layout, const SensorUnit& unit,
                                                          const std::uint8_t* p, std::uint64_t size) {
    const bool lossless = layout.coding == Coding::losslessJpeg;
    const auto frame = tileJpegFrame(p, size, lossless);
    if (!frame) return std::unexpected(sensorDataError(Kind::corrupt, "has a tile without a readable JPEG header"));
    if (lossless) {
        const bool dct = frame->marker != 0xFFC3;
        const std::int64_t stated = frame->width * frame->height * (dct ? 1 : frame->components);
        if (stated > unit.fullSamples)
            return std::unexpected(sensorDataError(Kind::corrupt, "has a tile whose JPEG states more samples than the tile holds"));
        const std::int64_t samples = std::max(stated, unit.samples);
        // A lossless sample takes one Huffman code, a bit at least; a DCT block a DC and an end code.
        return frame->headerBytes + (dct ? bytesCeil(samples, 256) : bytesCeil(samples, 8));
    }
    if (frame->width > unit.width || frame->height > unit.rows)
        return std::unexpected(sensorDataError(Kind::corrupt, "has a tile whose JPEG is larger than the tile"));
    // A progressive scan codes a block in a bit at least.
    return frame->headerBytes + bytesCeil(unit.samples / layout.samplesPerPixel, 512);
}

std::expected<std::uint64_t, ImageIOError> leastUnitBytes(const SensorDataLayout& layout, const SensorUnit& unit, const TiffBytes& tiff,
                                                      std::uint64_t available) {
    if (layout.coding == Coding::uncompressed) return unit.rows * uncompressedRowBytes(layout, unit.width);
    return leastJpegBytes(layout, unit, tiff.at(unit.begin), available);
}

// Each unit's own bytes: its count where known, never past the next unit or the file's end.
std::expected<std::vector<SensorDataExtent>, ImageIOError> unitExtents(const TiffBytes& tiff, const SensorDataLayout& layout,
                                                                     std::vector<SensorUnit> units) {
    std::sort(units.begin(), units.end(), [](const SensorUnit& a, const SensorUnit& b) { return a.begin < b.begin; });
    std::vector<SensorDataExtent> extents;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const SensorUnit& unit = units[i];
        if (unit.begin >= tiff.size()) return std::unexpected(sensorDataError(Kind::truncated, "lies past the file's end"));
        const std::uint64_t next = i + 1 < units.size() ? units[i + 1].begin : tiff.size();
        if (next == unit.begin)
            return std::unexpected(sensorDataError(Kind::corrupt, "repeats: its tiles share their bytes"));
        std::uint64_t end = next;
        if (unit.count) {
            if (!tiff.holds(unit.begin, *unit.count))
                return std::unexpected(sensorDataError(Kind::truncated, "lies past the file's end"));
            if (unit.begin + *unit.count > next)
                return std::unexpected(sensorDataError(Kind::corrupt, "repeats: its tiles share their bytes"));
            end = unit.begin + *unit.count;
        }
        const auto least = leastUnitBytes(layout, unit, tiff, end - unit.begin);
        if (!least) return std::unexpected(least.error());
        if (end - unit.begin < *least)
            return std::unexpected(sensorDataError(Kind::truncated, "has fewer bytes than its samples need"));
        extents.push_back({unit.begin, end});
    }
    return extents;
}

std::expected<std::vector<SensorDataExtent>, ImageIOError> checkTiles(const TiffBytes& tiff, const SensorDataLayout& layout) {
    const std::int64_t across = (layout.rawWidth + layout.tileWidth - 1) / layout.tileWidth;
    const std::int64_t down = (layout.rawHeight + layout.tileLength - 1) / layout.tileLength;
    if (across * down > std::int64_t(kMaxTiffArray))
        return std::unexpected(sensorDataError(Kind::corrupt, "states more tiles than a file holds"));
    const auto count = std::uint64_t(across * down);
    if (!tiff.holds(layout.dataOffset, 4 * count))
        return std::unexpected(sensorDataError(Kind::truncated, "has tile offsets past the file's end"));
    std::vector<std::uint64_t> offsets;
    offsets.reserve(std::size_t(count));
    for (std::uint64_t i = 0; i < count; ++i) offsets.push_back(tiff.get(layout.dataOffset + 4 * i, 4, layout.bigEndian));
    const auto counts = tileByteCounts(tiff, layout, offsets);
    std::vector<SensorUnit> units;
    units.reserve(offsets.size());
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::int64_t left = std::int64_t(i % std::uint64_t(across)) * layout.tileWidth;
        const std::int64_t top = std::int64_t(i / std::uint64_t(across)) * layout.tileLength;
        const std::int64_t inside = std::min(layout.tileWidth, layout.rawWidth - left) *
                                    std::min(layout.tileLength, layout.rawHeight - top) * layout.samplesPerPixel;
        // A JPEG frame states at most 65535 rows and columns: larger tiles need not be counted in full.
        const std::int64_t full = std::min<std::int64_t>(layout.tileWidth, 1 << 20) *
                                  std::min<std::int64_t>(layout.tileLength, 1 << 20) * layout.samplesPerPixel;
        units.push_back({.begin = offsets[i],
                         .count = counts ? std::optional((*counts)[i]) : std::nullopt,
                         .samples = inside,
                         .fullSamples = full,
                         .width = layout.tileWidth,
                         .rows = layout.tileLength});
    }
    return unitExtents(tiff, layout, std::move(units));
}

// LibRaw reads strips as one run from the first: uncompressed samples row after row,
// or the one JPEG stream there. Every strip the file states must carry its own rows;
// uncompressed ones must follow each other in the run as LibRaw reads it (each
// strip's rows where the run has them), and data in several JPEG strips cannot be
// read (LibRaw decodes the first strip's alone).
std::expected<std::vector<SensorDataExtent>, ImageIOError> checkStrips(const TiffBytes& tiff, const SensorDataLayout& layout) {
    const std::int64_t samples = layout.rawWidth * layout.rawHeight * layout.samplesPerPixel;
    const std::uint64_t row = uncompressedRowBytes(layout, layout.rawWidth);
    SensorUnit run{.begin = layout.dataOffset, .count = std::nullopt, .samples = samples, .fullSamples = samples,
             .width = layout.rawWidth, .rows = layout.rawHeight};
    if (const auto stated = statedStrips(tiff, layout)) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> sorted = stated->extents;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            if (!tiff.holds(sorted[i].first, sorted[i].second))
                return std::unexpected(sensorDataError(Kind::truncated, "lies past the file's end"));
            if (i > 0 && sorted[i].first < sorted[i - 1].first + sorted[i - 1].second)
                return std::unexpected(sensorDataError(Kind::corrupt, "repeats: its strips share their bytes"));
        }
        bool oneRun = true;
        for (std::size_t i = 0; i < stated->extents.size(); ++i) {
            const std::int64_t above = std::int64_t(i) * stated->rowsPerStrip;
            const std::int64_t rows = std::clamp<std::int64_t>(layout.rawHeight - above, 0, stated->rowsPerStrip);
            const std::uint64_t least = layout.coding == Coding::uncompressed
                                            ? std::uint64_t(rows) * row
                                            : bytesCeil(rows * layout.rawWidth * layout.samplesPerPixel, 8);
            if (stated->extents[i].second < least)
                return std::unexpected(sensorDataError(Kind::truncated, "has a strip with fewer bytes than its rows need"));
            oneRun = oneRun && (rows == 0 || stated->extents[i].first == layout.dataOffset + std::uint64_t(above) * row);
        }
        if (layout.coding == Coding::uncompressed && !oneRun)
            return std::unexpected(ImageIOError{Kind::unsupportedFormat,
                                                QStringLiteral("The camera RAW file's sensor data strips are not one run of rows")});
        if (layout.coding != Coding::uncompressed && stated->extents.size() > 1)
            return std::unexpected(ImageIOError{Kind::unsupportedFormat,
                                                QStringLiteral("The camera RAW file's sensor data is in several JPEG strips")});
        run.count = stated->extents.front().second;
    }
    if (layout.coding == Coding::uncompressed) {
        const std::uint64_t needed = std::uint64_t(layout.rawHeight) * row;
        if (!tiff.holds(layout.dataOffset, needed))
            return std::unexpected(sensorDataError(Kind::truncated, "has fewer bytes than its samples need"));
        return std::vector<SensorDataExtent>{{layout.dataOffset, layout.dataOffset + needed}};
    }
    return unitExtents(tiff, layout, {run});
}

}  // namespace

std::expected<std::vector<SensorDataExtent>, ImageIOError> checkSensorData(QByteArrayView file, const SensorDataLayout& layout) {
    if (layout.coding == Coding::unsupported || (layout.coding == Coding::uncompressed && layout.tileWidth > 0))
        return std::unexpected(ImageIOError{Kind::unsupportedFormat,
                                            QStringLiteral("The camera RAW file's sensor data is coded in a way not read here")});
    SensorDataLayout checked = layout;
    checked.samplesPerPixel = std::max(1, layout.samplesPerPixel);  // TIFF's default
    if (checked.rawWidth < 1 || checked.rawHeight < 1 || checked.samplesPerPixel > 6 || checked.tileWidth < 0 ||
        checked.tileLength < 0 || (checked.tileWidth > 0) != (checked.tileLength > 0) ||
        (checked.coding == Coding::uncompressed && (checked.bitsPerSample < 1 || checked.bitsPerSample > 16)))
        return std::unexpected(sensorDataError(Kind::corrupt, "states no usable layout"));
    const TiffBytes tiff(file);
    return checked.tileWidth > 0 ? checkTiles(tiff, checked) : checkStrips(tiff, checked);
}

}  // namespace quill::imageio

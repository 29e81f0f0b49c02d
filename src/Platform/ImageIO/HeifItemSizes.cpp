#include "Platform/ImageIO/HeifItemSizes.h"

#include "Platform/ImageIO/ImageCodecs.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <optional>
#include <vector>

namespace quill::imageio {
namespace {

// A bounded big-endian reader over one box's payload.
class Reader {
public:
    Reader(const std::uint8_t* p, std::uint64_t size) : p_(p), size_(size) {}
    bool ok() const { return ok_; }
    std::uint64_t left() const { return ok_ ? size_ - pos_ : 0; }
    std::uint64_t position() const { return pos_; }
    const std::uint8_t* here() const { return p_ + pos_; }
    std::uint64_t read(int bytes) {
        if (!ok_ || bytes < 0 || std::uint64_t(bytes) > size_ - pos_) {
            ok_ = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | p_[pos_++];
        return v;
    }
    void skip(std::uint64_t bytes) {
        if (!ok_ || bytes > size_ - pos_) ok_ = false;
        else pos_ += bytes;
    }

private:
    const std::uint8_t* p_;
    std::uint64_t size_;
    std::uint64_t pos_ = 0;
    bool ok_ = true;
};

struct Box {
    std::uint32_t type = 0;
    const std::uint8_t* payload = nullptr;
    std::uint64_t size = 0;
};

constexpr std::uint32_t fourcc(const char (&s)[5]) {
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// The boxes inside `r`'s remaining bytes, stopping at the first one that does not fit.
std::vector<Box> children(Reader r) {
    std::vector<Box> boxes;
    while (r.left() >= 8 && boxes.size() < 4096) {
        const std::uint64_t start = r.position();
        std::uint64_t size = r.read(4);
        const std::uint32_t type = std::uint32_t(r.read(4));
        if (size == 1) size = r.read(8);
        else if (size == 0) size = start + r.left() + (r.position() - start);
        const std::uint64_t header = r.position() - start;
        if (!r.ok() || size < header || size - header > r.left()) break;
        boxes.push_back({type, r.here(), size - header});
        r.skip(size - header);
    }
    return boxes;
}

std::optional<Box> find(const std::vector<Box>& boxes, std::uint32_t type) {
    for (const Box& b : boxes)
        if (b.type == type) return b;
    return std::nullopt;
}

struct Size {
    std::uint64_t width = 0, height = 0;
};

struct Extent {
    int method = 0;  // 0: file offset, 1: inside 'idat'
    std::uint64_t offset = 0, length = 0;
};

struct Meta {
    std::map<std::uint32_t, std::uint32_t> types;
    std::map<std::uint32_t, Size> sizes;  // from each item's 'ispe'
    std::map<std::uint32_t, std::vector<std::uint32_t>> derivedFrom;  // 'dimg'
    std::map<std::uint32_t, std::vector<Extent>> locations;  // every extent, in order
    Box idat;
    std::optional<std::uint32_t> primary;  // 'pitm'
};

void readItemInfo(const Box& iinf, Meta& meta) {
    Reader r(iinf.payload, iinf.size);
    const int version = int(r.read(1));
    r.skip(3);
    r.read(version == 0 ? 2 : 4);
    for (const Box& infe : children(r)) {
        if (infe.type != fourcc("infe")) continue;
        Reader e(infe.payload, infe.size);
        const int v = int(e.read(1));
        e.skip(3);
        if (v < 2) continue;
        const auto id = std::uint32_t(e.read(v == 2 ? 2 : 4));
        e.read(2);
        const auto type = std::uint32_t(e.read(4));
        if (e.ok()) meta.types[id] = type;
    }
}

void readLocations(const Box& iloc, Meta& meta) {
    Reader r(iloc.payload, iloc.size);
    const int version = int(r.read(1));
    r.skip(3);
    const int sizes = int(r.read(1));
    const int offsetSize = sizes >> 4, lengthSize = sizes & 15;
    const int more = int(r.read(1));
    const int baseSize = more >> 4, indexSize = version >= 1 ? more & 15 : 0;
    const std::uint64_t count = r.read(version < 2 ? 2 : 4);
    for (std::uint64_t i = 0; i < count && r.ok(); ++i) {
        const auto id = std::uint32_t(r.read(version < 2 ? 2 : 4));
        const int method = version >= 1 ? int(r.read(2) & 15) : 0;
        r.read(2);
        const std::uint64_t base = r.read(baseSize);
        const std::uint64_t extents = r.read(2);
        for (std::uint64_t k = 0; k < extents && r.ok(); ++k) {
            r.read(indexSize);
            const std::uint64_t offset = r.read(offsetSize);
            const std::uint64_t length = r.read(lengthSize);
            if (r.ok()) meta.locations[id].push_back({method, base + offset, length});
        }
    }
}

void readProperties(const Box& iprp, Meta& meta) {
    const std::vector<Box> boxes = children(Reader(iprp.payload, iprp.size));
    const auto ipco = find(boxes, fourcc("ipco"));
    if (!ipco) return;
    const std::vector<Box> properties = children(Reader(ipco->payload, ipco->size));
    for (const Box& ipma : boxes) {
        if (ipma.type != fourcc("ipma")) continue;
        Reader r(ipma.payload, ipma.size);
        const int version = int(r.read(1));
        const int flags = int(r.read(3));
        const std::uint64_t count = r.read(4);
        for (std::uint64_t i = 0; i < count && r.ok(); ++i) {
            const auto id = std::uint32_t(r.read(version < 1 ? 2 : 4));
            const int associations = int(r.read(1));
            for (int a = 0; a < associations && r.ok(); ++a) {
                const std::uint64_t index = r.read((flags & 1) ? 2 : 1) & ((flags & 1) ? 0x7fff : 0x7f);
                if (index == 0 || index > properties.size()) continue;
                const Box& p = properties[index - 1];
                if (p.type != fourcc("ispe")) continue;
                Reader s(p.payload, p.size);
                s.skip(4);
                const Size size{s.read(4), s.read(4)};
                if (s.ok()) meta.sizes[id] = size;
            }
        }
    }
}

void readReferences(const Box& iref, Meta& meta) {
    Reader r(iref.payload, iref.size);
    const int version = int(r.read(1));
    r.skip(3);
    const int idSize = version == 0 ? 2 : 4;
    for (const Box& ref : children(r)) {
        if (ref.type != fourcc("dimg")) continue;
        Reader e(ref.payload, ref.size);
        const auto from = std::uint32_t(e.read(idSize));
        const std::uint64_t count = e.read(2);
        std::vector<std::uint32_t>& to = meta.derivedFrom[from];
        for (std::uint64_t i = 0; i < count && e.ok(); ++i) to.push_back(std::uint32_t(e.read(idSize)));
    }
}

std::optional<Meta> readMeta(QByteArrayView data) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    const auto top = children(Reader(p, std::uint64_t(data.size())));
    const auto metaBox = find(top, fourcc("meta"));
    if (!metaBox) return std::nullopt;
    Reader r(metaBox->payload, metaBox->size);
    r.skip(4);
    const std::vector<Box> boxes = children(r);
    Meta meta;
    if (const auto b = find(boxes, fourcc("iinf"))) readItemInfo(*b, meta);
    if (const auto b = find(boxes, fourcc("iloc"))) readLocations(*b, meta);
    if (const auto b = find(boxes, fourcc("iprp"))) readProperties(*b, meta);
    if (const auto b = find(boxes, fourcc("iref"))) readReferences(*b, meta);
    if (const auto b = find(boxes, fourcc("idat"))) meta.idat = *b;
    if (const auto b = find(boxes, fourcc("pitm"))) {
        Reader pitm(b->payload, b->size);
        const int version = int(pitm.read(1));
        pitm.skip(3);
        const auto id = std::uint32_t(pitm.read(version == 0 ? 2 : 4));
        if (pitm.ok()) meta.primary = id;
    }
    return meta;
}

// The canvas a grid or overlay item's data declares.
std::optional<Size> canvasOf(QByteArrayView data, const Meta& meta, std::uint32_t id, bool grid) {
    const auto found = meta.locations.find(id);
    if (found == meta.locations.end() || found->second.empty()) return std::nullopt;
    const Extent& e = found->second.front();
    const std::uint8_t* base = nullptr;
    std::uint64_t size = 0;
    if (e.method == 1) {
        base = meta.idat.payload;
        size = meta.idat.size;
    } else if (e.method == 0) {
        base = reinterpret_cast<const std::uint8_t*>(data.data());
        size = std::uint64_t(data.size());
    } else {
        return std::nullopt;
    }
    if (!base || e.offset > size) return std::nullopt;
    const std::uint64_t available = e.length == 0 ? size - e.offset : std::min(e.length, size - e.offset);
    Reader r(base + e.offset, available);
    r.read(1);
    const int flags = int(r.read(1));
    if (grid) r.skip(2);              // rows and columns, less one
    else r.skip(8);                   // the fill colour (overlays)
    const int field = (flags & 1) ? 4 : 2;
    const Size canvas{r.read(field), r.read(field)};
    if (!r.ok()) return std::nullopt;
    return canvas;
}

// Whether two of `parts` (a derived image's 'dimg' list) are the same item or have
// coded data in common: an extent of one overlapping an extent of another, in the
// file or in 'idat'. An extent of length 0 runs to the end of its space.
bool partsShareData(QByteArrayView data, const Meta& meta, const std::vector<std::uint32_t>& parts) {
    struct Range {
        int method;
        std::uint64_t begin, end;
        std::uint32_t item;
    };
    std::vector<Range> ranges;
    std::vector<std::uint32_t> items(parts);
    std::sort(items.begin(), items.end());
    if (std::adjacent_find(items.begin(), items.end()) != items.end()) return true;
    for (const std::uint32_t part : parts) {
        const auto found = meta.locations.find(part);
        if (found == meta.locations.end()) continue;
        for (const Extent& e : found->second) {
            if (e.method != 0 && e.method != 1) continue;
            const std::uint64_t space = e.method == 1 ? meta.idat.size : std::uint64_t(data.size());
            const std::uint64_t end = e.length == 0 ? std::max(space, e.offset) : e.offset + e.length;
            if (end > e.offset) ranges.push_back({e.method, e.offset, end, part});
        }
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const Range& a, const Range& b) { return std::tie(a.method, a.begin) < std::tie(b.method, b.begin); });
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        const Range& before = ranges[i - 1];
        if (ranges[i].method == before.method && ranges[i].begin < before.end && ranges[i].item != before.item)
            return true;
    }
    return false;
}

// Every tile is decoded on its own, so tiles made of one tile's data would cost the
// whole grid's decoding for a few bytes of file.
ImageIOError sharedTilesError() {
    return {ImageIOError::Kind::corrupt, QStringLiteral("HEIF: tiles of the image share their coded data")};
}

}  // namespace

std::expected<void, ImageIOError> checkHeifPrimaryTiles(QByteArrayView data) {
    const std::optional<Meta> meta = readMeta(data);
    if (!meta || !meta->primary) return {};
    const auto parts = meta->derivedFrom.find(*meta->primary);
    if (parts == meta->derivedFrom.end()) return {};
    if (partsShareData(data, *meta, parts->second)) return std::unexpected(sharedTilesError());
    return {};
}

std::expected<void, ImageIOError> checkHeifItemSizes(QByteArrayView data, std::uint32_t id, std::int64_t pixelBudget) {
    const std::optional<Meta> meta = readMeta(data);
    if (!meta) return {};
    const auto type = meta->types.find(id);
    if (type == meta->types.end()) return {};
    const bool grid = type->second == fourcc("grid");
    if (!grid && type->second != fourcc("iovl")) return {};

    const auto budget = std::uint64_t(pixelBudget);
    if (const std::optional<Size> canvas = canvasOf(data, *meta, id, grid)) {
        if (canvas->width > budget || canvas->height > budget || canvas->width * canvas->height > budget)
            return std::unexpected(sizeError(std::int64_t(canvas->width), std::int64_t(canvas->height), pixelBudget));
        const auto stated = meta->sizes.find(id);
        // Some writers state a rotated image's size turned: either way round passes.
        const auto same = [](Size a, Size b) {
            return (a.width == b.width && a.height == b.height) || (a.width == b.height && a.height == b.width);
        };
        if (stated != meta->sizes.end() && !same(stated->second, *canvas))
            return std::unexpected(ImageIOError{
                ImageIOError::Kind::corrupt,
                QStringLiteral("HEIF: the image's grid describes %1×%2 pixels, not the stated %3×%4")
                    .arg(canvas->width)
                    .arg(canvas->height)
                    .arg(stated->second.width)
                    .arg(stated->second.height)});
    }
    std::uint64_t tiles = 0;
    const auto parts = meta->derivedFrom.find(id);
    if (parts == meta->derivedFrom.end()) return {};
    for (const std::uint32_t part : parts->second) {
        const auto size = meta->sizes.find(part);
        if (size == meta->sizes.end()) continue;
        const Size s = size->second;
        if (s.width > budget || s.height > budget || s.width * s.height > budget - std::min(tiles, budget))
            return std::unexpected(ImageIOError{ImageIOError::Kind::tooLarge,
                                                QStringLiteral("HEIF: the image's tiles hold more than %1 pixels")
                                                    .arg(pixelBudget)});
        tiles += s.width * s.height;
    }
    if (partsShareData(data, *meta, parts->second)) return std::unexpected(sharedTilesError());
    return {};
}

}  // namespace quill::imageio

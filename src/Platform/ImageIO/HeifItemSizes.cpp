#include "Platform/ImageIO/HeifItemSizes.h"

#include "Platform/ImageIO/Av1Pictures.h"
#include "Platform/ImageIO/ContentChunks.h"
#include "Platform/ImageIO/HevcPictures.h"
#include "Platform/ImageIO/ImageCodecs.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <tuple>
#include <optional>
#include <string_view>
#include <unordered_map>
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
std::vector<Box> children(Reader r, std::size_t most = 4096) {
    std::vector<Box> boxes;
    while (r.left() >= 8 && boxes.size() < most) {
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
    std::set<std::uint32_t> transformed;  // items with an 'imir' or 'clap'
    std::map<std::uint32_t, int> quarterTurns;  // items with an 'irot': counter-clockwise quarter turns in all
    std::map<std::uint32_t, const std::uint8_t*> flagBytes;  // the 'infe' flags' last byte (bit 0: hidden)
    std::map<std::uint32_t, QByteArrayView> hevcConfigurations;  // each item's 'hvcC' payload
    std::map<std::uint32_t, QByteArrayView> av1Configurations;   // each item's 'av1C' payload
    std::map<std::uint32_t, std::vector<std::uint32_t>> derivedFrom;  // 'dimg'
    bool unreadable = false;  // boxes that libheif may read otherwise than the checks do
    std::map<std::uint32_t, std::vector<std::uint32_t>> auxiliaries;  // 'auxl' (alpha, depth), by the image they serve
    std::map<std::uint32_t, std::vector<Extent>> locations;  // every extent, in order
    Box idat;
    std::optional<std::uint32_t> primary;  // 'pitm'
};

void readItemInfo(const Box& iinf, Meta& meta) {
    Reader r(iinf.payload, iinf.size);
    const int version = int(r.read(1));
    r.skip(3);
    r.read(version == 0 ? 2 : 4);
    for (const Box& infe : children(r, 1u << 17)) {
        if (infe.type != fourcc("infe")) continue;
        Reader e(infe.payload, infe.size);
        const int v = int(e.read(1));
        e.skip(3);
        if (v < 2) continue;
        const auto id = std::uint32_t(e.read(v == 2 ? 2 : 4));
        e.read(2);
        const auto type = std::uint32_t(e.read(4));
        if (!e.ok()) continue;
        meta.types[id] = type;
        meta.flagBytes[id] = infe.payload + 3;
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
    // The format has fields of 0, 4 or 8 bytes only; libheif reads nothing for any
    // other size, the checks would read that many bytes: what the file's data are is
    // then a matter of reading, and no check can stand for libheif's.
    for (const int field : {offsetSize, lengthSize, baseSize, indexSize})
        if (field != 0 && field != 4 && field != 8) meta.unreadable = true;
    const std::uint64_t count = r.read(version < 2 ? 2 : 4);
    for (std::uint64_t i = 0; i < count && r.ok(); ++i) {
        const auto id = std::uint32_t(r.read(version < 2 ? 2 : 4));
        const int method = version >= 1 ? int(r.read(2) & 15) : 0;
        r.read(2);
        const std::uint64_t base = r.read(baseSize);
        // Extents whose fields take no bytes are all the same one (the whole file):
        // their count reads as one, or a few bytes would list billions of them.
        const std::uint64_t stated = r.read(2);
        const std::uint64_t extents = indexSize + offsetSize + lengthSize == 0 ? std::min<std::uint64_t>(stated, 1) : stated;
        for (std::uint64_t k = 0; k < extents && r.ok(); ++k) {
            r.read(indexSize);
            const std::uint64_t offset = r.read(offsetSize);
            const std::uint64_t length = r.read(lengthSize);
            if (r.ok()) meta.locations[id].push_back({method, base + offset, length});
        }
    }
    // Items or extents that run past the box: where libheif then finds an item's data
    // is a matter of how it reads past the end, and no check can stand for it.
    if (!r.ok()) meta.unreadable = true;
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
                if (p.type == fourcc("irot") && p.size >= 1)
                    meta.quarterTurns[id] = (meta.quarterTurns[id] + (p.payload[0] & 3)) % 4;
                if (p.type == fourcc("imir") || p.type == fourcc("clap")) meta.transformed.insert(id);
                if (p.type == fourcc("hvcC"))
                    meta.hevcConfigurations[id] = QByteArrayView(p.payload, qsizetype(p.size));
                if (p.type == fourcc("av1C"))
                    meta.av1Configurations[id] = QByteArrayView(p.payload, qsizetype(p.size));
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
    // libheif reads the references one after another whatever their boxes' sizes say:
    // boxes whose sizes are not what they hold, or that do not fill 'iref', would be
    // read otherwise here.
    const std::vector<Box> refs = children(r, 1u << 17);
    if (refs.empty() ? r.left() > 0 : refs.back().payload + refs.back().size != iref.payload + iref.size)
        meta.unreadable = true;
    for (const Box& ref : refs) {
        Reader e(ref.payload, ref.size);
        const auto from = std::uint32_t(e.read(idSize));
        const std::uint64_t count = e.read(2);
        if (!e.ok() || ref.size != std::uint64_t(idSize) * (count + 1) + 2) meta.unreadable = true;
        const bool derived = ref.type == fourcc("dimg");
        if (!derived && ref.type != fourcc("auxl")) continue;
        if (derived) {
            std::vector<std::uint32_t>& to = meta.derivedFrom[from];
            for (std::uint64_t i = 0; i < count && e.ok(); ++i) to.push_back(std::uint32_t(e.read(idSize)));
        } else {
            for (std::uint64_t i = 0; i < count && e.ok(); ++i) meta.auxiliaries[std::uint32_t(e.read(idSize))].push_back(from);
        }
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
    if (meta.unreadable) return std::nullopt;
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

ImageIOError damaged(const QString& why) { return {ImageIOError::Kind::corrupt, QStringLiteral("HEIF: ") + why}; }

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) { return a > ~b ? ~std::uint64_t(0) : a + b; }
std::uint64_t areaOf(Size s) {
    const std::uint64_t w = std::min<std::uint64_t>(s.width, 1u << 30), h = std::min<std::uint64_t>(s.height, 1u << 30);
    return w * h;
}

// A derived item's own checks: its canvas against its 'ispe' and the budget, its
// parts' areas against the budget, and parts with data of their own.
std::expected<void, ImageIOError> checkDerivedItem(QByteArrayView data, const Meta& meta, std::uint32_t id,
                                                   const std::vector<std::uint32_t>& parts, std::uint64_t budget) {
    const auto type = meta.types.find(id);
    const bool grid = type != meta.types.end() && type->second == fourcc("grid");
    const bool overlay = type != meta.types.end() && type->second == fourcc("iovl");
    if (grid || overlay) {
        if (const std::optional<Size> canvas = canvasOf(data, meta, id, grid)) {
            if (canvas->width > budget || canvas->height > budget || canvas->width * canvas->height > budget)
                return std::unexpected(sizeError(std::int64_t(canvas->width), std::int64_t(canvas->height), std::int64_t(budget)));
            const auto stated = meta.sizes.find(id);
            // Some writers state a rotated image's size turned: either way round passes.
            const auto same = [](Size a, Size b) {
                return (a.width == b.width && a.height == b.height) || (a.width == b.height && a.height == b.width);
            };
            if (stated != meta.sizes.end() && !same(stated->second, *canvas))
                return std::unexpected(damaged(QStringLiteral("the image's grid describes %1×%2 pixels, not the stated %3×%4")
                                                   .arg(canvas->width)
                                                   .arg(canvas->height)
                                                   .arg(stated->second.width)
                                                   .arg(stated->second.height)));
        }
    }
    std::uint64_t tiles = 0;
    for (const std::uint32_t part : parts) {
        const auto size = meta.sizes.find(part);
        if (size == meta.sizes.end()) continue;
        const Size s = size->second;
        if (s.width > budget || s.height > budget || s.width * s.height > budget - std::min(tiles, budget))
            return std::unexpected(ImageIOError{ImageIOError::Kind::tooLarge,
                                                QStringLiteral("HEIF: the image's tiles hold more than %1 pixels").arg(budget)});
        tiles += s.width * s.height;
    }
    if (partsShareData(data, meta, parts)) return std::unexpected(sharedTilesError());
    return {};
}

std::vector<QByteArrayView> codedPieces(QByteArrayView data, const Meta& meta, std::uint32_t id);

// What the decoder makes of a coded item's data (HEVC or AV1), or none for data
// of another coding.
std::optional<CodedPictures> codedPicturesOf(QByteArrayView data, const Meta& meta, std::uint32_t id) {
    if (const auto hvcC = meta.hevcConfigurations.find(id); hvcC != meta.hevcConfigurations.end())
        return hevcPictures(hvcC->second, codedPieces(data, meta, id));
    if (const auto av1C = meta.av1Configurations.find(id); av1C != meta.av1Configurations.end())
        return av1Pictures(av1C->second, codedPieces(data, meta, id));
    return std::nullopt;
}

// The pixels the decoder makes of a coded item: its data decode at the size their
// sequence headers declare, once for every picture they start, whatever 'ispe'
// says; a picture larger than the stated size (either way round) is damaged, and
// refused before the decoder spends anything on it.
std::expected<std::uint64_t, ImageIOError> codedPixels(QByteArrayView data, const Meta& meta, std::uint32_t id,
                                                       std::uint64_t stated) {
    const std::optional<CodedPictures> coded = codedPicturesOf(data, meta, id);
    if (!coded) return stated;
    if (const auto size = meta.sizes.find(id); size != meta.sizes.end()) {
        const Size s = size->second;
        if (!heifCodedPictureFits(coded->width, coded->height, s.width, s.height))
            return std::unexpected(damaged(QStringLiteral("the image's coded pictures are %1×%2 pixels, not the stated %3×%4")
                                               .arg(coded->width)
                                               .arg(coded->height)
                                               .arg(s.width)
                                               .arg(s.height)));
    }
    const std::uint64_t picture = std::max(stated, areaOf(Size{coded->width, coded->height}));
    const std::uint64_t pictures = std::min<std::uint64_t>(std::max<std::uint64_t>(coded->pictures, 1), 1u << 20);
    return picture > ~std::uint64_t(0) / pictures ? ~std::uint64_t(0) : picture * pictures;
}

// What decoding an item costs: every item of its derivation tree is decoded once
// for each path that reaches it.
struct Tally {
    std::uint64_t pixels = 0;               // every item's pixels, derived canvases and coded images, and the charges
    std::uint64_t decoded = 0;              // the same without the charges
    std::uint64_t output = 0;               // the pixels of the item itself, as handed over
    std::uint64_t codedImages = 0;          // coded images decoded
    std::vector<std::uint32_t> coded;       // the distinct coded items, in order of first use
};

std::expected<void, ImageIOError> walk(QByteArrayView data, const Meta& meta, std::uint32_t id, std::uint64_t budget,
                                       std::vector<std::uint32_t>& path, Tally& tally) {
    if (std::find(path.begin(), path.end(), id) != path.end())
        return std::unexpected(damaged(QStringLiteral("the image is derived from itself")));
    if (path.size() >= std::size_t(kHeifMaxDerivationDepth))
        return std::unexpected(damaged(QStringLiteral("derived images nested deeper than %1").arg(kHeifMaxDerivationDepth)));
    // Data stated in 'idat' lie inside it: libheif reads on past the box, into bytes
    // the checks here never read as the item's.
    if (const auto located = meta.locations.find(id); located != meta.locations.end())
        for (const Extent& e : located->second)
            if (e.method == 1 && (e.offset > meta.idat.size || e.length > meta.idat.size - e.offset))
                return std::unexpected(damaged(QStringLiteral("the image's data run past the end of their box")));
    const auto size = meta.sizes.find(id);
    const std::uint64_t area = size == meta.sizes.end() ? 0 : areaOf(size->second);
    // The images decoded along with this one: its parts, and its alpha or depth image.
    std::vector<std::uint32_t> below;
    const auto parts = meta.derivedFrom.find(id);
    // Derived or coded by its type, as libheif takes it: a grid, an overlay or an
    // identity none of whose parts the checks can read would be decoded from parts
    // they never judged, into a canvas they never bounded.
    const auto type = meta.types.find(id);
    const bool derivedType = type != meta.types.end() &&
                             (type->second == fourcc("grid") || type->second == fourcc("iovl") || type->second == fourcc("iden"));
    if (derivedType && (parts == meta.derivedFrom.end() || parts->second.empty()))
        return std::unexpected(damaged(QStringLiteral("a derived image names no images it is made of")));
    if (parts == meta.derivedFrom.end() || parts->second.empty()) {
        if (++tally.codedImages > std::uint64_t(kHeifMaxCodedImages))
            return std::unexpected(damaged(QStringLiteral("the image is made of more than %1 coded tiles").arg(kHeifMaxCodedImages)));
        const auto coded = codedPixels(data, meta, id, area);
        if (!coded) return std::unexpected(coded.error());
        const std::uint64_t pixels = *coded;
        if (path.empty()) tally.output = pixels;
        tally.pixels = saturatingAdd(tally.pixels, saturatingAdd(pixels, std::uint64_t(kHeifPixelsPerCodedImage)));
        tally.decoded = saturatingAdd(tally.decoded, pixels);
        if (std::find(tally.coded.begin(), tally.coded.end(), id) == tally.coded.end()) tally.coded.push_back(id);
    } else {
        if (auto ok = checkDerivedItem(data, meta, id, parts->second, budget); !ok) return ok;
        const bool grid = type != meta.types.end() && type->second == fourcc("grid");
        const bool overlay = type != meta.types.end() && type->second == fourcc("iovl");
        const std::optional<Size> canvas = grid || overlay ? canvasOf(data, meta, id, grid) : std::nullopt;
        if (path.empty()) tally.output = canvas ? areaOf(*canvas) : area;
        tally.pixels = saturatingAdd(tally.pixels, canvas ? areaOf(*canvas) : area);
        tally.decoded = saturatingAdd(tally.decoded, canvas ? areaOf(*canvas) : area);
        below = parts->second;
    }
    if (const auto aux = meta.auxiliaries.find(id); aux != meta.auxiliaries.end())
        below.insert(below.end(), aux->second.begin(), aux->second.end());
    path.push_back(id);
    for (const std::uint32_t part : below)
        if (auto ok = walk(data, meta, part, budget, path, tally); !ok) return ok;
    path.pop_back();
    return {};
}

// The bytes of an item's coded data (its extents one after another), or empty.
QByteArrayView extentBytes(QByteArrayView data, const Meta& meta, const Extent& e) {
    QByteArrayView space;
    if (e.method == 0) space = data;
    else if (e.method == 1 && meta.idat.payload) space = QByteArrayView(meta.idat.payload, qsizetype(meta.idat.size));
    if (e.offset >= std::uint64_t(space.size())) return {};
    const std::uint64_t left = std::uint64_t(space.size()) - e.offset;
    return space.sliced(qsizetype(e.offset), qsizetype(e.length == 0 ? left : std::min(e.length, left)));
}

std::size_t hashOf(const std::vector<QByteArrayView>& pieces) {
    std::size_t hash = pieces.size();
    for (const QByteArrayView bytes : pieces)
        hash = hash * 1000003u ^ std::hash<std::string_view>{}(std::string_view(bytes.data(), std::size_t(bytes.size())));
    return hash;
}

std::vector<QByteArrayView> codedPieces(QByteArrayView data, const Meta& meta, std::uint32_t id) {
    std::vector<QByteArrayView> pieces;
    if (const auto found = meta.locations.find(id); found != meta.locations.end())
        for (const Extent& e : found->second)
            if (const QByteArrayView bytes = extentBytes(data, meta, e); !bytes.isEmpty()) pieces.push_back(bytes);
    return pieces;
}

// The part of an item's coded data that pictures are made of: for HEVC and AV1
// the units that code them, else all of it.
std::vector<QByteArrayView> informationOf(QByteArrayView data, const Meta& meta, std::uint32_t id) {
    if (std::optional<CodedPictures> coded = codedPicturesOf(data, meta, id)) return std::move(coded->coded);
    return codedPieces(data, meta, id);
}

// Whether the distinct coded data of `coded` carry enough for `pixels`: only what
// pictures are made of counts (informationOf), and only the bytes no other place
// of the file holds too (freshBytes). Stops reading as soon as the data suffice.
bool carriesEnough(QByteArrayView data, const Meta& meta, const std::vector<std::uint32_t>& coded, std::uint64_t pixels,
                   std::uint64_t free) {
    if (pixels <= free) return true;
    const std::uint64_t needed = (pixels - free) / std::uint64_t(kHeifPixelsPerCodedByte);
    ChunkSet seen;
    std::uint64_t carried = 0;
    for (const std::uint32_t id : coded) {
        carried += freshBytes(informationOf(data, meta, id), seen);
        if (carried >= needed) return true;
    }
    return false;
}

// P and the free allowance of the rule of the header, from a walk of the tree.
struct Carriage {
    std::uint64_t pixels = 0, free = 0;
};
Carriage carriageOf(const Tally& tally) {
    // The decoded picture is converted once more for the caller, which is free as
    // far as the free allowance goes: one coded picture of 48 MP passes.
    return {saturatingAdd(tally.pixels, tally.output),
            std::uint64_t(kHeifFreePixels) + std::min(tally.output, std::uint64_t(kHeifFreePixels))};
}

std::expected<void, ImageIOError> checkItem(QByteArrayView data, const Meta& meta, std::uint32_t id, std::int64_t pixelBudget) {
    Tally tally;
    std::vector<std::uint32_t> path;
    if (auto ok = walk(data, meta, id, std::uint64_t(pixelBudget), path, tally); !ok) return ok;
    const auto [pixels, free] = carriageOf(tally);
    if (!carriesEnough(data, meta, tally.coded, pixels, free))
        return std::unexpected(damaged(QStringLiteral("the image's coded data are far too few for its %1 decoded pixels")
                                           .arg(pixels)));
    return {};
}

}  // namespace

std::expected<void, ImageIOError> checkHeifItemSizes(QByteArrayView data, std::uint32_t id, std::int64_t pixelBudget) {
    const std::optional<Meta> meta = readMeta(data);
    if (!meta) return {};
    return checkItem(data, *meta, id, pixelBudget);
}

std::expected<void, ImageIOError> checkHeifPrimaryImage(QByteArrayView data, std::int64_t pixelBudget) {
    const std::optional<Meta> meta = readMeta(data);
    if (!meta || !meta->primary) return {};
    return checkItem(data, *meta, *meta->primary, pixelBudget);
}

std::optional<DecodeCost> heifPrimaryDecodeCost(QByteArrayView data) {
    const std::optional<Meta> meta = readMeta(data);
    if (!meta || !meta->primary) return std::nullopt;
    Tally tally;
    std::vector<std::uint32_t> path;
    if (!walk(data, *meta, *meta->primary, std::uint64_t(Bitmap::kDefaultPixelBudget), path, tally)) return std::nullopt;
    std::uint64_t coded = 0;
    for (const std::uint32_t id : tally.coded)
        for (const QByteArrayView piece : codedPieces(data, *meta, id)) coded += std::uint64_t(piece.size());
    const auto capped = [](std::uint64_t v) { return std::int64_t(std::min<std::uint64_t>(v, std::uint64_t(1) << 62)); };
    const std::uint64_t output = std::min<std::uint64_t>(tally.output, std::uint64_t(1) << 56);
    return DecodeCost{.format = ImageFileFormat::heic,
                      .decodedPixels = capped(tally.decoded),
                      .bytesAllocated = capped(output * std::uint64_t(kHeifBytesPerDecodedPixel)),
                      .codedBytes = capped(coded)};
}

namespace {

// The bytes a tree's tally needs beyond the free allowance (HeifGrid::neededBytes).
std::uint64_t neededBytesOf(const Tally& tally) {
    const auto [pixels, free] = carriageOf(tally);
    const std::uint64_t per = std::uint64_t(kHeifPixelsPerCodedByte);
    return pixels > free ? (pixels - free + per - 1) / per : 0;
}

// The coded data of `grid.tiles` as the evidence needs them (keys, bytes, codings).
void describeTiles(QByteArrayView data, const Meta& meta, HeifGrid& grid) {
    std::vector<std::vector<QByteArrayView>> pieces;
    std::unordered_map<std::size_t, std::vector<std::size_t>> byHash;  // tiles of distinct data, by hash
    for (const std::uint32_t tile : grid.tiles) {
        // The first tile whose data are byte-identical to this one's, compared in full.
        const std::size_t index = pieces.size();
        pieces.push_back(codedPieces(data, meta, tile));
        std::vector<std::size_t>& same = byHash[hashOf(pieces.back())];
        const auto found = std::find_if(same.begin(), same.end(), [&](std::size_t other) {
            return std::equal(pieces[other].begin(), pieces[other].end(), pieces.back().begin(), pieces.back().end());
        });
        const std::size_t key = found == same.end() ? index : *found;
        if (key == index) same.push_back(index);
        grid.tileKeys.push_back(key);
    }
    const auto places = [&](const std::vector<QByteArrayView>& units) {
        std::vector<HeifGrid::Place> out;
        for (const QByteArrayView unit : units) {
            if (unit.data() < data.data() || unit.data() + unit.size() > data.data() + data.size()) return std::vector<HeifGrid::Place>{};
            out.push_back({qsizetype(unit.data() - data.data()), unit.size()});
        }
        return out;
    };
    for (const std::uint32_t tile : grid.tiles) {
        const std::vector<QByteArrayView> units = informationOf(data, meta, tile);
        std::uint64_t bytes = 0;
        for (const QByteArrayView unit : units) bytes += std::uint64_t(unit.size());
        grid.tileBytes.push_back(bytes);
        HeifGrid::TileCoding coding{.codec = HeifGrid::Codec::other, .configuration = {}, .units = places(units)};
        if (const auto hvcC = meta.hevcConfigurations.find(tile); hvcC != meta.hevcConfigurations.end()) {
            coding.codec = HeifGrid::Codec::hevc;
            coding.configuration = places(hevcConfigurationUnits(hvcC->second));
        } else if (const auto av1C = meta.av1Configurations.find(tile); av1C != meta.av1Configurations.end()) {
            coding.codec = HeifGrid::Codec::av1;
            if (av1C->second.size() > 4) coding.configuration = places({av1C->second.sliced(4)});
        }
        grid.tileCodings.push_back(std::move(coding));
    }
}

}  // namespace

std::optional<HeifStatedSize> heifCodedItemStatedSize(QByteArrayView data, std::uint32_t id) {
    const std::optional<Meta> meta = readMeta(data);
    if (!meta) return std::nullopt;
    const auto type = meta->types.find(id);
    const auto size = meta->sizes.find(id);
    if (type == meta->types.end() || (type->second != fourcc("hvc1") && type->second != fourcc("av01")) ||
        size == meta->sizes.end() || meta->derivedFrom.count(id))
        return std::nullopt;
    return HeifStatedSize{size->second.width, size->second.height};
}

std::uint64_t heifLongestStatedSide(QByteArrayView data) {
    const std::optional<Meta> meta = readMeta(data);
    if (!meta) return 0;
    std::uint64_t longest = 0;
    for (const auto& [id, size] : meta->sizes) longest = std::max({longest, size.width, size.height});
    for (const auto& [id, type] : meta->types) {
        if (type != fourcc("grid") && type != fourcc("iovl")) continue;
        if (const std::optional<Size> canvas = canvasOf(data, *meta, id, type == fourcc("grid")))
            longest = std::max({longest, canvas->width, canvas->height});
    }
    return longest;
}

std::optional<HeifGrid> heifGridOf(QByteArrayView data, std::uint32_t id) {
    const std::optional<Meta> meta = readMeta(data);
    if (!meta) return std::nullopt;
    const auto type = meta->types.find(id);
    const auto parts = meta->derivedFrom.find(id);
    const auto location = meta->locations.find(id);
    if (type == meta->types.end() || type->second != fourcc("grid") || parts == meta->derivedFrom.end() ||
        location == meta->locations.end() || location->second.empty())
        return std::nullopt;
    const std::optional<Size> canvas = canvasOf(data, *meta, id, true);
    const QByteArrayView item = extentBytes(data, *meta, location->second.front());
    if (!canvas || item.size() < 4) return std::nullopt;
    HeifGrid grid;
    grid.transformed = meta->transformed.contains(id);
    if (const auto turns = meta->quarterTurns.find(id); turns != meta->quarterTurns.end()) grid.quarterTurns = turns->second;
    grid.rows = int(std::uint8_t(item[2])) + 1;
    grid.columns = int(std::uint8_t(item[3])) + 1;
    grid.width = canvas->width;
    grid.height = canvas->height;
    if (parts->second.size() != std::size_t(grid.rows) * std::size_t(grid.columns)) return std::nullopt;
    for (const std::uint32_t tile : parts->second) {
        const auto size = meta->sizes.find(tile);
        if (meta->derivedFrom.contains(tile) || meta->transformed.contains(tile) || meta->quarterTurns.contains(tile) ||
            size == meta->sizes.end())
            return std::nullopt;
        if (grid.tiles.empty()) {
            grid.tileWidth = size->second.width;
            grid.tileHeight = size->second.height;
        } else if (size->second.width != grid.tileWidth || size->second.height != grid.tileHeight) {
            return std::nullopt;
        }
        const auto flags = meta->flagBytes.find(tile);
        if (flags == meta->flagBytes.end()) return std::nullopt;
        grid.tiles.push_back(tile);
        grid.hiddenFlags.push_back(qsizetype(flags->second - reinterpret_cast<const std::uint8_t*>(data.data())));
    }
    if (std::uint64_t(grid.columns) * grid.tileWidth < grid.width || std::uint64_t(grid.rows) * grid.tileHeight < grid.height)
        return std::nullopt;
    describeTiles(data, *meta, grid);
    Tally tally;
    std::vector<std::uint32_t> path;
    if (walk(data, *meta, id, std::uint64_t(Bitmap::kDefaultPixelBudget), path, tally)) grid.neededBytes = neededBytesOf(tally);
    return grid;
}

std::optional<HeifGrid> heifCodedImagesOf(QByteArrayView data, std::uint32_t id, std::size_t fewest) {
    const std::optional<Meta> meta = readMeta(data);
    if (!meta) return std::nullopt;
    Tally tally;
    std::vector<std::uint32_t> path;
    if (!walk(data, *meta, id, std::uint64_t(Bitmap::kDefaultPixelBudget), path, tally)) return std::nullopt;
    HeifGrid images;
    images.neededBytes = neededBytesOf(tally);
    if (images.neededBytes == 0 || tally.coded.size() < fewest) return std::nullopt;
    images.transformed = true;
    images.tiles = tally.coded;
    describeTiles(data, *meta, images);
    return images;
}

std::vector<QByteArrayView> bytesAt(QByteArrayView file, const std::vector<HeifGrid::Place>& places) {
    std::vector<QByteArrayView> out;
    for (const HeifGrid::Place& p : places)
        if (p.offset >= 0 && p.size >= 0 && p.offset + p.size <= file.size()) out.push_back(file.sliced(p.offset, p.size));
    return out;
}

// Products of byte counts, past 64 bits.
__extension__ typedef unsigned __int128 Wide;

HeifTileEvidence::HeifTileEvidence(const HeifGrid& grid, QByteArrayView file) : grid_(grid), file_(file) {
    std::vector<bool> counted(grid.tiles.size());
    for (std::size_t i = 0; i < grid.tiles.size() && i < grid.tileKeys.size() && i < grid.tileBytes.size(); ++i)
        if (const std::size_t key = grid.tileKeys[i]; key < counted.size() && !counted[key]) {
            counted[key] = true;
            total_ += grid.tileBytes[key];
        }
    judging_ = grid.neededBytes > 0;
}

void HeifTileEvidence::prepare() {
    std::call_once(prepared_, [this] {
        if (!judging()) return;
        std::vector<std::vector<QByteArrayView>> units;
        for (const HeifGrid::TileCoding& coding : grid_.tileCodings) units.push_back(bytesAt(file_, coding.units));
        fresh_ = freshBytesInOrder(units);
    });
}

bool HeifTileEvidence::claim(std::size_t index) {
    if (!judging() || index >= grid_.tileBytes.size()) return false;
    std::lock_guard lock(mutex_);
    if (!judging_ || credited_ + claimed_ / 2 >= grid_.neededBytes) return false;
    claimed_ += grid_.tileBytes[index];
    return true;
}

bool HeifTileEvidence::record(std::size_t index, std::uint64_t read) {
    if (index >= grid_.tileBytes.size()) return !refused();
    prepare();
    const std::uint64_t bytes = grid_.tileBytes[index];
    std::lock_guard lock(mutex_);
    claimed_ -= std::min(claimed_, bytes);
    if (refused_ || !judging_) return !refused_;
    const std::uint64_t fresh = index < fresh_.size() ? std::min(fresh_[index], bytes) : bytes;
    const std::uint64_t used = std::min(bytes, read);
    credited_ += used > bytes - fresh ? used - (bytes - fresh) : 0;
    seen_ += bytes;
    if (credited_ >= grid_.neededBytes) {
        judging_ = false;
    } else if (Wide(total_) * credited_ < Wide(grid_.neededBytes) * seen_) {
        refused_ = true;
        judging_ = false;
    }
    return !refused_;
}

}  // namespace quill::imageio

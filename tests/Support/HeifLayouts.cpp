/*
 * Builds HEIF files box by box around pictures that libheif has coded, with the layout under the
 * test's control. Coded, grid, overlay and identity items are added first and named by the number
 * each call returns, so parts must exist before the item that uses them; file() then writes the
 * boxes for one primary item. Coded items point into a cache of codings, by which equal tiles are
 * encoded once and can share data. The functions at the end combine these calls into named files
 * whose pictures are large or whose boxes are altered.
 */
#include "Support/HeifLayouts.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>

namespace quill::test {
namespace {

// Writes the low `bytes` bytes of the value, highest first: 258 in 2 bytes is 01 02. Higher bits
// are dropped without notice, so the caller must pick a width that holds its value.
void putBE(QByteArray& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.append(char((value >> (8 * i)) & 0xFF));
}

QByteArray box(const char* type, const QByteArray& payload) {
    QByteArray out;
    putBE(out, std::uint64_t(payload.size()) + 8, 4);
    out.append(type, 4);
    return out + payload;
}

QByteArray fullBox(const char* type, int version, int flags, const QByteArray& payload) {
    QByteArray head;
    putBE(head, std::uint64_t(version), 1);
    putBE(head, std::uint64_t(flags), 3);
    return box(type, head + payload);
}

struct BoxView {
    QByteArray type, whole, payload;
};

// Splits data into the boxes that lie side by side in it, without entering them. Size 0 (to the
// end of the file) and size 1 (a 64-bit size follows) are below 8 and throw here, as does a box
// that runs past the data.
std::vector<BoxView> boxesIn(const QByteArray& data) {
    std::vector<BoxView> boxes;
    for (qsizetype at = 0; at + 8 <= data.size();) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(data.constData() + at);
        const qsizetype size = qsizetype((std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
        if (size < 8 || at + size > data.size()) throw std::runtime_error("unexpected HEIF box layout");
        boxes.push_back({data.mid(at + 4, 4), data.mid(at, size), data.mid(at + 8, size - 8)});
        at += size;
    }
    return boxes;
}

// The result refers into `boxes`, so that vector must outlive its use. Of several boxes of one
// type the first is taken, and a missing one throws.
const BoxView& boxOf(const std::vector<BoxView>& boxes, const char* type) {
    for (const BoxView& b : boxes)
        if (b.type == type) return b;
    throw std::runtime_error(std::string("no HEIF box ") + type);
}

heif_error appendBytes(heif_context*, const void* data, std::size_t size, void* userdata) {
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// `tile` as a HEIF file of one coded image, through libheif and x265 or libaom.
QByteArray codedAlone(const Bitmap& tile, HeifCoding coding, int quality) {
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(ctx, coding == HeifCoding::av1 ? heif_compression_AV1 : heif_compression_HEVC,
                                        &encoder);
    if (!encoder) throw std::runtime_error("no HEIF encoder");
    heif_encoder_set_lossy_quality(encoder, quality);
    if (coding == HeifCoding::hevc) heif_encoder_set_parameter_string(encoder, "preset", "ultrafast");
    else heif_encoder_set_parameter_integer(encoder, "speed", 9);
    heif_image* img = nullptr;
    heif_image_create(tile.width(), tile.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img);
    heif_image_add_plane(img, heif_channel_interleaved, tile.width(), tile.height(), 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(img, heif_channel_interleaved, &stride);
    // Bitmap pixels take 4 bytes and the encoder's plane 3, so the fourth is left out. Rows of the
    // plane start `stride` bytes apart, which can be more than 3 × width.
    for (int y = 0; y < tile.height(); ++y)
        for (int x = 0; x < tile.width(); ++x) std::memcpy(plane + y * stride + x * 3, tile.row(y) + x * 4, 3);
    heif_image_handle* handle = nullptr;
    const heif_error error = heif_context_encode_image(ctx, img, encoder, nullptr, &handle);
    QByteArray out;
    if (error.code == heif_error_Ok) {
        heif_writer writer{1, appendBytes};
        heif_context_write(ctx, &writer, &out);
        heif_image_handle_release(handle);
    }
    heif_image_release(img);
    heif_encoder_release(encoder);
    heif_context_free(ctx);
    if (error.code != heif_error_Ok) throw std::runtime_error(error.message);
    return out;
}

QByteArray paddingBytes(int count, HeifLayout::Padding kind) {
    // A filler unit needs at least 7 bytes: 4 of length, 2 of header and the stop byte. Fewer
    // become zeros. For 64 bytes the length field says 60, and 57 fill bytes lie between the
    // header and the stop byte, so the result is exactly `count` bytes long.
    if (count < 7 || kind == HeifLayout::Padding::zeros) return QByteArray(count, '\0');
    // A filler-data NAL unit (type 38) behind its 4-byte length: 0xFF bytes and the stop bit.
    QByteArray nal;
    putBE(nal, std::uint64_t(count - 4), 4);
    // The unit type sits above the lowest bit of the first header byte, hence the shift; the
    // second byte gives layer 0 and the lowest temporal level.
    nal.append(char(38 << 1)).append(char(1));
    std::uint32_t state = std::uint32_t(count) * 2654435761u;
    for (int i = 0; i < count - 7; ++i) {
        state = state * 1664525u + 1013904223u;
        // Noise never holds 00 00, which would end the unit early for some readers.
        nal.append(kind == HeifLayout::Padding::noise ? char(1 + (state >> 24) % 255) : char(0xFF));
    }
    nal.append(char(0x80));
    return nal;
}

// Random bytes of their own for each `seed`, never 00 00 (which would read as the
// start of an emulation prevention sequence).
QByteArray randomBytes(int count, std::uint32_t seed) {
    QByteArray out;
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (int i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        out.append(char(1 + (state >> 24) % 255));
    }
    return out;
}

// HEVC data (NAL units behind 4-byte lengths) with each slice segment changed by
// `change`, and its length set anew.
template <typename Change>
QByteArray withSlicesChanged(const QByteArray& data, Change change) {
    // Walks the length-prefixed units and copies them across. A step uses the length read from the
    // input, while the length written is that of the changed unit, so `change` may grow or shrink
    // it.
    QByteArray out;
    for (qsizetype at = 0; at + 4 <= data.size();) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(data.constData() + at);
        const qsizetype length = qsizetype((std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
        QByteArray nal = data.mid(at + 4, length);
        // The type is the six bits above the lowest one. In HEVC the types below 32 are coded
        // slices; parameter sets, messages and filler units have higher ones and pass unchanged.
        if (!nal.isEmpty() && ((std::uint8_t(nal[0]) >> 1) & 0x3f) < 32) change(nal);
        putBE(out, std::uint64_t(nal.size()), 4);
        out += nal;
        at += 4 + length;
    }
    return out;
}

// AV1 data (units in the low-overhead format, each with its size) with the payload of
// each frame and tile group unit changed by `change` (the last tile's data runs to
// the unit's end, so bytes added there follow that tile's), and its size set anew.
template <typename Change>
QByteArray withTileGroupsChanged(const QByteArray& data, Change change) {
    QByteArray out;
    for (qsizetype at = 0; at < data.size();) {
        // In the header byte, bits 3 to 6 hold the type, bit 2 tells of an extension byte and bit
        // 1 of a size field. Without a size the unit runs to the end of the data.
        const auto header = std::uint8_t(data[at]);
        const int type = (header >> 3) & 0xF;
        const bool extension = header & 0x4, sized = header & 0x2;
        qsizetype p = at + 1 + (extension ? 1 : 0);
        std::uint64_t size = 0;
        // Sizes are stored 7 bits to a byte, lowest first, the top bit meaning that more follow:
        // AC 02 is 0x2C + 2 × 128 = 300. No more than 8 bytes are read.
        if (sized)
            for (int i = 0; i < 8 && p < data.size(); ++i) {
                const auto b = std::uint8_t(data[p++]);
                size |= std::uint64_t(b & 0x7F) << (7 * i);
                if (!(b & 0x80)) break;
            }
        else
            size = std::uint64_t(data.size() - p);
        QByteArray payload = data.mid(p, qsizetype(size));
        if (type == 6 || type == 4) change(payload);
        out += data.mid(at, 1 + (extension ? 1 : 0)).replace(0, 1, QByteArray(1, char(header | 0x2)));
        // The test for the end comes after the byte, so a size of 0 still writes one byte, 00, and
        // 300 writes AC 02.
        for (std::uint64_t v = std::uint64_t(payload.size());;) {
            const auto b = std::uint8_t(v & 0x7F);
            v >>= 7;
            out.append(char(v ? b | 0x80 : b));
            if (!v) break;
        }
        out += payload;
        at = p + qsizetype(size);
    }
    return out;
}

}  // namespace

const HeifLayout::Coding& HeifLayout::codingOf(const Bitmap& tile, HeifCoding codingKind, int quality) {
    // The key holds the pixels themselves, so equal pictures in different bitmaps meet in one
    // entry and are encoded once. The height is not stored apart: with the width given, the byte
    // count settles it.
    QByteArray key;
    putBE(key, std::uint64_t(tile.width()), 4);
    putBE(key, std::uint64_t(codingKind), 1);
    putBE(key, std::uint64_t(quality), 1);
    key.append(reinterpret_cast<const char*>(tile.bits()), qsizetype(tile.byteCount()));
    auto found = codings_.find(key);
    if (found != codings_.end()) return found->second;
    const std::vector<BoxView> top = boxesIn(codedAlone(tile, codingKind, quality));
    Coding coding;
    coding.data = boxOf(top, "mdat").payload;
    coding.itemType = codingKind == HeifCoding::av1 ? "av01" : "hvc1";
    const std::vector<BoxView> meta = boxesIn(boxOf(top, "meta").payload.mid(4));
    // The coding's own 'ispe' is left out because file() writes one with the size the item states,
    // which may differ. The other property boxes are kept whole and in order.
    for (const BoxView& p : boxesIn(boxOf(boxesIn(boxOf(meta, "iprp").payload), "ipco").payload))
        if (p.type != "ispe") coding.properties += p.whole;
    return codings_.emplace(key, coding).first->second;
}

int HeifLayout::coded(const Bitmap& tile, const CodedOptions& options) {
    const Coding& known = codingOf(tile, options.coding, options.quality);
    // The cast lets `firstItem` be set below. Items keep this address, and file() tells codings
    // apart by it, so entries of the cache must neither move nor be erased while the layout is in
    // use.
    Coding& coding = const_cast<Coding&>(known);
    Item item;
    item.type = coding.itemType;
    item.inIdat = options.inIdat;
    item.width = options.statedWidth ? options.statedWidth : std::uint32_t(tile.width());
    item.height = options.statedHeight ? options.statedHeight : std::uint32_t(tile.height());
    item.coding = &coding;
    // Item numbers start at 1, which leaves 0 free to mean "no item yet" in `firstItem` and "not
    // shared" in `sharesWith`.
    const int id = int(items_.size()) + 1;
    // The first item of a coding stores its data even when sharing is asked for. Later sharing
    // items take its extent as it is, so padding, random bytes and repeated pictures in their own
    // options have no effect.
    if (options.shared && coding.firstItem != 0) {
        item.sharesWith = coding.firstItem;
    } else {
        QByteArray data = coding.data;
        if (options.junkAfterSlice > 0) {
            // The item's number seeds the bytes, so tiles of one coding get different data.
            const auto junk = [&](QByteArray& unit) { unit += randomBytes(options.junkAfterSlice, std::uint32_t(id)); };
            data = options.coding == HeifCoding::av1 ? withTileGroupsChanged(data, junk) : withSlicesChanged(data, junk);
        }
        if (options.nearCopy > 0)
            data = withSlicesChanged(data, [&](QByteArray& nal) {
                // A byte of the last quarter, changed by an amount of its own: items of
                // different numbers differ in where or by how much.
                const int span = std::max<int>(1, int(nal.size()) / 4);
                // With a unit of 400 bytes the span is 100: copy 1 changes the last byte by XOR 1,
                // copy 100 the byte at 300, and copy 101 the last byte again, by XOR 2. The XOR
                // value starts at 1 because 0 would change nothing.
                const qsizetype at = nal.size() - 1 - (options.nearCopy - 1) % span;
                nal[at] = char(std::uint8_t(nal[at]) ^ std::uint8_t(1 + (options.nearCopy - 1) / span));
            });
        // Four zero bytes read as a length of 0, a unit with no content. It goes after the first
        // picture, before any repeats; `pictures` of 0 or 1 adds no repeat, and 16 adds 15.
        const QByteArray emptyUnit = options.emptyUnitAfterFirst ? QByteArray(4, '\0') : QByteArray();
        item.ownData = data + emptyUnit + data.repeated(std::max(1, options.pictures) - 1) +
                       paddingBytes(options.padding, options.kind);
        if (coding.firstItem == 0) coding.firstItem = id;
    }
    items_.push_back(item);
    return id;
}

int HeifLayout::grid(int columns, int rows, const std::vector<int>& parts, std::uint32_t width, std::uint32_t height) {
    // The row and column counts are stored less one in a byte each, so 256 is stored as 255 and 0
    // could not be expressed.
    if (columns < 1 || rows < 1 || columns > 256 || rows > 256) throw std::invalid_argument("grid of 1 to 256 × 256 tiles");
    Item item;
    item.type = "grid";
    // The canvas defaults to the tile count times the first part's size, so `parts` must not be
    // empty; explicit sizes may disagree with the tiles. `parts` runs row by row.
    item.width = width ? width : std::uint32_t(columns) * this->width(parts.front());
    item.height = height ? height : std::uint32_t(rows) * this->height(parts.front());
    // A canvas side of 65,536 no longer fits 16 bits, so both sides then take 4 bytes and the flag
    // byte says so.
    const bool wide = item.width > 65535 || item.height > 65535;
    putBE(item.ownData, 0, 1);
    putBE(item.ownData, wide ? 1 : 0, 1);
    putBE(item.ownData, std::uint64_t(rows - 1), 1);
    putBE(item.ownData, std::uint64_t(columns - 1), 1);
    putBE(item.ownData, item.width, wide ? 4 : 2);
    putBE(item.ownData, item.height, wide ? 4 : 2);
    item.parts = parts;
    items_.push_back(item);
    return int(items_.size());
}

int HeifLayout::overlay(std::uint32_t width, std::uint32_t height, const std::vector<Placed>& parts) {
    Item item;
    item.type = "iovl";
    item.width = width;
    item.height = height;
    putBE(item.ownData, 0, 1);
    putBE(item.ownData, 1, 1);  // 32-bit sizes and offsets
    for (int c = 0; c < 4; ++c) putBE(item.ownData, 0xFFFF, 2);  // fill: opaque white
    putBE(item.ownData, width, 4);
    putBE(item.ownData, height, 4);
    for (const Placed& p : parts) {
        // Offsets may be negative: the cast keeps the bits, so -1 is written as FF FF FF FF, which
        // a reader takes as signed.
        putBE(item.ownData, std::uint32_t(p.x), 4);
        putBE(item.ownData, std::uint32_t(p.y), 4);
        item.parts.push_back(p.item);
    }
    items_.push_back(item);
    return int(items_.size());
}

// Adds an item that presents another one unchanged. It has no data of its own, which file()
// recognises by the empty `ownData` and writes as an item without an extent.
int HeifLayout::identity(int part) {
    Item item;
    item.type = "iden";
    item.width = width(part);
    item.height = height(part);
    item.parts = {part};
    items_.push_back(item);
    return int(items_.size());
}

// Writes 'ftyp', 'meta' and 'mdat' in that order. Property boxes are gathered and numbered first,
// then come the item tables that refer to these numbers, and last the data extents, whose offsets
// depend on the size of what lies before them.
QByteArray HeifLayout::file(int primary) const {
    // Property boxes: each coding's own (in order of first use), then one 'ispe' a size.
    QByteArray ipco;
    // Properties are numbered from 1 by their place in 'ipco', so each box appended there must go
    // with exactly one ++count.
    int count = 0;
    std::map<const Coding*, std::vector<std::pair<int, QByteArray>>> codingProperties;  // index, type
    // By item: its own crop box, and its mirror and colour boxes in the order they apply.
    std::map<int, int> cropProperty;
    std::map<int, std::vector<int>> ownProperties;
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> sizeProperty;
    std::map<int, int> rotationProperty;  // by quarter turns
    for (const Item& item : items_) {
        if (item.coding && !codingProperties.contains(item.coding)) {
            auto& indexes = codingProperties[item.coding];
            for (const BoxView& p : boxesIn(item.coding->properties)) {
                ipco += p.whole;
                indexes.emplace_back(++count, p.type);
            }
        }
        const int index = int(&item - items_.data());
        if (item.cropWidth > 0 && item.cropHeight > 0) {
            QByteArray clap;
            // Four fractions: width, height and the two offsets of the crop's centre from the
            // picture's. Offsets of 0/1 keep the crop centred.
            for (const std::uint32_t v : {item.cropWidth, 1u, item.cropHeight, 1u, 0u, 1u, 0u, 1u}) putBE(clap, v, 4);
            ipco += box("clap", clap);
            cropProperty[index] = ++count;
        }
        if (item.mirrorAxis >= 0) {
            ipco += box("imir", QByteArray(1, char(item.mirrorAxis & 1)));
            ownProperties[index].push_back(++count);
        }
        if (item.colour && !item.colour->isEmpty()) {
            ipco += *item.colour;
            ownProperties[index].push_back(++count);
        }
        if (item.quarterTurns % 4 != 0 && !rotationProperty.contains(item.quarterTurns % 4)) {
            ipco += box("irot", QByteArray(1, char(item.quarterTurns % 4)));
            rotationProperty[item.quarterTurns % 4] = ++count;
        }
        const auto size = std::pair(item.width, item.height);
        if (!sizeProperty.contains(size)) {
            QByteArray ispe;
            putBE(ispe, item.width, 4);
            putBE(ispe, item.height, 4);
            ipco += fullBox("ispe", 0, 0, ispe);
            sizeProperty[size] = ++count;
        }
    }
    // The associations below store a 15-bit number, with the top bit of the 16 marking the
    // property as essential, so 32,767 is the highest number that fits.
    if (count > 0x7fff) throw std::invalid_argument("too many properties");
    QByteArray ipma, iinf, iref;
    putBE(ipma, items_.size(), 4);
    putBE(iinf, items_.size(), 2);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const Item& item = items_[i];
        const int id = int(i) + 1;
        std::vector<int> associated;
        // A colour set on the item replaces the coding's 'colr'; set but empty, it leaves the item
        // with no colour box.
        if (item.coding)
            for (const auto& [index, type] : codingProperties.at(item.coding))
                if (!item.colour || type != "colr") associated.push_back(index);
        const std::size_t essential = associated.size();  // the coding's own properties
        // Order matters from here on: readers apply crop, rotation and mirror in the order listed.
        associated.push_back(sizeProperty.at({item.width, item.height}));
        if (const auto it = cropProperty.find(int(i)); it != cropProperty.end()) associated.push_back(it->second);
        if (item.quarterTurns % 4 != 0) associated.push_back(rotationProperty.at(item.quarterTurns % 4));
        if (const auto it = ownProperties.find(int(i)); it != ownProperties.end())
            associated.insert(associated.end(), it->second.begin(), it->second.end());
        putBE(ipma, std::uint64_t(id), 2);
        putBE(ipma, associated.size(), 1);
        for (std::size_t k = 0; k < associated.size(); ++k) {
            // Position `essential` holds the size, the one property a reader may ignore. With two
            // coding properties, 0 and 1 are marked, 2 is not, and 3 onwards are; a derived item
            // starts with its size at 0.
            const bool isEssential = (item.coding && k < essential) || (k > essential);
            putBE(ipma, (isEssential ? 0x8000u : 0u) | std::uint64_t(associated[k]), 2);
        }
        QByteArray infe;
        putBE(infe, std::uint64_t(id), 2);
        putBE(infe, 0, 2);
        infe.append(item.type);
        infe.append('\0');
        // The flag 1 hides an item, so just the primary shows as a picture of its own and its
        // tiles do not.
        iinf += fullBox("infe", 2, id == primary ? 0 : 1, infe);
        if (!item.parts.empty()) {
            QByteArray dimg;
            putBE(dimg, std::uint64_t(id), 2);
            putBE(dimg, item.parts.size(), 2);
            for (int part : item.parts) putBE(dimg, std::uint64_t(part), 2);
            iref += box("dimg", dimg);
        }
    }
    QByteArray pitm;
    putBE(pitm, std::uint64_t(primary), 2);
    QByteArray hdlr(4, '\0');
    hdlr += QByteArray("pict") + QByteArray(12, '\0') + QByteArray(1, '\0');

    // 'iloc' version 1 with 4-byte offsets and lengths; coded data in 'mdat', whose
    // place is known once the boxes before it are.
    QByteArray idat, mdat;
    // Called twice: first with 0 to learn the size of 'meta', then with the true place of the
    // data. This works because offsets always take 4 bytes, so the size does not depend on the
    // argument. Both data buffers are emptied at the start, or the second call would append
    // everything again.
    const auto metaBox = [&](std::uint64_t mdatPayload) {
        idat.clear();
        mdat.clear();
        std::map<int, std::tuple<int, std::uint64_t, std::uint64_t>> where;  // coded items' extents
        QByteArray entries;
        int located = 0;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            const Item& item = items_[i];
            const int id = int(i) + 1;
            // Method 0 counts the offset from the start of the file, method 1 from the start of
            // the 'idat' payload.
            int method = 0;
            std::uint64_t offset = 0, length = 0;
            if (item.coding) {
                if (item.sharesWith) {
                    std::tie(method, offset, length) = where.at(item.sharesWith);
                } else if (item.inIdat) {
                    method = 1;
                    offset = std::uint64_t(idat.size());
                    length = std::uint64_t(item.ownData.size());
                    idat += item.ownData;
                    where[id] = {method, offset, length};
                } else {
                    offset = mdatPayload + std::uint64_t(mdat.size());
                    length = std::uint64_t(item.ownData.size());
                    mdat += item.ownData;
                    where[id] = {method, offset, length};
                }
            } else if (!item.ownData.isEmpty()) {
                method = 1;
                offset = std::uint64_t(idat.size());
                length = std::uint64_t(item.ownData.size());
                idat += item.ownData;
            }  // 'iden' has no data: no extent
            putBE(entries, std::uint64_t(id), 2);
            putBE(entries, std::uint64_t(method), 2);
            putBE(entries, 0, 2);
            if (!item.coding && item.ownData.isEmpty()) {
                putBE(entries, 0, 2);
            } else {
                putBE(entries, 1, 2);
                putBE(entries, offset, 4);
                putBE(entries, length, 4);
            }
            ++located;
        }
        QByteArray iloc;
        // Two 4-bit sizes to a byte: offsets and lengths take 4 bytes; base offset and extent
        // index take 0, so the entries leave them out.
        putBE(iloc, 0x44, 1);
        putBE(iloc, 0x00, 1);
        putBE(iloc, std::uint64_t(located), 2);
        iloc += entries;
        return fullBox("meta", 0, 0,
                       fullBox("hdlr", 0, 0, hdlr) + fullBox("pitm", 0, 0, pitm) + fullBox("iloc", 1, 0, iloc) +
                           fullBox("iinf", 0, 0, iinf) + fullBox("iref", 0, 0, iref) +
                           box("iprp", box("ipco", ipco) + fullBox("ipma", 0, 1, ipma)) + box("idat", idat));
    };
    // A file of AV1 items is branded only 'mif1', as the HEIF structure alone.
    const bool av1 = std::any_of(items_.begin(), items_.end(), [](const Item& i) { return i.type == "av01"; });
    const QByteArray ftyp = av1 ? box("ftyp", QByteArray("mif1", 4) + QByteArray(4, '\0') + QByteArray("mif1", 4))
                                : box("ftyp", QByteArray("heic", 4) + QByteArray(4, '\0') + QByteArray("mif1heic", 8));
    // With the 24-byte 'ftyp' of an HEVC file and a 'meta' of, say, 500 bytes, the payload starts
    // at 24 + 500 + 8 = 532, the 8 being the header of 'mdat'.
    const std::uint64_t mdatPayload = std::uint64_t(ftyp.size() + metaBox(0).size()) + 8;
    const QByteArray meta = metaBox(mdatPayload);
    // `mdat` was filled by the metaBox call just above and matches its offsets, so this box must
    // be built after it.
    return ftyp + meta + box("mdat", mdat);
}

QByteArray nclxColour(int primaries, int transfer, int matrix, bool fullRange) {
    // Three 16-bit codes follow, then a byte whose top bit states full range. The result is a
    // complete box, as an item's `colour` must be, since file() copies that in unchanged.
    QByteArray payload("nclx");
    putBE(payload, std::uint64_t(primaries), 2);
    putBE(payload, std::uint64_t(transfer), 2);
    putBE(payload, std::uint64_t(matrix), 2);
    putBE(payload, fullRange ? 0x80 : 0, 1);
    return box("colr", payload);
}

QByteArray makeHeicGrid(const Bitmap& tile, int columns, int rows, bool sharedData) {
    HeifLayout layout;
    std::vector<int> tiles;
    for (int t = 0; t < columns * rows; ++t) tiles.push_back(layout.coded(tile, {.shared = sharedData}));
    return layout.file(layout.grid(columns, rows, tiles));
}

namespace {

Bitmap flat(int side) {
    Bitmap image = *Bitmap::allocate(side, side);
    for (int y = 0; y < side; ++y) {
        std::uint8_t* p = image.mutableRow(y);
        for (int x = 0; x < side; ++x, p += 4) p[0] = 90, p[1] = 120, p[2] = 150, p[3] = 255;
    }
    return image;
}

// `columns` × `rows` coded items of `tile` in `layout`, made by `options(index)`.
template <typename Options>
std::vector<int> tilesOf(HeifLayout& layout, const Bitmap& tile, int count, Options options) {
    std::vector<int> items;
    for (int t = 0; t < count; ++t) items.push_back(layout.coded(tile, options(t)));
    return items;
}

HeifLayout::CodedOptions ownCopy(int) { return {}; }

// A 512² tile of a smooth gradient, which codes in a few kilobytes: a tile of a real photo.
Bitmap smoothTile() {
    Bitmap image = *Bitmap::allocate(512, 512);
    for (int y = 0; y < 512; ++y) {
        std::uint8_t* p = image.mutableRow(y);
        for (int x = 0; x < 512; ++x, p += 4)
            p[0] = std::uint8_t(60 + x / 4), p[1] = std::uint8_t(90 + y / 4), p[2] = std::uint8_t(100 + (x + y) / 8), p[3] = 255;
    }
    return image;
}

}  // namespace

// Gathers files whose pictures need far more work to decode than their bytes suggest, each built
// in a layout of its own so that items do not mix. A 20x20 grid of 512-pixel tiles is 10,240
// pixels a side, about 105 million pixels.
std::vector<NamedFile> costlyHeifLayouts() {
    const Bitmap tile512 = flat(512), tile128 = flat(128), tile64 = flat(64), tile4096 = flat(4096);
    std::vector<NamedFile> files;
    const auto add = [&](std::string name, const HeifLayout& layout, int primary) {
        files.push_back({std::move(name), layout.file(primary)});
    };
    // A grid of own copies of one flat tile, at several sizes and tile sizes.
    const auto ownGrid = [&](HeifLayout& layout, const Bitmap& tile, int columns, int rows) {
        return layout.grid(columns, rows, tilesOf(layout, tile, columns * rows, ownCopy));
    };
    for (const auto& [side, columns, rows] :
         {std::tuple(512, 20, 20), std::tuple(512, 45, 45), std::tuple(512, 40, 22), std::tuple(512, 32, 32),
          std::tuple(4096, 5, 5), std::tuple(4096, 3, 2), std::tuple(64, 128, 128), std::tuple(64, 60, 60),
          std::tuple(64, 256, 40), std::tuple(64, 32, 32), std::tuple(64, 24, 20), std::tuple(128, 30, 30)}) {
        HeifLayout layout;
        // A side not named here falls through to the 4096 tile, so a new side in the list above
        // needs a case of its own, or the file's name would state the wrong tile.
        const Bitmap& tile = side == 512 ? tile512 : side == 64 ? tile64 : side == 128 ? tile128 : tile4096;
        add("grid " + std::to_string(columns) + "x" + std::to_string(rows) + " of own copies of a flat " +
                std::to_string(side) + " tile",
            layout, ownGrid(layout, tile, columns, rows));
    }
    // Padding inside each tile's own extent: filler NAL units, zeros, or a length
    // that differs from tile to tile so that no two tiles are byte-identical.
    for (const auto& [padding, kind, varied] :
         {std::tuple(4096, HeifLayout::Padding::filler, false), std::tuple(1024, HeifLayout::Padding::zeros, false),
          std::tuple(4096, HeifLayout::Padding::noise, false),
          std::tuple(64, HeifLayout::Padding::filler, true), std::tuple(200, HeifLayout::Padding::zeros, true)}) {
        HeifLayout layout;
        // Varying lengths go 8, 15, 22 and wrap at the padding: with 64, tile 9 gets 8 + 63 = 71
        // and tile 10 gets 8 + 70 % 64 = 14. Starting at 8 keeps them long enough for a filler
        // unit.
        const auto padded = [&](int t) {
            return HeifLayout::CodedOptions{.padding = varied ? 8 + (t * 7) % padding : padding, .kind = kind};
        };
        const char* what = kind == HeifLayout::Padding::zeros ? "zeros" : kind == HeifLayout::Padding::noise ? "noise" : "filler";
        add("grid 30x30 of flat 512 tiles padded with " + std::string(what) +
                (varied ? ", lengths varying" : ", " + std::to_string(padding) + " bytes"),
            layout, layout.grid(30, 30, tilesOf(layout, tile512, 30 * 30, padded)));
    }
    // The grid under an overlay (its tiles shared or own copies) and under overlays in turn.
    for (bool shared : {true, false}) {
        HeifLayout layout;
        const int side = shared ? 45 : 30;
        const int grid = layout.grid(side, side, tilesOf(layout, tile512, side * side, [&](int) {
                                         return HeifLayout::CodedOptions{.shared = shared};
                                     }));
        add("overlay of a " + std::to_string(side) + "x" + std::to_string(side) + " grid of " +
                (shared ? "one shared" : "own copies of a") + " flat tile",
            layout, layout.overlay(layout.width(grid), layout.height(grid), {{grid, 0, 0}}));
    }
    {
        HeifLayout layout;
        int item = ownGrid(layout, tile512, 30, 30);
        for (int depth = 0; depth < 4; ++depth) item = layout.overlay(layout.width(item), layout.height(item), {{item, 0, 0}});
        add("four overlays over a 30x30 grid", layout, item);
    }
    {
        HeifLayout layout;
        int item = ownGrid(layout, tile512, 30, 30);
        for (int depth = 0; depth < 3; ++depth) item = layout.identity(item);
        add("identity chain over a 30x30 grid", layout, item);
    }
    {
        HeifLayout layout;
        std::vector<int> grids;
        // The nine inner grids hold 100 tiles each and are themselves the parts of the outer one:
        // 900 tiles, 15,360 pixels a side.
        for (int g = 0; g < 9; ++g) grids.push_back(ownGrid(layout, tile512, 10, 10));
        add("grid 3x3 of 10x10 grids", layout, layout.grid(3, 3, grids));
    }
    {
        HeifLayout layout;
        std::vector<int> overlays;
        for (int g = 0; g < 16; ++g) {
            const int grid = ownGrid(layout, tile512, 7, 7);
            overlays.push_back(layout.overlay(layout.width(grid), layout.height(grid), {{grid, 0, 0}}));
        }
        add("grid 4x4 of overlays of 7x7 grids", layout, layout.grid(4, 4, overlays));
    }
    // The coded picture is larger than its 'ispe' says: 576 tiles of 1024 a side hold about 604
    // million pixels, where the stated sizes add up to 2.4 million.
    for (const auto& [side, stated] : {std::pair(1024, 64), std::pair(4096, 512)}) {
        HeifLayout layout;
        const Bitmap tile = flat(side);
        const auto small = [&](int) {
            return HeifLayout::CodedOptions{.statedWidth = std::uint32_t(stated), .statedHeight = std::uint32_t(stated)};
        };
        const int columns = side == 1024 ? 24 : 4;
        add("grid " + std::to_string(columns) + "x" + std::to_string(columns) + " of flat " + std::to_string(side) +
                " tiles stated as " + std::to_string(stated),
            layout, layout.grid(columns, columns, tilesOf(layout, tile, columns * columns, small)));
    }
    {
        HeifLayout layout;
        const auto many = [](int) { return HeifLayout::CodedOptions{.pictures = 16}; };
        add("grid 8x8 of flat 512 tiles of 16 pictures each", layout, layout.grid(8, 8, tilesOf(layout, tile512, 64, many)));
    }
    {
        // One coded picture of one colour, no grid: 63 MP.
        Bitmap picture = *Bitmap::allocate(9000, 7000);
        std::memset(picture.mutableBits(), 160, std::size_t(picture.byteCount()));
        HeifLayout layout;
        add("one flat coded picture of 9000x7000", layout, layout.coded(picture));
    }
    // Tiles whose slices each carry random bytes of their own after their end, or
    // that are near-copies of one smooth tile, each in 'mdat' or 'idat', with or
    // without a rotation on the grid.
    const Bitmap smooth = smoothTile();
    // The values are columns (and rows), random bytes, near-copies, 'idat' and quarter turns. No
    // case has both random bytes and near-copies, and the name mentions the one that applies.
    for (const auto& [columns, junk, nearCopies, idat, turns] :
         {std::tuple(32, 1700, false, false, 0), std::tuple(30, 800, false, false, 0), std::tuple(32, 1700, false, false, 1),
          std::tuple(30, 1600, false, true, 0), std::tuple(32, 0, true, false, 0), std::tuple(20, 0, true, false, 3),
          std::tuple(30, 0, true, true, 0)}) {
        HeifLayout layout;
        const auto tile = [&](int t) {
            return HeifLayout::CodedOptions{.junkAfterSlice = junk, .nearCopy = nearCopies ? t + 1 : 0, .inIdat = idat};
        };
        const int grid = layout.grid(columns, columns, tilesOf(layout, nearCopies ? smooth : tile512, columns * columns, tile));
        if (turns != 0) layout.rotate(grid, turns);
        add("grid " + std::to_string(columns) + "x" + std::to_string(columns) + " of " +
                (nearCopies ? std::string("near-copies of a smooth 512 tile")
                            : "flat 512 tiles with " + std::to_string(junk) + " random bytes after each slice") +
                (idat ? ", in idat" : "") + (turns != 0 ? ", rotated" : ""),
            layout, grid);
    }
    // One picture coded many times over, the copies after an empty NAL unit.
    for (const auto& [side, pictures] : {std::pair(4096, 8), std::pair(2048, 64)}) {
        // 8 pictures of 4096 a side are about 134 million pixels, 64 of 2048 about 268 million,
        // though the item states the size of one.
        HeifLayout layout;
        add("one flat " + std::to_string(side) + " picture coded " + std::to_string(pictures) +
                " times, an empty NAL unit after the first",
            layout, layout.coded(flat(side), {.pictures = pictures, .emptyUnitAfterFirst = true}));
    }
    // AV1 pictures far larger than their 'ispe' states.
    for (const int side : {4096, 8192}) {
        HeifLayout layout;
        add("AV1 picture of " + std::to_string(side) + "x" + std::to_string(side) + " stated as 64x64", layout,
            layout.coded(flat(side), {.statedWidth = 64, .statedHeight = 64, .coding = HeifCoding::av1}));
    }
    {
        // One overlay stacking the same grid many times.
        HeifLayout layout;
        const int grid = ownGrid(layout, tile512, 8, 8);
        std::vector<HeifLayout::Placed> placed;
        // The overlay lists the same grid 16 times at one spot: the canvas is 4096 a side, yet a
        // reader that decodes each part anew handles 16 times as many pixels.
        for (int k = 0; k < 16; ++k) placed.push_back({grid, 0, 0});
        add("overlay of one 8x8 grid 16 times", layout, layout.overlay(layout.width(grid), layout.height(grid), placed));
    }
    return files;
}

// Tile `index` of a grid of gentle waves, each tile its own picture: smooth, and
// coded by HEVC's prediction in far fewer bytes than its samples' differences.
Bitmap waveTile(int side, int index) {
    Bitmap tile = *Bitmap::allocate(side, side);
    for (int y = 0; y < side; ++y) {
        std::uint8_t* p = tile.mutableRow(y);
        for (int x = 0; x < side; ++x, p += 4) {
            // The wave lies between -1 and 1, so red stays in 68…188 and green in 70…150, and blue
            // runs from 90 to 119: none leaves a byte. `index` shifts the phase by 37 columns and
            // 11 rows, which makes the tiles differ.
            const double wave = std::sin((x + 37 * index) / 40.0) * std::cos((y + 11 * index) / 55.0);
            p[0] = std::uint8_t(128 + 60 * wave), p[1] = std::uint8_t(110 + 40 * wave);
            p[2] = std::uint8_t(90 + 30 * x / side), p[3] = 255;
        }
    }
    return tile;
}

// Here the random bytes add real weight to the file for its pixels: 3,700 for a tile of 512 × 512
// is a byte for about 71 pixels, before the coded slice itself is counted.
std::vector<NamedFile> junkAfterSliceHeifGrids() {
    std::vector<NamedFile> files;
    std::map<int, Bitmap> tiles;
    enum Also { plain, mirrored, cropped, mirroredAndCropped };
    for (const auto& [side, columns, rows, junk, idat, turns, also] :
         {std::tuple(512, 24, 24, 3700, false, 0, plain), std::tuple(512, 26, 26, 4200, false, 1, plain),
          std::tuple(512, 24, 20, 4000, true, 0, plain), std::tuple(512, 20, 20, 3000, false, 0, plain),
          std::tuple(512, 16, 12, 6000, true, 3, plain), std::tuple(256, 32, 32, 1400, false, 0, plain),
          std::tuple(768, 16, 12, 9000, false, 0, plain), std::tuple(512, 24, 24, 3700, false, 0, mirrored),
          std::tuple(512, 20, 20, 3000, true, 1, mirrored), std::tuple(512, 24, 20, 4000, false, 0, cropped),
          std::tuple(256, 32, 32, 1400, false, 2, mirroredAndCropped)}) {
        if (!tiles.contains(side)) tiles.emplace(side, flat(side));
        HeifLayout layout;
        const auto tile = [&](int) { return HeifLayout::CodedOptions{.junkAfterSlice = junk, .inIdat = idat}; };
        const int grid = layout.grid(columns, rows, tilesOf(layout, tiles.at(side), columns * rows, tile));
        if (turns != 0) layout.rotate(grid, turns);
        if (also == mirrored || also == mirroredAndCropped) layout.mirror(grid, 0);
        // The crop is centred, so taking two tile sides off the width and the height removes one
        // tile at each edge: 24 columns of 512 go from 12,288 to 11,264 pixels.
        if (also == cropped || also == mirroredAndCropped)
            layout.crop(grid, layout.width(grid) - 2 * std::uint32_t(side), layout.height(grid) - 2 * std::uint32_t(side));
        files.push_back({"grid " + std::to_string(columns) + "x" + std::to_string(rows) + " of flat " + std::to_string(side) +
                             " tiles with " + std::to_string(junk) + " random bytes after each slice, paying for them" +
                             (idat ? ", in idat" : "") + (turns != 0 ? ", rotated" : "") +
                             (also == mirrored || also == mirroredAndCropped ? ", mirrored" : "") +
                             (also == cropped || also == mirroredAndCropped ? ", cropped" : ""),
                         layout.file(grid)});
    }
    // The same grid under an overlay or an identity, which libheif decodes whole.
    for (const bool overlaid : {true, false}) {
        HeifLayout layout;
        const auto tile = [&](int) { return HeifLayout::CodedOptions{.junkAfterSlice = 6000}; };
        const int grid = layout.grid(16, 16, tilesOf(layout, flat(512), 16 * 16, tile));
        const int top = overlaid ? layout.overlay(layout.width(grid), layout.height(grid), {{grid, 0, 0}}) : layout.identity(grid);
        files.push_back({std::string(overlaid ? "overlay" : "identity") +
                             " over a grid 16x16 of flat 512 tiles with 6000 random bytes after each slice, paying for them",
                         layout.file(top)});
    }
    return files;
}

// Like the grids above with random bytes, but of tiles that are not flat, and in both codings: for
// HEVC the bytes go behind slice units, for AV1 behind tile group data, as coded() picks by the
// coding.
std::vector<NamedFile> smoothJunkAfterSliceHeifGrids() {
    std::vector<NamedFile> files;
    const Bitmap smooth = smoothTile();
    const auto named = [](HeifCoding coding) { return std::string(coding == HeifCoding::av1 ? " (AV1)" : ""); };
    for (const auto& [columns, junk, idat, turns, coding] :
         {std::tuple(12, 3000, true, 0, HeifCoding::hevc), std::tuple(16, 12000, false, 1, HeifCoding::hevc),
          std::tuple(24, 3000, false, 0, HeifCoding::hevc), std::tuple(12, 3000, true, 0, HeifCoding::av1),
          std::tuple(24, 3000, false, 1, HeifCoding::av1)}) {
        HeifLayout layout;
        const auto tile = [&](int) { return HeifLayout::CodedOptions{.coding = coding, .junkAfterSlice = junk, .inIdat = idat}; };
        const int grid = layout.grid(columns, columns, tilesOf(layout, smooth, columns * columns, tile));
        if (turns != 0) layout.rotate(grid, turns);
        files.push_back({"grid " + std::to_string(columns) + "x" + std::to_string(columns) + " of copies of a smooth 512 tile with " +
                             std::to_string(junk) + " random bytes after each slice" + (idat ? ", in idat" : "") +
                             (turns != 0 ? ", rotated" : "") + named(coding),
                         layout.file(grid)});
    }
    for (const auto& [turns, coding] : {std::pair(1, HeifCoding::hevc), std::pair(0, HeifCoding::av1)}) {
        HeifLayout layout;
        std::vector<int> tiles;
        // Each index gives a different picture, so the 36 tiles are encoded apart and share no
        // coding.
        for (int t = 0; t < 6 * 6; ++t)
            tiles.push_back(layout.coded(waveTile(1024, t), {.coding = coding, .junkAfterSlice = 6000, .quality = 20}));
        const int grid = layout.grid(6, 6, tiles);
        if (turns != 0) layout.rotate(grid, turns);
        files.push_back({"grid 6x6 of 1024 tiles of waves of their own at quality 20 with 6000 random bytes after each slice" +
                             std::string(turns != 0 ? ", rotated" : "") + named(coding),
                         layout.file(grid)});
    }
    return files;
}

// Tiles in a column show one picture. The top row holds it as coded, and the rows below hold the
// same coding with random bytes behind it, so they differ in their bytes and not in their coded
// picture. For 16 columns, 16 encodings serve 256 tiles, as codingOf finds the equal pictures.
std::vector<NamedFile> copiedRowHeifGrids() {
    std::vector<NamedFile> files;
    for (const auto& [columns, turns, coding] : {std::tuple(16, 0, HeifCoding::hevc), std::tuple(24, 1, HeifCoding::hevc),
                                                 std::tuple(16, 0, HeifCoding::av1)}) {
        HeifLayout layout;
        std::vector<int> tiles;
        for (int r = 0; r < columns; ++r)
            for (int c = 0; c < columns; ++c)
                tiles.push_back(layout.coded(waveTile(512, c), {.coding = coding, .junkAfterSlice = r == 0 ? 0 : 3000}));
        const int grid = layout.grid(columns, columns, tiles);
        if (turns != 0) layout.rotate(grid, turns);
        files.push_back({"grid " + std::to_string(columns) + "x" + std::to_string(columns) +
                             " of a row of waves at quality 90 copied down its columns with 3000 random bytes after each copy" +
                             (turns != 0 ? ", rotated" : "") + (coding == HeifCoding::av1 ? " (AV1)" : ""),
                         layout.file(grid)});
    }
    return files;
}

}  // namespace quill::test

namespace quill::test {

// Starts from a file as the layout writes it and alters bytes in place. Replacements have the
// length of what they replace, so the offsets in 'iloc' still hold.
std::vector<NamedFile> misreadReferenceHeifFiles() {
    std::vector<NamedFile> files;
    const auto be32 = [](std::uint32_t v) {
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(b, 4);
    };
    struct Canvas {
        bool overlay;
        std::uint32_t width, height;
        int quarterTurns;
    };
    // The three canvases hold about 436, 400 and 268 million pixels, behind a single coded tile of
    // 64 × 64.
    for (const Canvas canvas : {Canvas{false, 32767, 13312, 3}, Canvas{false, 20000, 20000, 0}, Canvas{true, 16384, 16384, 0}}) {
        HeifLayout layout;
        const int tile = layout.coded(flat(64));
        const int derived = canvas.overlay ? layout.overlay(canvas.width, canvas.height, {{tile, 0, 0}})
                                           : layout.grid(1, 1, {tile}, canvas.width, canvas.height);
        if (canvas.quarterTurns != 0) layout.rotate(derived, canvas.quarterTurns);
        QByteArray sound = layout.file(derived);
        // The derived item states 16 × 16 in its 'ispe'; its data keep the canvas.
        const QByteArray stated = QByteArray("ispe") + be32(0) + be32(canvas.width) + be32(canvas.height);
        // The full box header and the canvas size are part of the search, so the tile's own 'ispe'
        // of 64 × 64 is not taken by mistake.
        const qsizetype at = sound.indexOf(stated);
        if (at < 0) throw std::logic_error("no 'ispe' of the canvas");
        sound.replace(at, stated.size(), QByteArray("ispe") + be32(0) + be32(16) + be32(16));
        // The size of the 'dimg' box inside 'iref', which libheif does not read.
        const qsizetype dimg = sound.indexOf("dimg", sound.indexOf("iref"));
        // The true size is 14: 8 of header, then the item's number, the part count and one part at
        // 2 bytes each. The first value keeps 000e in its low half; 0 means up to the end, 7 is
        // less than a header, and the last exceeds the file.
        for (const std::uint32_t size : {0x0098000eu, 0u, 7u, 0xffffffffu}) {
            QByteArray bytes = sound;
            bytes.replace(dimg - 4, 4, be32(size));
            char hex[12];
            std::snprintf(hex, sizeof hex, "%08x", size);
            files.push_back({std::string(canvas.overlay ? "overlay" : "grid") + " of one 64-pixel tile on a canvas of " +
                                 std::to_string(canvas.width) + "x" + std::to_string(canvas.height) +
                                 (canvas.quarterTurns != 0 ? ", rotated," : "") + " stated as 16x16, its 'dimg' box of size 0x" + hex,
                             std::move(bytes)});
        }
    }
    return files;
}

// Changes one byte of 'iloc' and leaves its entries as written for sizes of 0, so a reader that
// follows the byte looks for fields that are not there and takes the rest from the wrong places.
std::vector<NamedFile> misreadLocationHeifFiles() {
    std::vector<NamedFile> files;
    for (const auto& [side, coding] : {std::pair(4096, HeifCoding::av1), std::pair(8192, HeifCoding::av1),
                                       std::pair(4096, HeifCoding::hevc)}) {
        HeifLayout layout;
        const int item = layout.coded(flat(side), {.statedWidth = 64, .statedHeight = 64, .coding = coding});
        const QByteArray sound = layout.file(item);
        const qsizetype iloc = sound.indexOf("iloc");
        // After the box's type: its version, three bytes of flags, the offset and
        // length sizes, then the base offset and index sizes (0 and 0 here).
        for (const std::uint8_t sizes : {0x01, 0x04, 0x2a, 0xf5, 0xff}) {
            QByteArray bytes = sound;
            // The type takes 4 bytes, version and flags 4, the offset and length sizes 1, which
            // puts this byte at 9. The high half is the base offset size: 0x2a states 2 for it and
            // 10 for the index.
            bytes[iloc + 9] = char(sizes);
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02x", sizes);
            files.push_back({std::string(coding == HeifCoding::av1 ? "AV1" : "HEVC") + " picture of " + std::to_string(side) +
                                 "x" + std::to_string(side) + " stated as 64x64, iloc base and index sizes 0x" + hex,
                             std::move(bytes)});
        }
    }
    return files;
}

}  // namespace quill::test

#pragma once
#include "Platform/ImageIO/DecodeAdmission.h"
#include "Platform/ImageIO/ImageIOError.h"

#include <QByteArrayView>

#include <atomic>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <vector>

// The sizes and the decoding a HEIF file declares for an image, read from its boxes
// before anything is decoded. The decoder allocates a grid's or an overlay's canvas
// from the size in its item data, decodes every tile at the size of that tile's
// 'ispe', whatever the image's own 'ispe' says, and decodes every item of a
// derivation tree (grid, overlay, identity, at any depth) once for each path that
// reaches it.
//
// checkHeifItemSizes walks the tree below one item (the primary image, a thumbnail),
// auxiliary images ('auxl': alpha, depth) included, and holds, else refuses:
// - every derived item: a 'grid' or 'iovl' canvas is the size its 'ispe' states,
//   either way round (else corrupt: libheif does not compare them); the canvas, and
//   the sum of the areas of its parts (the 'dimg' references, each at its 'ispe'),
//   stay within `pixelBudget` (else tooLarge); its parts each have coded data of
//   their own: the same item twice, or two whose 'iloc' extents overlap, is corrupt;
// - the tree: no item derived from itself, no path deeper than
//   kHeifMaxDerivationDepth, no more than kHeifMaxCodedImages coded images decoded
//   (far beyond any camera's grid; each costs the decoder about a millisecond of its
//   own, whatever its size) (else corrupt);
// - every coded image: its pictures (the size its HEVC parameter sets or AV1
//   sequence headers declare: CodedPictures) are no larger than its 'ispe' states,
//   either way round, but for the coding's padding (else corrupt: the decoder
//   would make that size whatever 'ispe' says);
// - the data carry the decoding: with P the pixels decoded over the whole tree
//   (every canvas, and every coded image at the larger of its 'ispe' and the size
//   its sequence headers declare, once for every picture its data start:
//   HevcPictures, Av1Pictures; all counted for each path, and the item's own
//   picture once more, as it is converted for the caller), each coded image charged
//   kHeifPixelsPerCodedImage more for the decoder's own start (about a
//   millisecond, whatever its size), and B the bytes of the coded data that no
//   other place of the file holds too (only the units pictures are made of, cut
//   into chunks by their content, each distinct chunk counted once, so that
//   padding, filler NAL units, SEI, copies and copies that differ in a byte carry
//   nothing beyond their differences),
//       P <= kHeifFreePixels + min(O, kHeifFreePixels) + kHeifPixelsPerCodedByte × B
//   with O the item's own picture (else corrupt: a 512² tile of one colour codes in
//   about 100 bytes, a camera photo in about a byte for every 4 to 10 pixels). The
//   free allowance covers a 12 MP camera grid of one colour in 512² tiles (37 M
//   pixels of canvas, tiles and conversion, 6 M of charges; its full decode holds
//   about 130 MB) or one coded picture of 48 MP, flat or a noiseless gradient
//   whose data are a few hundred kilobytes (about 450 MB), so that a plain picture
//   is not refused; a 48 MP grid needs B of about 470 KB, which any camera photo of
//   that size has many times over. The free allowance spent on charges alone is
//   384 tiles, about half a second of decoding.
// Boxes that cannot be read pass: libheif's own parser refuses them.
//
// Reads only the 'meta' box, the derived items' few bytes of data and, until B
// suffices, the coded data; no allocation beyond a few small tables. Any thread.
namespace quill::imageio {

inline constexpr int kHeifMaxDerivationDepth = 8;
// A 200 MP grid of 512² tiles has 768.
inline constexpr int kHeifMaxCodedImages = 1024;
inline constexpr std::int64_t kHeifPixelsPerCodedImage = std::int64_t(1) << 17;
inline constexpr std::int64_t kHeifFreePixels = std::int64_t(48) << 20;
inline constexpr std::int64_t kHeifPixelsPerCodedByte = 256;
// Coding pads a picture to whole blocks (HEVC: of 8 to 64 pixels) and crops the
// padding off; no more than that may a coded picture exceed its stated size.
inline constexpr std::uint64_t kHeifCodingPadding = 64;
// Whether a coded picture of codedWidth × codedHeight fits a stated size, either way
// round (some writers state a rotated image's size turned), padding allowed.
inline bool heifCodedPictureFits(std::uint64_t codedWidth, std::uint64_t codedHeight, std::uint64_t width,
                                 std::uint64_t height) {
    const auto within = [&](std::uint64_t w, std::uint64_t h) {
        return codedWidth <= w + kHeifCodingPadding && codedHeight <= h + kHeifCodingPadding;
    };
    return within(width, height) || within(height, width);
}

std::expected<void, ImageIOError> checkHeifItemSizes(QByteArrayView data, std::uint32_t itemID, std::int64_t pixelBudget);

// The same for the primary image ('pitm'), made before libheif reads the file: its
// parser spends about 0.2 ms an item, so that a file of thousands of tiles is
// refused before it costs that.
std::expected<void, ImageIOError> checkHeifPrimaryImage(QByteArrayView data, std::int64_t pixelBudget);

// What decoding the primary image in full costs (DecodeAdmission.h), from the same
// walk of its tree: decodedPixels every canvas and coded picture at the size the
// decoder makes (without the charges), bytesAllocated what the full decode holds at
// once, kHeifBytesPerDecodedPixel for each pixel of the picture handed over
// (libheif's planes of up to 3 bytes a pixel, its RGBA picture and ours; a grid's
// tiles are decoded one at a time), and codedBytes the bytes of the distinct coded
// items' data. None where the tree cannot be read or is refused above.
inline constexpr std::int64_t kHeifBytesPerDecodedPixel = 11;
std::optional<DecodeCost> heifPrimaryDecodeCost(QByteArrayView data);

// A grid of coded tiles, as a decoder that places the tiles itself needs it: only
// for a 'grid' item whose tiles are coded images of one size without any
// transformation, that cover its canvas. Tiles are listed row by row; tiles of
// byte-identical coded data share a key. A grid with a mirror or a crop of its own
// is described too (`transformed`): its tiles can be judged, but its picture is not
// the tiles placed and turned.
struct HeifGrid {
    int columns = 0, rows = 0;
    std::uint64_t width = 0, height = 0;          // the canvas, before the rotation
    int quarterTurns = 0;                         // its 'irot': counter-clockwise, after the tiles are placed
    bool transformed = false;                     // an 'imir' or 'clap' of its own
    std::uint64_t tileWidth = 0, tileHeight = 0;
    std::vector<std::uint32_t> tiles;
    std::vector<std::size_t> tileKeys;  // each tile's first tile of byte-identical coded data
    // Where in the file each tile's hidden flag is (bit 0 of the byte): libheif
    // hands out only images not hidden.
    std::vector<qsizetype> hiddenFlags;
    // The bytes of each tile's coded data that its pictures are made of (as B
    // counts them, before the copies are taken out), and how many of B the grid
    // needs beyond the free allowance: ceil((P − free) / kHeifPixelsPerCodedByte),
    // 0 when P is within it.
    std::vector<std::uint64_t> tileBytes;
    std::uint64_t neededBytes = 0;
    // Each tile's coded units as places in the file: those tileBytes counts and its
    // configuration's units (HEVC parameter sets, the AV1 sequence header; its decoder
    // is handed both).
    struct Place {
        qsizetype offset = 0, size = 0;
    };
    enum class Codec { other, hevc, av1 };
    struct TileCoding {
        Codec codec = Codec::other;
        std::vector<Place> configuration, units;
    };
    std::vector<TileCoding> tileCodings;
};
std::optional<HeifGrid> heifGridOf(QByteArrayView data, std::uint32_t itemID);

// The size item `itemID`'s 'ispe' states when it is a coded image (HEVC or AV1,
// not derived from others), or none.
struct HeifStatedSize {
    std::uint64_t width = 0, height = 0;
};
std::optional<HeifStatedSize> heifCodedItemStatedSize(QByteArrayView data, std::uint32_t itemID);

// The longest side any item of the file states, in its 'ispe' or, for a grid or an
// overlay, in its data: what the checks above read, and so the largest image libheif
// may make of the file when it reads the boxes as they do. 0 when nothing states one,
// or when libheif may read the boxes otherwise (an 'iloc' field of a size the format
// does not have: libheif reads no bytes for it).
std::uint64_t heifLongestStatedSide(QByteArrayView data);

// The distinct coded images of item `itemID`'s whole tree (grids, overlays,
// identities and their alpha or depth images, at any depth), listed as the tiles of
// a grid that is not placed (`transformed`, no geometry), in the order the walk of
// the rule above first meets them, with the bytes the tree needs beyond the free
// allowance: so that their data can be judged (HeifTileSample.h) before libheif
// decodes the tree whole. None where the tree cannot be read or is refused, needs
// nothing beyond the free allowance, or holds fewer than `fewest` coded images
// (their data are then not read).
std::optional<HeifGrid> heifCodedImagesOf(QByteArrayView data, std::uint32_t itemID, std::size_t fewest);

// The bytes at `places` in `file` (places outside it are left out).
std::vector<QByteArrayView> bytesAt(QByteArrayView file, const std::vector<HeifGrid::Place>& places);

// The rule above judged again on what a grid's tiles show their data to hold, before
// the grid is decoded. Random bytes inside a slice's NAL unit after the slice's end,
// or inside an AV1 frame unit after its last tile's data, are never read by the
// decoder and cannot be told from coded data, so B may count bytes that decode to
// nothing. Each judged tile i is credited
//     c_i = max(0, R_i − (B_i − F_i))
// with B_i its bytes (HeifGrid::tileBytes), F_i those of them that no earlier tile
// of the grid holds too (cut into chunks as B is, tiles in the grid's order), and
// R_i the bytes the decoder reads of them (at most B_i), measured by decoding
// (HevcBytesRead.h, Av1BytesRead.h; what cannot be measured reads nothing): an
// estimate from the decoded picture cannot tell them (a smooth picture codes in
// fewer bytes at one quality and in more at another, and HEVC's own prediction
// codes some, such as waves, in far fewer). Bytes the decoder skips are taken from
// the tile's fresh ones first, so that the copies of another tile's coded data with
// random bytes of their own after them are credited nothing. With S the tiles
// judged so far and T the sum of B_i over the tiles of distinct data, the grid is
// refused (corrupt) as soon as
//     T × Σ_S c_i / Σ_S B_i < neededBytes
// that is, when the share of their bytes that the tiles seen really use, taken
// over the whole grid, no longer carries its decoding (which holds only when the
// tiles seen stand for the grid: HeifTileSample.h judges a sample); and it is
// assured, and no tile judged any more, once Σ_S c_i ≥ neededBytes. A sound coder's
// tiles are each their own and use all their bytes but the last one or two
// (c_i = B_i), so a sound grid is never refused and is assured within its first
// tiles (a smooth picture's small tiles: within as many as neededBytes takes);
// tiles of junk after their slices are refused at the first one judged. A grid of
// neededBytes 0 is never judged. F_i is reckoned for every tile at once, before the
// first tile is recorded (ContentChunks.h: the tiles chunked side by side, counted
// in order), so that its tiles can be judged in any order.
// Thread-safe: tiles measured side by side may record themselves.
class HeifTileEvidence {
public:
    // `file` holds the grid's data at the places HeifGrid names; it outlives this.
    HeifTileEvidence(const HeifGrid& grid, QByteArrayView file);
    // Whether tiles still need judging.
    bool judging() const { return judging_.load(std::memory_order_relaxed); }
    bool refused() const { return refused_.load(std::memory_order_relaxed); }
    // Whether tile `index`, next in the sample, is to be judged: while tiles are
    // judged and those already claimed could not settle the grid crediting half of
    // their bytes (Σ c_i + Σ B_i / 2 < neededBytes). Of tiles measured side by side,
    // only as many are claimed as could assure it.
    bool claim(std::size_t index);
    // Records claimed tile `index` (in HeifGrid::tiles) of R_i `read` bytes (more
    // than B_i counts B_i); false once the grid is refused.
    bool record(std::size_t index, std::uint64_t read);
    // Reckons F_i of every tile now (on the pixel pool), if the grid is judged;
    // the first record does it otherwise.
    void prepare();

private:
    const HeifGrid& grid_;
    std::uint64_t total_ = 0;  // T
    QByteArrayView file_;
    std::once_flag prepared_;
    std::vector<std::uint64_t> fresh_;  // F_i of every tile, once prepared
    std::mutex mutex_;
    std::uint64_t credited_ = 0, seen_ = 0, claimed_ = 0;
    std::atomic<bool> judging_{false}, refused_{false};
};

}  // namespace quill::imageio

#pragma once
#include "Platform/Imaging/Bitmap.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// HEIF files of derived images laid out by hand (libheif writes neither grids nor
// overlays): coded items, each a bitmap coded once by libheif (x265), and grid,
// overlay ('iovl') and identity ('iden') items over any of them, nested at will.
// Only libheif and Qt: the benchmarks build it too.
//
// A coded item either has its own copy of its bitmap's coded data or points at the
// first copy (`shared`, as no encoder writes it), optionally followed inside its own
// extent by `padding` bytes (a filler NAL unit of 0xFF or of noise, or plain zeros); its data may
// hold the picture several times, and its 'ispe' may state another size.
// Items are numbered from 1 in the order they are added; every item but the primary
// is hidden. Derived items' data go in 'idat', coded data in 'mdat'.
namespace quill::test {

enum class HeifPadding { filler, zeros, noise };
enum class HeifCoding { hevc, av1 };
struct HeifCodedOptions {
    bool shared = false;  // point at the first copy of this bitmap's data
    int padding = 0;      // bytes after the coded data, inside the item's extent
    HeifPadding kind = HeifPadding::filler;
    int pictures = 1;     // the coded picture this many times over, in the item's own extent
    // The size its 'ispe' states, when not the bitmap's (0: the bitmap's).
    std::uint32_t statedWidth = 0, statedHeight = 0;
    HeifCoding coding = HeifCoding::hevc;
    // Random bytes after the end of each slice segment's data, inside its NAL unit
    // (HEVC), or after the last tile's data, inside its frame or tile group unit
    // (AV1): the decoder never reads them; each item's own.
    int junkAfterSlice = 0;
    // HEVC only: this item's copy differs from the coding's in one byte near the end
    // of its slice data (0: none; items given different numbers differ).
    int nearCopy = 0;
    // A NAL unit of no bytes after the first picture (HEVC only).
    bool emptyUnitAfterFirst = false;
    bool inIdat = false;  // the coded data in 'idat' (construction method 1), not 'mdat'
    int quality = 90;     // the encoder's lossy quality
};

class HeifLayout {
public:
    using Padding = HeifPadding;
    using CodedOptions = HeifCodedOptions;
    struct Placed {
        int item;
        std::int32_t x, y;
    };

    int coded(const Bitmap& tile, const CodedOptions& options = {});
    // `parts` row by row; the canvas is `columns` × `rows` of the first part's size
    // unless `width`, `height` are given.
    int grid(int columns, int rows, const std::vector<int>& parts, std::uint32_t width = 0, std::uint32_t height = 0);
    // Parts painted in order over the fill colour, at their offsets.
    int overlay(std::uint32_t width, std::uint32_t height, const std::vector<Placed>& parts);
    int identity(int part);
    // An 'irot' on `item`: turned counter-clockwise by this many quarter turns.
    void rotate(int item, int quarterTurns) { items_[std::size_t(item - 1)].quarterTurns = quarterTurns; }
    // The 'colr' box of `item` (nclxColour(), a 'prof' box, …) in place of its coding's;
    // an empty one: none at all.
    void setColour(int item, const QByteArray& colr) { items_[std::size_t(item - 1)].colour = colr; }
    // An 'imir' on `item`: mirrored about its vertical axis (0: left and right swap) or
    // its horizontal one (1).
    void mirror(int item, int axis) { items_[std::size_t(item - 1)].mirrorAxis = axis; }
    // A 'clap' on `item`: its centre `width` × `height` kept.
    void crop(int item, std::uint32_t width, std::uint32_t height) {
        items_[std::size_t(item - 1)].cropWidth = width, items_[std::size_t(item - 1)].cropHeight = height;
    }

    std::uint32_t width(int item) const { return items_[std::size_t(item - 1)].width; }
    std::uint32_t height(int item) const { return items_[std::size_t(item - 1)].height; }
    QByteArray file(int primary) const;

private:
    struct Coding {
        QByteArray properties;  // the coded item's property boxes but its size ('hvcC', 'colr', 'pixi', …)
        QByteArray data;        // its coded data
        QByteArray itemType;    // "hvc1" or "av01"
        int firstItem = 0;      // the item holding the first copy
    };
    struct Item {
        QByteArray type;
        std::uint32_t width = 0, height = 0;
        const Coding* coding = nullptr;  // coded items
        QByteArray ownData;              // coded: its data (empty when shared); derived: its item data
        int sharesWith = 0;              // coded and shared: the item whose extent it uses
        std::vector<int> parts;          // derived items
        bool inIdat = false;
        int quarterTurns = 0;
        std::optional<QByteArray> colour;  // none: a coded item's coding's own
        int mirrorAxis = -1;                       // none
        std::uint32_t cropWidth = 0, cropHeight = 0;  // none
    };
    const Coding& codingOf(const Bitmap& tile, HeifCoding coding, int quality);

    std::map<QByteArray, Coding> codings_;  // by the bitmap's pixels
    std::vector<Item> items_;
};

// An 'nclx' colour box: the codes of ISO/IEC 23091-2 (matrix 1 BT.709, 6 BT.601).
QByteArray nclxColour(int primaries, int transfer, int matrix, bool fullRange);

// A `columns` × `rows` grid of one tile coded once: every tile its own copy of the
// data, or all of them sharing it.
QByteArray makeHeicGrid(const Bitmap& tile, int columns, int rows, bool sharedData);

// Files whose derived images claim far more decoding than their coded data carry,
// in every layout: grids of one flat tile (each tile its own copy, or padded inside
// its own extent with filler or zeros, so that no two are byte-identical or the file
// looks large), the same under an overlay, an identity chain, grids of grids and
// grids of overlays; few big tiles and many small ones; tiles that code larger
// pictures than they state, or many pictures each (some after an empty NAL unit);
// tiles whose slices carry random bytes past their end, or that are near-copies of
// one smooth tile (a byte differs), with or without a rotation on the grid; AV1
// pictures far larger than their 'ispe'. Each family at several sizes, every canvas
// within the pixel budget.
struct NamedFile {
    std::string name;
    QByteArray bytes;
};
std::vector<NamedFile> costlyHeifLayouts();

// Grids of tiles whose slices each carry random bytes of their own after their
// end, as many as the bytes rule asks for their decoding (the file passes it by its
// bytes alone, so only the decoded tiles tell): flat tiles of 256, 512 and 768
// pixels, few and many, random bytes of several lengths, tiles in 'mdat' or
// 'idat', with or without a rotation, a mirror or a crop on the grid, or under an
// overlay or an identity; every full decode within the memory budget.
std::vector<NamedFile> junkAfterSliceHeifGrids();

// The same of smooth tiles, whose decoded pictures alone do not show how few of
// their bytes they use: copies of one smooth tile's coded data (the copies'
// bytes of their own are all random), and gentle waves, each tile its own, coded at
// a low quality; several sizes, in 'idat' or rotated, in HEVC and in AV1 (random
// bytes after each frame's last tile).
std::vector<NamedFile> smoothJunkAfterSliceHeifGrids();

// Grids whose first row of tiles is sound (waves of their own, coded at quality 90)
// and whose other rows are copies of the tile above's coded data, each with random
// bytes of its own after its slice or frame, as many as the bytes rule asks for the
// decoding: the tiles judged in the grid's order are all sound until the second row.
// Several sizes, rotated, in HEVC and in AV1.
std::vector<NamedFile> copiedRowHeifGrids();

// Coded pictures far larger than their 'ispe' states (AV1 of 4096 and 8192 pixels,
// HEVC of 4096) whose 'iloc' states base offset sizes (0, 2, 15 bytes) and index
// sizes (1 to 15) that no writer uses: the item's data are read otherwise than
// libheif reads them, so only what the decoder is handed tells their size.
std::vector<NamedFile> misreadLocationHeifFiles();

// Grids and overlays of one 64-pixel tile whose canvas (16384 to 32767 pixels a
// side) is stated as 16 × 16 in their 'ispe', and whose 'dimg' reference box states
// a size (0, 7, past its box) that libheif does not read: the checks find no parts,
// libheif decodes the tile into the canvas.
std::vector<NamedFile> misreadReferenceHeifFiles();

}  // namespace quill::test

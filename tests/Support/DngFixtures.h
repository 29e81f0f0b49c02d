#pragma once
#include <QByteArray>

#include <functional>

// DNG files made on the fly: a one-pixel main image and, in its sub-image, a
// `width` × `height` RGGB mosaic of 16-bit sensor samples laid out in tiles or strips,
// uncompressed or lossless-JPEG coded (SOF3, predictor 1, every difference category
// coded in 5 bits), with the colour tags LibRaw needs to decode it. Written by hand
// (TIFF layout, either byte order), independent of the code under test.
//
// Each tile or strip ("unit") holds either
//   - coded: its samples coded in full, a smooth ramp (so that every sample costs
//     more than a bit), in bytes of its own;
//   - headerAndZeros: bytes of its own that cannot carry its samples: for lossless
//     JPEG a header whose one Huffman code (1 bit) is difference 0, then zeros; for
//     uncompressed data zeros only; `samplesPerByte` of its samples a byte, header
//     included (64: the units' byte counts sum to a 64th of the samples);
//   - shared: the first unit's coded data, every unit's offset pointing there;
//   - codedCut: its samples coded in full, then cut to half: bytes of its own enough
//     for a bit a sample, too few for its codes;
//   - tallFrames (lossless JPEG): bytes of its own for its samples at a bit each, the
//     header's one 1-bit code and zeros, but a frame header stating 16 times its rows.
// `paddingInside` zeros follow each unit's data inside its byte count. Tiles are
// `tileWidth` × `tileLength` (edge tiles coded in full, as the format asks);
// without tiles, strips of `rowsPerStrip` rows (0: one strip of the whole sensor).
namespace quill::test {

// lossyJpeg: a linear (demosaiced) RGB picture at 8 bits a sample, each tile a
// baseline JPEG (libjpeg, quality 90) of its part of a smooth ramp, or with
// flatCopies each tile its own copy of one flat JPEG (a grey tile).
enum class DngCoding { uncompressed, losslessJpeg, lossyJpeg };
enum class DngUnitData { coded, headerAndZeros, shared, codedCut, tallFrames, flatCopies };

struct DngLayout {
    int width = 256, height = 256;
    int tileWidth = 0, tileLength = 0;  // both 0: strips
    int rowsPerStrip = 0;
    DngCoding coding = DngCoding::losslessJpeg;
    DngUnitData data = DngUnitData::coded;
    double samplesPerByte = 64;  // headerAndZeros only
    int jpegComponents = 1;      // JPEG frame components: a frame row of width / components columns
    int paddingInside = 0;
    // lossyJpeg, coded: each unit's JPEG made by this instead (its index, columns, rows).
    std::function<QByteArray(int, int, int)> lossyUnit{};
    bool bigEndian = false;
    bool dngVersion = true;  // false: no DNGVersion tag, a TIFF that LibRaw reads as a camera's own lossless-JPEG file
};

QByteArray makeDng(const DngLayout& layout);

// The number of tiles or strips of a layout.
int dngUnitCount(const DngLayout& layout);

}  // namespace quill::test

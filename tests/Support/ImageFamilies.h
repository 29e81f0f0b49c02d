#pragma once
#include <QByteArray>

#include <functional>
#include <string>
#include <vector>

// Image files made on the fly for the decoders' cost bounds, written by hand or with
// libjpeg, zlib and OpenCV (independent of the code under test). The benchmarks and
// the process that decodes one file build it too.
//
// costlyImageFamilies(): files a few kilobytes long whose pictures would cost
// seconds and gigabytes to decode, each family at several sizes and variations:
//   - lossy DNG whose JPEG tiles are each their own copy of one flat tile's JPEG,
//     zero-padded inside their byte counts to a size that looks like data;
//   - TIFF whose strips all point at one deflate stream (few strips or one a row);
//   - 1-bit PNG (grey, palette) and 1-bit TIFF of a blank page of 23170² or less;
//   - lossless WebP whose prefix codes are one symbol each: no bit a pixel, and of
//     40000 or 65536 prefix code groups (each group's tables are 11.8 KB), also as a
//     lossy WebP's alpha plane;
//   - progressive JPEG of one flat colour: a DC scan of one bit a block, nothing else;
//   - progressive JPEG, and lossy DNG tiles and TIFF strips of it, of 2,646 scans of
//     empty blocks (each a pass over them);
//   - GIF whose codes each name the dictionary's longest string, or build it over
//     and over, for a picture of a few pixels; GIF screens over one pixel;
//   - 8-bit run-length BMP of no runs, only moves, or runs past the picture.
// soundImageFiles(full): pictures a person makes that must open: flat and smooth
// pictures in every format (GIF, BMP of rows and of runs too) at several sizes, noise-free scans, 1-bit A4 pages at
// 600 dpi (blank and with lines of "text"; BMP and GIF too), flat progressive JPEG, lossy and lossless
// DNG; with `full` also the 24 MP JPEG and DNG and a 100 MP panorama JPEG (slow to
// make in a sanitizer build).
namespace quill::test {

struct GeneratedFile {
    std::string name;
    QByteArray bytes;
};

std::vector<GeneratedFile> costlyImageFamilies();
std::vector<GeneratedFile> soundImageFiles(bool full);

// The parts, for tests of one family.
// A progressive JPEG of one grey: `subsampled` 4:2:0, else 4:4:4. `paddingInScan`
// zero bytes are added inside the scan (data the decoder reads), `trailing` after its end.
QByteArray flatProgressiveJpeg(int width, int height, bool subsampled, int paddingInScan = 0, int trailing = 0);
// The same grey followed by AC scans of each component: of its first `coefficients`
// coefficients each, `bitsEach` scans (a first scan, then refinements), all empty
// (2,646 scans at most: 63 coefficients × 14 bits × 3 components). Each `variant`
// codes the same picture in bytes of its own.
QByteArray manyScanProgressiveJpeg(int width, int height, bool subsampled, int coefficients, int bitsEach, int variant = 0);
// A lossless WebP of `width` × `height` (at most 16383) coded in no bit a pixel.
QByteArray zeroBitLosslessWebp(int width, int height, bool alpha);
// A lossless WebP of `width` × `height` whose 4 × 4 blocks take `groups` (at most
// 65536) prefix code groups in turn, each of one symbol a code: no bit a pixel.
QByteArray manyPrefixGroupsLosslessWebp(int width, int height, int groups);
// A lossy WebP (libwebp through OpenCV) whose alpha plane is such a lossless bitstream.
QByteArray lossyWebpWithManyPrefixGroupsAlpha(int width, int height, int groups);
// A 1-bit PNG (grey or a two-colour palette); `textLines` rows of dark dashes every
// 80 rows, else blank.
QByteArray oneBitPng(int width, int height, bool palette, bool textLines);
// An 8-bit grey PNG of `width` × `height` (value (x + y) mod 256), Adam7 interlaced
// or not, whose compressed stream goes on for `rowsPast` rows of zeros after its
// picture, then ends as `end` says: soundly, with a wrong checksum, or not at all
// (the file's end chunk comes first).
enum class PngStreamEnd { sound, damaged, none };
QByteArray pngWithDataPastItsRows(int width, int height, int rowsPast, PngStreamEnd end, bool interlaced = false);
// `png` with a chunk of `type` and `body` right before its IEND.
QByteArray pngWithChunkBeforeItsEnd(const QByteArray& png, const char* type, const QByteArray& body);
// A 1-bit TIFF, deflate, 64 rows a strip each with its own stream; text as above.
QByteArray oneBitTiff(int width, int height, bool textLines);
// A YCbCr TIFF of `width` × `height` in JPEG strips of `rowsPerStrip` rows, each
// made by `strip(width, rows)`.
QByteArray tiffOfJpegStrips(int width, int height, int rowsPerStrip, const std::function<QByteArray(int, int)>& strip);
// The same in one-row strips, each starting further into one stream of scans of
// empty blocks and running to its end: together thousands of times the file.
QByteArray tiffOfOverlappingJpegStrips(int width, int height);
// An 8-bit grey TIFF of `width` × `height` whose strips of `rowsPerStrip` all point
// at one deflate stream of one strip of zeros.
QByteArray tiffOfOneSharedStrip(int width, int height, int rowsPerStrip);

}  // namespace quill::test

#pragma once
#include <QByteArray>

#include <functional>
#include <vector>

// GIF and BMP files written by hand (an LZW coder and BMP rows of their own,
// independent of the code under test), sound and hostile, for the decoders' cost
// bounds and the generators of image families.
namespace quill::test {

// A GIF of `width` × `height` palette indices (0…255, `index(x, y)`), over a grey
// palette of 256 entries; the coder starts a new dictionary when it is full, as
// encoders do.
QByteArray gifOfIndices(int width, int height, const std::function<int(int, int)>& index);
// A GIF of a `width` × `height` picture whose codes each name the longest string the
// dictionary holds (4,091 pixels for 12 bits): the dictionary is built once, then
// `codes` such codes follow. With `rebuilds`, it is instead built `rebuilds` times
// over, a clear code before each.
QByteArray gifOfLongestStrings(int width, int height, int codes, int rebuilds = 0);
// A GIF of `width` × `height` whose picture is `codes` as they stand (codes of at
// least 2 bits: 4 clears, 5 ends), each written in the width its decoder reads.
QByteArray gifOfCodes(int width, int height, const std::vector<int>& codes);
// A GIF whose logical screen is `screenWidth` × `screenHeight` (0: the picture's far
// edge) over a picture of one pixel at (`left`, `top`).
QByteArray gifOfOnePixel(int screenWidth, int screenHeight, int left, int top);

// A BMP of `width` × `height` rows from the bottom, 1, 8 (grey palette) or 24 bits a
// pixel, `value(x, y)` the index or 0xRRGGBB; only the first `rowsWritten` rows of
// data are in the file (all when negative).
QByteArray bmpOfRows(int width, int height, int bits, const std::function<int(int, int)>& value, int rowsWritten = -1);
// An 8-bit run-length BMP of `width` × `height` over a grey palette whose runs are
// `runs` as they stand (the header's image size states their length).
QByteArray bmpOfRuns(int width, int height, const QByteArray& runs);
// The runs of 8-bit rows from the bottom: `index(x, y)` coded in runs of up to 255,
// an end-of-line code after each row and the end-of-picture code.
QByteArray rle8Rows(int width, int height, const std::function<int(int, int)>& index);

}  // namespace quill::test

#pragma once
#include "Platform/Imaging/Image.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

// Per-pixel colour operations, fused.
//
// A colour operation sees straight (unpremultiplied) RGBA floats, by default in the
// linear working space; an operation whose formula is written for sRGB-encoded values
// asks for ColorEncoding::sRGB and gets them. Operations applied one after another to
// an image join the image's pending run and are evaluated together, row by row, in a
// single pass over memory; two colour matrices in a row are multiplied into one.
//
// TABLES FOR 8-BIT INPUT. A run whose input is an 8-bit bitmap read as it is (through
// crops and whole-pixel offsets) folds the decode and its leading channel-separable
// operations — those where each colour channel's result depends on that channel's own
// value alone and an opaque pixel stays opaque — into three 256-entry tables, one per
// channel, made by running the very same code over the 256 grey pixels (v, v, v, 255)
// each time the run is prepared (once per render, or per strip). An opaque pixel then
// costs one lookup per channel for that head of the run (where the three tables are
// the same and the processor has AVX-512 VBMI, sixteen opaque pixels at a time from
// the table's byte planes, in registers); pixels that are not opaque,
// and every operation after the head, go the usual way. The results are bit for bit
// those of the usual way. Separable are: a matrix that only scales r, g and b (no other
// coefficient, no bias: zero bits) and functions declared ColorChannels::separate. The
// head is not left in the sRGB encoding where the next operation wants it too (the
// values would be converted there and back), and a run whose head makes a value that is
// not finite before a scaling (whose zero coefficients times it are then not zero) goes
// the usual way.
//
// ENTRY FOR 8-BIT INPUT. A colour function that depends on the colour alone may come
// with an entry for 8-bit input (ColorByteEntry), taken where it is the first
// operation after a table head (the head may be the decode alone) and works on linear
// values. When the run is prepared, the entry gets the head's value of every code of
// each channel and may return a row function (ColorByteRows): from the bitmap's bytes
// of a row part, it writes for the opaque pixels at its start the straight linear RGBA
// that the function would make of the head's values, bit for bit, alpha 1, with no
// float row written for it to read back, and says how many it served (it checks their
// alpha itself, as it goes, so that the bytes are read once). The rest of the part
// goes the usual way, and so does a run whose entry returns nothing (a processor it has
// no fast path for); so the function's result for a pixel must not depend on the
// pixels run with it. The entry keeps copies of whatever it needs from the head's
// values, which live only for the call.
//
// These are the building blocks. Named filters (Filters.h and the render chain's own)
// wrap them and record themselves in the FilterTrace.
namespace quill {

enum class ColorEncoding { linear, sRGB };

// out = M × (r, g, b, a) + bias, rows as in the usual colour-matrix filter:
//   r' = r·R[0] + g·R[1] + b·R[2] + a·R[3] + bias[0], and so on for G, B and A.
struct ColorMatrix {
    std::array<float, 4> r{1, 0, 0, 0}, g{0, 1, 0, 0}, b{0, 0, 1, 0}, a{0, 0, 0, 1};
    std::array<float, 4> bias{0, 0, 0, 0};

    bool isIdentity() const { return *this == ColorMatrix{}; }
    // Only r, g and b scaled, each by its own gain: every other coefficient zero and the
    // bias +0 (so r' = R[0]·r exactly, whatever the other channels hold, while finite).
    bool isChannelScaling() const;
    // This matrix followed by `next`.
    ColorMatrix then(const ColorMatrix& next) const;
    bool operator==(const ColorMatrix&) const = default;
};

// Transforms `count` pixels in place; x0 and y locate the first pixel (y up), for
// operations that depend on position (grain, dither patterns).
using ColorRowFunction = std::function<void(float* rgba, int count, std::int64_t x0, std::int64_t y)>;

// The colour of each pixel that is not opaque divided by its alpha (0 where alpha is not
// above 0), or multiplied by it: what a colour run does around its functions, for a pass
// that runs such functions itself. Opaque pixels (alpha exactly 1) are left as they are.
void unpremultiplyPixels(float* rgba, int count);
void premultiplyPixels(float* rgba, int count);

// The image with the matrix applied (the same image when the matrix is the identity).
Image applyColorMatrix(const Image& image, const ColorMatrix& matrix, ColorEncoding encoding = ColorEncoding::linear);
// What a colour function's result for one colour channel depends on: `mixed`, anything
// it is given; `separate`, that channel's own value alone, the same for every
// position, with alpha left as it is. A run may tabulate a separate function (see
// TABLES above), so a function that claims it must keep to it exactly.
enum class ColorChannels { mixed, separate };

// The straight linear value a run's table head makes of each of the 256 codes of each
// colour channel of an opaque 8-bit pixel (alpha is 1): what an entry for 8-bit input
// is given.
struct ColorByteHead {
    const float* linear[3];  // red, green, blue: 256 values each
};
// Over `count` 8-bit straight-alpha sRGB RGBA pixels: the function's straight linear
// RGBA into `rgba` for the first n of them, all opaque (alpha 255), n returned: at
// least every pixel before the first that is not opaque, rounded down to a whole
// number of the function's groups, or all of them when all are opaque. Called on any
// number of threads at once.
using ColorByteRows = std::function<int(const std::uint8_t* rgba8, int count, float* rgba)>;
// Empty when the function has no such path for this head or this processor.
using ColorByteEntry = std::function<ColorByteRows(const ColorByteHead& head)>;

// The image with a colour function applied to every pixel of its extent; `byteEntry`
// (used with linear encoding only) as in ENTRY FOR 8-BIT INPUT above.
Image applyColorFunction(const Image& image, ColorRowFunction function, ColorEncoding encoding = ColorEncoding::linear,
                         ColorChannels channels = ColorChannels::mixed, ColorByteEntry byteEntry = {});

// The operations pending on an image as one function, and the image they read: the
// function takes straight linear RGBA and leaves straight linear RGBA, as a colour
// function of a run does, so a caller can put the whole run (or a table made from it)
// into another run. Nothing when the image carries no run.
struct PendingColorRun {
    Image input;
    ColorRowFunction function;
};
std::optional<PendingColorRun> pendingColorRun(const Image& image);

// Number of operations pending on the image (0 when it carries no run): lets tests
// check that a chain of colour filters was fused.
int pendingColorOperations(const Image& image);

}  // namespace quill

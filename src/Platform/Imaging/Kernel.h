#pragma once
#include "Platform/Imaging/Image.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// Writing filters that are more than a colour change (see ColorKernel.h for those).
//
// Point kernels compute each output pixel from the pixels at the same position in
// their inputs (compositing, blending with a mask, generated gradients, per-pixel
// noise). They run row by row inside the render, with no intermediate image.
//
// Area kernels need neighbourhoods (blurs, resampling, local filters). They say which
// region of each input an output region needs; the renderer materialises those
// regions as float planes (transparent outside the inputs' extents) and the kernel
// fills its output plane. Use parallelFor (Parallel.h) inside compute for large work.
// A large render asks for its output in several strips, each with its own call, so
// the result for a pixel must not depend on which region was asked for. Work whose
// result depends on the whole image (error diffusion, global statistics) renders its
// input with a RenderContext and makes a new image of the pixels (see Dither.cpp).
// Summary kernels are area kernels whose pixel reads its own input pixel and a coarse
// summary of the neighbourhood (local tone steps): they write no output plane.
//
// All pixels are premultiplied linear RGBA floats (the working space). A point
// kernel takes at most 8 inputs (more give no output: the first input comes back).
namespace quill {

// Input rows aligned with the output row: in[i][4 * k + c] is channel c of pixel k.
using PointInputs = std::span<const float* const>;
// Fills `count` pixels of output row y (y up) starting at column x0.
using PointKernelFunction =
    std::function<void(PointInputs in, float* out, int count, std::int64_t x0, std::int64_t y)>;

Image pointKernel(std::vector<Image> inputs, const Rect& extent, PointKernelFunction function);

// A point kernel that can also give its rows as the renderer's 8-bit output, for the
// last step of a chain: `pixels(count, x0, y)` says how many leading pixels of a row
// part `encode` writes (0: none, the float function serves), and `encode` writes them
// as 8-bit straight-alpha sRGB, bit for bit what the function's floats encode to
// (RenderContext: colour code srgb8Encoder().encode(c / a), alpha ⌊min(a, 1)·255 + 0.5⌋,
// 0, 0, 0, 0 where a is not above 0), 4 bytes a pixel.
struct EncodedPointKernel {
    std::function<int(int count, std::int64_t x0, std::int64_t y)> pixels;
    std::function<void(PointInputs in, std::uint8_t* out, int count, std::int64_t x0, std::int64_t y)> encode;
};
Image pointKernel(std::vector<Image> inputs, const Rect& extent, PointKernelFunction function,
                  EncodedPointKernel encoded);

struct AreaKernel {
    // The region of input `index` needed for the output pixels in `output`.
    std::function<Rect(int index, const Rect& output)> regionOfInterest;
    // Fills `output` (allocated over the requested pixels, zeroed) from the inputs.
    std::function<void(std::span<const FloatPlane> inputs, const FloatPlane& output)> compute;
    // True when compute writes every pixel of its output: the plane is then handed
    // over uninitialised, which saves clearing it first.
    bool writesEveryPixel = false;
};

Image areaKernel(std::vector<Image> inputs, const Rect& extent, AreaKernel kernel);

// Rows of a summary kernel's input: the pixels of input row y (y up) over the columns
// of the region of interest, from its first one. The pointer stays valid until the next
// call on the same thread.
using SummaryInput = std::function<const float*(std::int64_t y)>;
// Output row from input row: `in` and `out` hold `count` pixels of row y from column x0.
using SummaryRowFunction =
    std::function<void(const float* in, float* out, int count, std::int64_t x0, std::int64_t y)>;

// An area kernel whose output pixel depends on the input pixel at the same place and on
// a summary of its neighbourhood (a coarse grid of local means, a table): local tone
// steps. `prepare` reads the input rows of the region of interest once, in any order
// and on any threads, and builds the summary; the rows it reads inside the output
// region are kept as they are read (the other rows it reads are never stored), and
// the output rows are computed from them when a reader asks for them. So the input is
// written once, only over the output's rows, and read once to build the summary while
// it is fresh and once to make each output row, which goes straight to its reader: no
// output plane is written and read back. Where the input reads cheaply (RowSource::
// readsCheaply: a colour run over an 8-bit photo that its tables serve whole), nothing
// is kept: each output row reads its input row again, which costs less than writing
// the rows to memory and reading them back.
//   regionOfInterest: the input region the summary of the output pixels `output`
//     needs; it must contain `output`.
//   prepare(input, roi, output): called once per render (per strip of a large one) on
//     the preparing thread, may use parallelFor; `roi` is the region of interest made
//     whole pixels. A row of the output region may be read once only (rows outside it
//     any number of times). The function it returns runs on many threads at once, and
//     a row it makes must not depend on which part of the output is asked for.
// Pixels outside the output region read as transparent. Failures as for areaKernel.
struct SummaryKernel {
    std::function<Rect(const Rect& output)> regionOfInterest;
    std::function<SummaryRowFunction(const SummaryInput& input, const Rect& roi, const Rect& output)> prepare;
};

Image summaryKernel(Image input, const Rect& extent, SummaryKernel kernel);

// The same pixels and extent, computed once per render into a float plane that every
// reader takes its rows from: for images that several later filters read (a photo and
// its blur, a photo and its look), which would otherwise each run the whole pending
// chain again. Within one render the plane covers the union of what all readers need;
// in a render that goes in strips, the rows a strip shares with the strip before (the
// readers' margins) are copied from that strip's plane, so nothing upstream of the
// plane is computed twice for them. A plane made afresh hands its rows, as they are
// made, to a reader that offered a feed for them (PrepareContext::offerFeed).
// Unbounded and empty images come back unchanged.
Image sharedPlane(const Image& image);

}  // namespace quill

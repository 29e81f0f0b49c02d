#pragma once
#include <cstdint>

// The renderer's 8-bit output: float RGBA pixels (linear, premultiplied) to 8-bit
// straight-alpha sRGB. Colour code srgb8Encoder().encode(c × (1 / a)), alpha code
// ⌊min(a, 1) × 255 + 0.5⌋; a pixel whose alpha is not above 0 (or is NaN) becomes
// 0, 0, 0, 0. Every path gives the same bytes for every input (NaN, infinities,
// negatives and values from 1 up included). Pure functions of their arguments, for
// any thread.
namespace quill::imaging {

// `count` pixels from p[0 … 4·count) to dst[0 … 4·count), by the fastest path this
// processor has.
void encodeSRGB8Row(const float* p, std::uint8_t* dst, int count);

// The paths behind it, for the tests. The groups return the pixels done (a multiple
// of their group), which the caller leaves to the scalar one; each runs only where
// hasAvx2() and hasAvx512() (EightPixels.h) say the processor has the instructions.
void encodeSRGB8Pixels(const float* p, std::uint8_t* dst, int count);
int encodeSRGB8EightPixelGroups(const float* p, std::uint8_t* dst, int count);
int encodeSRGB8SixteenPixelGroups(const float* p, std::uint8_t* dst, int count);

}  // namespace quill::imaging

#pragma once
#include "Platform/Imaging/Bitmap.h"

#include <cstdint>

// How many bytes a decoded picture's detail takes to code at the least, read from
// the pixels themselves: what coded data that really decode to this picture must
// have carried, whatever else they hold. Each R, G and B sample is predicted from
// its neighbours, and the difference costs what a coder spends on it at least:
//     bytes = 32 + pixels / 2048 + (Σ bits(r)) / 8
//     r = s − (left + up − upLeft), the left or upper neighbour alone on the first
//         row or column, the first sample itself at the corner
//     bits(r) = 0 for r = 0, else floor(log2 |r|) + 1
// The prediction is exact on flat pictures and on gradients that are sums of a
// horizontal and a vertical ramp, so that they need only the 32 + pixels / 2048
// that pay the coder's own structure (a 512² flat picture codes in about 200 bytes
// of HEVC). A coder that keeps every difference of one on a smooth picture (x265 at
// quality 90: a 512² gradient in 24 KB) spends more than this, one that drops them
// (quality 50: 1 KB) less; pictures of detail and noise cost about what their
// differences take.
//
// Counts rows until the estimate reaches `enough` and returns `enough` then: what
// a caller compares with a known byte count costs only the rows it needs.
// Reads the picture; any thread.
namespace quill::imageio {

std::int64_t detailBytes(const Bitmap& picture, std::int64_t enough);

}  // namespace quill::imageio

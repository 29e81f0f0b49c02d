#pragma once
#include "Platform/Imaging/ImageNode.h"
#include "Platform/Imaging/Parallel.h"

#include <cstdint>

// The horizontal pass of a separable filter whose taps vary by output column (Lanczos
// scaling; the Gaussian blur, whose taps are the same everywhere, runs its own): each
// row of the input is filtered into a plane whose columns are the output's and whose
// rows are the input's, ready for the filter's own vertical pass.
namespace quill::imaging {

// The taps of one output pixel: `count` input pixels from `first` (counted from
// the left of the input region), weighted by weights[0 … count − 1].
struct RowTaps {
    const float* weights;
    std::int64_t first;
    int count;
};

// Output pixel x (0 … columns.width − 1) of each row is Σ weights[t]·in[first + t]
// with `tapsOf(x)`'s taps, where `in` is that row of `input` over `inRegion`. The
// plane covers the columns of `columns` and the rows of `inRegion`. Rows run in
// parallel; `tapsOf` is called from several threads.
template <typename TapsOf>
FloatPlane horizontalPass(PrepareContext& ctx, const RowSource& input, const PixelRect& inRegion,
                          const PixelRect& columns, TapsOf tapsOf) {
    FloatPlane h = ctx.allocate({columns.x, inRegion.y, columns.width, inRegion.height});
    const int w = int(columns.width), inW = int(inRegion.width);
    parallelFor(h.height, 8, [&](std::int64_t r0, std::int64_t r1) {
        ScratchRow scratch(std::size_t(inW) * 4);
        float* src = scratch.data();
        for (std::int64_t row = r0; row < r1; ++row) {
            const std::int64_t y = h.y + h.height - 1 - row;
            input.row(y, inRegion.x, inW, src);
            float* dst = h.rowFromTop(int(row));
            for (int x = 0; x < w; ++x) {
                const RowTaps taps = tapsOf(x);
                const float* s = src + taps.first * 4;
                Lanes acc = {0, 0, 0, 0};
                for (int t = 0; t < taps.count; ++t, s += 4) acc += taps.weights[t] * loadLanes(s);
                storeLanes(dst + 4 * x, acc);
            }
        }
    });
    ctx.checkCancelled();
    return h;
}

}  // namespace quill::imaging

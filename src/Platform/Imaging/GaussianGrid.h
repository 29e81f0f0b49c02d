#pragma once
#include <cstddef>
#include <vector>

// The Gaussian of the image core on plain one-channel grids of floats, for filters that
// judge a neighbourhood on a reduced grid of their own (highlights and shadows). The
// image blur's exact path (makeExactGaussianBlur) takes its weights from here too.
namespace quill::imaging {

// The 2·halo + 1 weights of a Gaussian of standard deviation `sigma` (> 0) truncated
// at ±halo samples, w[k + halo] ∝ exp(−k²/(2σ²)), normalised to sum 1.
std::vector<float> gaussianWeights(double sigma, int halo);

// The separable convolution of a grid with `weights` (an odd count, 2·halo + 1,
// symmetric) along both axes, over the samples whose whole kernel lies inside the grid,
// a row at a time, so that a caller can run each pass in the loop that makes or reads
// its rows. The order of operations is fixed (the pair at ±t is added, then weighted),
// so a sample's result depends only on the grid values, never on the threads.
//
// Across: out[x] = w₀·in[x + halo] + Σ_{t=1…halo} w_t·(in[x + halo + t] + in[x + halo − t])
// for the width − 2·halo samples x of a row of `width` floats.
void gaussianGridRowAcross(const float* in, int width, const std::vector<float>& weights, float* out);
// Down: out[x] = w₀·centre[x] + Σ_{t=1…halo} w_t·(centre[x + t·stride] + centre[x − t·stride])
// for the `width` samples x of a row, `centre` the row the result lies on and rows
// `stride` floats apart.
void gaussianGridRowDown(const float* centre, std::ptrdiff_t stride, int width, const std::vector<float>& weights,
                         float* out);

}  // namespace quill::imaging

#pragma once
#include <vector>

// The Gaussian of the image core on plain one-channel grids of floats, for filters that
// judge a neighbourhood on a reduced grid of their own (highlights and shadows). The
// image blur's exact path (makeExactGaussianBlur) takes its weights from here too.
namespace quill::imaging {

// The 2·halo + 1 weights of a Gaussian of standard deviation `sigma` (> 0) truncated
// at ±halo samples, w[k + halo] ∝ exp(−k²/(2σ²)), normalised to sum 1.
std::vector<float> gaussianWeights(double sigma, int halo);

// Separable convolution of `in` (width × height floats, row after row) with `weights`
// (an odd count, 2·halo + 1) along both axes, over the samples whose whole kernel lies
// inside the grid: `out` receives (width − 2·halo) × (height − 2·halo) floats. Nothing
// is written when the grid is not larger than the kernel. Rows run in parallel on the
// pixel pool; a sample's result depends only on the grid values, never on the threads.
void gaussianBlurGrid(const float* in, int width, int height, const std::vector<float>& weights, float* out);

}  // namespace quill::imaging

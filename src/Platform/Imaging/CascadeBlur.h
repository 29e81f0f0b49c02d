#pragma once
#include "Platform/Imaging/ImageNode.h"

#include <optional>
#include <vector>

// Inside the image core: the fast wide Gaussian that the blur nodes of this folder
// share (GaussianBlur.cpp describes it and holds it to the exact kernel). Per axis
// 2·B₈ − B₄, Bₙ a cascade of n extended boxes of σ²/n variance each; its support
// reaches `reach()` pixels each side.
namespace quill::imaging {

// One extended box: out[i] = inner·(src[i+1] + … + src[i+2r+1]) + edge·(src[i] + src[i+2r+2]).
struct BoxPass {
    int r = 0;
    float inner = 0, edge = 0;
    int reach() const { return r + 1; }
};

struct BoxCascade {
    std::vector<BoxPass> passes;
    int reach = 0;
};

struct CascadeBlur {
    BoxCascade wide, narrow;  // eight boxes and four
    int reach() const { return wide.reach; }
    // The cascade of a Gaussian of standard deviation `sigma` (> 0) pixels.
    static CascadeBlur forSigma(double sigma);
};

// The cascade's blur of `input` over `region`, computed on the pool: the input must
// serve `region` grown by cascade.reach() on every side. With `unsharpAmount` the
// plane holds instead input + amount·(input − blur), the unsharp mask. Throws
// RenderFailure when out of memory or over the budget.
FloatPlane cascadeBlurPlane(const RowSource& input, const PixelRect& region, const CascadeBlur& cascade,
                            PrepareContext& ctx, std::optional<float> unsharpAmount = {});

// The input's rows over `region`, from the top: where the source holds them in memory,
// else from a copy of the region (kept in `copy`).
std::vector<const float*> rowsOver(const RowSource& input, const PixelRect& region, PrepareContext& ctx,
                                   FloatPlane& copy);

}  // namespace quill::imaging

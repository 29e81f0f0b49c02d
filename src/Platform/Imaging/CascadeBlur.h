#pragma once
#include "Platform/Imaging/ImageNode.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Inside the image core: the two Gaussians that the blur nodes of this folder share
// (GaussianBlur.cpp describes them). The direct one convolves with the kernel itself,
// truncated at its halo ⌈3σ⌉; its cost grows with σ. The cascade, for wide blurs, is
// per axis 2·B₈ − B₄, Bₙ a cascade of n extended boxes of σ²/n variance each, held to
// the direct kernel; its cost does not grow with σ, and its support reaches `reach()`
// pixels each side.
namespace quill::imaging {

// The σ from which the blurs take the cascade: below it, the direct kernel costs less.
constexpr double kCascadeSigma = 8;

// The direct blur of `input` over `region` with the 2r + 1 normalised `weights` (centre
// at r), computed on the pool: the input must serve `region` grown by r on every side.
// With `unsharpAmount` the plane holds instead input + amount·(input − blur). The input
// is read in place where it is held, else a row part at a time (parts of neighbouring
// bands and tiles overlap by 2r). Throws RenderFailure when out of memory or over the
// budget.
FloatPlane directBlurPlane(const RowSource& input, const PixelRect& region, const float* weights, int r,
                           PrepareContext& ctx, std::optional<float> unsharpAmount = {});
// The direct blur in its two passes, for a caller that runs the first one in pieces of
// its own: across, `width` pixels of a row into `dst` from width + 2r of `src`
// (centred r pixels in); then down, the rows of `input` (rows already blurred across,
// over `region` grown by r above and below) into the blur over `region`, on the pool.
// Together the same bits as directBlurPlane. blurPlaneDown reads the rows in place
// where the input holds them (else from a copy) and throws RenderFailure when out of
// memory or over the budget.
void blurRowAcross(const float* src, float* dst, int width, const float* weights, int r);
FloatPlane blurPlaneDown(const RowSource& input, const PixelRect& region, const float* weights, int r,
                         PrepareContext& ctx);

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

// cascadeBlurPlane in its two passes, for a caller that runs the first one in pieces
// of its own: across, the input's rows (over `region` grown by the cascade's reach) in
// groups of kGroupRows, each filtered once, on any thread and in any order (a group
// reads its rows as the input gives them when across() runs); then finish() filters
// the groups not done yet and blurs the whole down. The same bits as cascadeBlurPlane.
// Keeps a reference to `input` and `cascade`. The constructor and finish() throw
// RenderFailure when out of memory or over the budget.
class CascadeBlurPasses {
public:
    static constexpr int kGroupRows = 8;
    CascadeBlurPasses(const RowSource& input, const PixelRect& region, const CascadeBlur& cascade, PrepareContext& ctx);
    std::int64_t groups() const;
    // The input's rows group g reads: [first, end), y up.
    std::pair<std::int64_t, std::int64_t> rowsOf(std::int64_t g) const;
    // Filters group g across. Thread-safe for different groups.
    void across(std::int64_t g) const;
    // Filters across the groups `done` does not name (all of them without it), on the
    // pool, then down: the blur over the region, or with `unsharpAmount` the mask.
    FloatPlane finish(PrepareContext& ctx, const std::function<bool(std::int64_t)>& done,
                      std::optional<float> unsharpAmount = {});

private:
    // Block j (eight pixels of the region), row r from the top of the grown region.
    float* blockRow(std::int64_t j, std::int64_t r) const {
        return columns_.rowFromTop(int(j * inRegion_.height + r));
    }
    const RowSource& input_;
    PixelRect region_;
    const CascadeBlur& cascade_;
    PixelRect inRegion_;
    std::int64_t blocks_ = 0;
    FloatPlane columns_;  // the blocks' rows filtered across, each block's rows one after the other
    int top_ = 0, bottom_ = 0;
};

// The input's rows over `region`, from the top: where the source holds them in memory,
// else from a copy of the region (kept in `copy`).
std::vector<const float*> rowsOver(const RowSource& input, const PixelRect& region, PrepareContext& ctx,
                                   FloatPlane& copy);

}  // namespace quill::imaging

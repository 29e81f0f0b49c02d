/*
 * Turns the functions callers supply into image nodes, each of which answers a request for a pixel
 * region with a source of rows. Point kernels run when a row is read, area kernels run in prepare
 * and leave a finished plane, and summary kernels build their summary in prepare but make their
 * rows on reading. A shared plane stores its input's pixels and can take rows over from the strip
 * before. The nodes that allocate planes first ask the context for their inputs and, while it is
 * planning, return a transparent placeholder before touching any pixels.
 */
#include "Platform/Imaging/Kernel.h"

#include "Platform/Imaging/ImageNode.h"
#include "Platform/Imaging/Parallel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace quill {

using namespace imaging;

namespace {

// Runs from -2^40 up to 2^40 on both axes. It serves as the limit for regions of interest, which
// may reach beyond the requested output and so cannot be limited by it.
constexpr PixelRect kUnboundedRegion{-(std::int64_t(1) << 40), -(std::int64_t(1) << 40), std::int64_t(1) << 41,
                                std::int64_t(1) << 41};

// The rows of a point kernel, computed as they are read.
struct PointRows final : RowSource {
    std::vector<RowSourcePtr> inputs;
    // Points into the PointNode that made these rows, as does `encoded`; the node has to outlive
    // them.
    const PointKernelFunction* fn;
    const EncodedPointKernel* encoded;
    // Inputs reach the kernel as read-only rows, so a row a plane holds is
    // handed over where it lies instead of being copied.
    template <typename Run>
    void withInputs(std::int64_t y, std::int64_t x0, int width, Run&& run) const {
        // Has to match the input limit in both pointKernel functions: the arrays below are indexed
        // by input number and rely on that check.
        constexpr std::size_t kMaxInputs = 8;
        const float* rows[kMaxInputs];
        // A buffer is made only for an input that cannot lend its row, and it lives until `run`
        // has returned.
        std::optional<ScratchRow> scratch[kMaxInputs];
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            rows[i] = inputs[i]->rowInPlace(y, x0, width);
            if (rows[i]) continue;
            scratch[i].emplace(std::size_t(width) * 4);
            inputs[i]->row(y, x0, width, scratch[i]->data());
            rows[i] = scratch[i]->data();
        }
        run(PointInputs(rows, inputs.size()));
    }
    void row(std::int64_t y, std::int64_t x0, int width, float* out) const override {
        withInputs(y, x0, width, [&](PointInputs in) { (*fn)(in, out, width, x0, y); });
    }
    int encodedRow(std::int64_t y, std::int64_t x0, int width, std::uint8_t* out) const override {
        // A kernel made without an encoder has an empty `pixels`, and calling an empty
        // std::function would throw. Returning 0 leaves the row to the float path.
        if (!encoded->pixels) return 0;
        // Keeps the kernel's answer within the row: for a width of 100, an answer of 130 becomes
        // 100 and -1 becomes 0. The inputs are then read for these leading pixels alone.
        const int n = std::clamp(encoded->pixels(width, x0, y), 0, width);
        if (n > 0) withInputs(y, x0, n, [&](PointInputs in) { encoded->encode(in, out, n, x0, y); });
        return n;
    }
    void beginRun(std::int64_t yTop, std::int64_t yBottom) const override {
        for (const RowSourcePtr& input : inputs) input->beginRun(yTop, yBottom);
    }
    // A point kernel reads only row y of its inputs and needs no margin of its own, so the widest
    // input margin decides: 0, 3 and 2 give 3.
    int runMargin() const override {
        int margin = 0;
        for (const RowSourcePtr& input : inputs) margin = std::max(margin, input->runMargin());
        return margin;
    }
};

class PointNode final : public ImageNode {
public:
    PointNode(std::vector<Image> inputs, Rect extent, PointKernelFunction fn, EncodedPointKernel encoded = {})
        : ImageNode(extent), inputs_(std::move(inputs)), fn_(std::move(fn)), encoded_(std::move(encoded)) {}

    // The region goes to the inputs unchanged, because output and input pixels share a position.
    // An empty image still takes a slot, as a transparent source, so that in[i] stays the caller's
    // input i. The inputs may be prepared as forwarding runs because PointRows passes beginRun and
    // runMargin on to them.
    RowSourcePtr prepare(const PixelRect& region, PrepareContext& ctx) const override {
        auto rows = std::make_shared<PointRows>();
        for (const Image& input : inputs_)
            rows->inputs.push_back(input.isEmpty() ? transparentSource()
                                                   : ctx.prepareForwardingRuns(*input.node(), region));
        rows->fn = &fn_;
        rows->encoded = &encoded_;
        return std::shared_ptr<const RowSource>(std::move(rows));
    }

private:
    std::vector<Image> inputs_;
    PointKernelFunction fn_;
    EncodedPointKernel encoded_;
};

class AreaNode final : public ImageNode {
public:
    AreaNode(std::vector<Image> inputs, Rect extent, AreaKernel kernel)
        : ImageNode(extent), inputs_(std::move(inputs)), kernel_(std::move(kernel)) {}

    RowSourcePtr prepare(const PixelRect& requested, PrepareContext& ctx) const override {
        const PixelRect region = requested.intersected(pixelsCovering(extent(), requested));
        if (region.isEmpty()) return transparentSource();
        const Rect out{double(region.x), double(region.y), double(region.width), double(region.height)};
        std::vector<PixelRect> rois;
        std::vector<RowSourcePtr> sources;
        // Every input is requested before any is materialised, so the planning pass sees the full
        // set of requests and can leave without allocating a plane.
        for (std::size_t i = 0; i < inputs_.size(); ++i) {
            rois.push_back(pixelsCovering(kernel_.regionOfInterest(int(i), out), kUnboundedRegion));
            sources.push_back(inputs_[i].isEmpty() ? nullptr : ctx.prepare(*inputs_[i].node(), rois.back()));
        }
        if (ctx.planning()) return transparentSource();
        std::vector<FloatPlane> planes;
        for (std::size_t i = 0; i < inputs_.size(); ++i) {
            // An empty input becomes a zeroed plane, which keeps the plane indices equal to the
            // input indices.
            planes.push_back(sources[i] ? ctx.materialise(*sources[i], rois[i]) : ctx.allocateZeroed(rois[i]));
            // Drops this reference once the plane exists, so it does not keep the source alive
            // while later inputs are materialised and compute runs.
            sources[i] = nullptr;
        }
        FloatPlane output = kernel_.writesEveryPixel ? ctx.allocate(region) : ctx.allocateZeroed(region);
        ctx.checkCancelled();
        kernel_.compute(planes, output);
        return planeSource(std::move(output));
    }

private:
    std::vector<Image> inputs_;
    AreaKernel kernel_;
};

// The rows of a summary kernel: made from the kept input rows as they are read, or
// from the input read again where it reads cheaply (then nothing is kept);
// transparent outside `region`.
class SummaryRows final : public RowSource {
public:
    // Exactly one of `kept` and `input` is used: a non-null `input` means the rows are read again,
    // a null one that `kept` holds them.
    SummaryRows(FloatPlane kept, RowSourcePtr input, const PixelRect& region, SummaryRowFunction function)
        : kept_(std::move(kept)), input_(std::move(input)), region_(region), function_(std::move(function)) {}
    void row(std::int64_t y, std::int64_t x0, int width, float* out) const override {
        // [a, b) is the part of the row inside the region, and only that part is computed. With x0
        // = 10 and a region starting at column 12, a is 12 and writing starts (12 - 10) * 4 = 8
        // floats into `out`.
        const auto [a, b] = clearOutside(region_, y, x0, width, out);
        if (b <= a) return;
        const int n = int(b - a);
        if (input_) {
            if (const float* in = input_->rowInPlace(y, a, n)) {
                function_(in, out + (a - x0) * 4, n, a, y);
            } else {
                ScratchRow read(std::size_t(n) * 4);
                input_->row(y, a, n, read.data());
                function_(read.data(), out + (a - x0) * 4, n, a, y);
            }
        } else {
            // The kept plane starts at the region of interest's left edge, which may lie left of
            // a, so its column offset differs from the one for `out`.
            function_(kept_.row(y) + (a - kept_.x) * 4, out + (a - x0) * 4, n, a, y);
        }
    }

private:
    FloatPlane kept_;
    RowSourcePtr input_;  // when nothing is kept
    PixelRect region_;
    SummaryRowFunction function_;
};

class SummaryNode final : public ImageNode {
public:
    SummaryNode(Image input, Rect extent, SummaryKernel kernel)
        : ImageNode(extent), input_(std::move(input)), kernel_(std::move(kernel)) {}

    // The order matters: kernel_.prepare runs first and fills the kept rows it happens to read,
    // then the loop at the end fills the rest. Only then does the plane cover the whole output
    // region that SummaryRows may ask for.
    RowSourcePtr prepare(const PixelRect& requested, PrepareContext& ctx) const override {
        const PixelRect region = requested.intersected(pixelsCovering(extent(), requested));
        if (region.isEmpty() || input_.isEmpty()) return transparentSource();
        const Rect out{double(region.x), double(region.y), double(region.width), double(region.height)};
        const PixelRect roi = pixelsCovering(kernel_.regionOfInterest(out), kUnboundedRegion);
        RowSourcePtr input = ctx.prepare(*input_.node(), roi);
        if (ctx.planning()) return transparentSource();
        const RowSource& rows = *input;
        const int width = int(roi.width);
        // Where the input reads cheaply nothing is kept: the output rows read it again.
        const bool keep = !rows.readsCheaply();
        // The input over the output's rows and the region's columns.
        const FloatPlane kept = keep ? ctx.allocate({roi.x, region.y, roi.width, region.height}) : FloatPlane();
        ctx.checkCancelled();
        // One byte a row rather than std::vector<bool>: threads may mark different rows at the
        // same time, and packed bits would make them write to the same memory.
        std::vector<std::uint8_t> read(std::size_t(region.height), 0);
        // Captures locals by reference, so the kernel may call it only while its prepare runs; the
        // row function it returns must not hold on to it.
        const SummaryInput readRow = [&](std::int64_t y) -> const float* {
            if (keep && y >= region.y && y < region.maxY()) {
                read[std::size_t(y - region.y)] = 1;
                float* row = kept.row(y);
                rows.row(y, roi.x, width, row);
                return row;
            }
            // Each thread has its own buffer, since the summary may read from several at once. The
            // next call on the thread overwrites it, so a row must be used before another is asked
            // for.
            thread_local std::vector<float> other;
            other.resize(std::size_t(width) * 4);
            rows.row(y, roi.x, width, other.data());
            return other.data();
        };
        const Rect whole{double(roi.x), double(roi.y), double(roi.width), double(roi.height)};
        SummaryRowFunction function = kernel_.prepare(readRow, whole, out);
        // The row source moves into the result here, because the output rows will still read from
        // it.
        if (!keep) return std::make_shared<SummaryRows>(FloatPlane(), std::move(input), region, std::move(function));
        // The output rows the summary did not read (usually none: then no loop at all).
        std::vector<std::int64_t> unread;
        // With region.y = 40, a height of 4 and a summary that read rows 40 and 42, this collects
        // 41 and 43.
        for (std::int64_t r = 0; r < region.height; ++r)
            if (!read[std::size_t(r)]) unread.push_back(region.y + r);
        if (!unread.empty())
            parallelFor(std::int64_t(unread.size()), rowGrain(width), [&](std::int64_t i0, std::int64_t i1) {
                for (std::int64_t i = i0; i < i1; ++i) {
                    const std::int64_t y = unread[std::size_t(i)];
                    rows.row(y, roi.x, width, kept.row(y));
                }
            });
        // The null input selects the kept plane in SummaryRows::row; by now each of its rows has
        // been filled.
        return std::make_shared<SummaryRows>(kept, nullptr, region, std::move(function));
    }

private:
    Image input_;
    SummaryKernel kernel_;
};

// The rows of `region` that the plane `before` does not hold, when what it holds is
// one band at the top or bottom of the region, full width; otherwise the whole region.
PixelRect rowsStillToCompute(const PixelRect& region, const FloatPlane& before) {
    // A plane that lacks some of the region's columns cannot supply whole rows, so nothing of it
    // is reused.
    if (before.isNull() || before.x > region.x || before.x + before.width < region.maxX()) return region;
    const std::int64_t lo = std::max(region.y, before.y), hi = std::min(region.maxY(), before.y + before.height);
    if (hi <= lo) return region;
    // For region rows [100, 200) and held rows [150, 260), lo is 150 and hi is 200, which leaves
    // [100, 150). When the plane holds the whole region, lo equals region.y and the result has
    // height 0, which the caller takes as nothing to compute.
    if (hi == region.maxY()) return {region.x, region.y, region.width, lo - region.y};
    // For the same region and held rows [40, 130), hi is 130, which leaves [130, 200). A band in
    // the middle would leave two pieces, which one rectangle cannot describe, so it falls through
    // to the whole region.
    if (lo == region.y) return {region.x, hi, region.width, region.maxY() - hi};
    return region;
}

class SharedPlaneNode final : public ImageNode {
public:
    // The base class is initialised first, so the extent is read before `input` is moved from.
    explicit SharedPlaneNode(Image input) : ImageNode(input.extent()), input_(std::move(input)) {}

    RowSourcePtr prepare(const PixelRect& requested, PrepareContext& ctx) const override {
        const PixelRect region = requested.intersected(pixelsCovering(extent(), requested));
        if (region.isEmpty()) return transparentSource();
        // In a render that goes in strips, the rows the previous strip computed are
        // copied from its plane and only the rest is asked of the input (the same in the
        // planning pass and the preparing one: the carry changes only between strips).
        // A feed offered by the reader about to prepare this plane (none while planning).
        const std::shared_ptr<PlaneFeed> feed = ctx.planning() ? nullptr : ctx.takeFeed();
        StripCarry* carry = ctx.stripCarry();
        const FloatPlane before = carry ? carry->previous(*this) : FloatPlane();
        const PixelRect fresh = rowsStillToCompute(region, before);
        // Stays null when the previous strip holds the whole region. The copying loop below then
        // never touches it, since no row lies inside an empty `fresh`.
        const RowSourcePtr input = fresh.isEmpty() ? nullptr : ctx.prepare(*input_.node(), fresh);
        if (ctx.planning()) return transparentSource();
        FloatPlane plane;
        // Nothing can be reused, as without a strip carry or with a plane that does not fit. Only
        // this branch passes the feed on.
        if (fresh == region) {
            plane = ctx.materialise(*input, region, feed.get(), pixelsInside(extent(), region));
        } else {
            plane = ctx.allocate(region);
            ctx.checkCancelled();
            // One row of this region, not of the earlier plane, which may be wider; the copy
            // therefore also skips region.x - before.x pixels of the source row.
            const std::size_t bytes = std::size_t(region.width) * 4 * sizeof(float);
            parallelFor(plane.height, rowGrain(plane.width), [&](std::int64_t r0, std::int64_t r1) {
                for (std::int64_t r = r0; r < r1; ++r) {
                    // Plane rows are counted from the top while y points up: with plane.y = 100
                    // and a height of 50, r = 0 is y 149 and r = 49 is y 100.
                    const std::int64_t y = plane.y + plane.height - 1 - r;
                    if (y >= fresh.y && y < fresh.maxY())
                        input->row(y, region.x, int(region.width), plane.rowFromTop(int(r)));
                    else
                        std::memcpy(plane.rowFromTop(int(r)), before.row(y) + (region.x - before.x) * 4, bytes);
                }
            });
        }
        // Handed over only after the plane is filled, copied rows included, because the next strip
        // takes its overlap from it.
        if (carry) carry->keep(*this, plane);
        return planeSource(std::move(plane));
    }

private:
    Image input_;
};

}  // namespace

Image sharedPlane(const Image& image) {
    if (image.isEmpty() || image.extent().isInfinite()) return image;
    return Image(std::make_shared<SharedPlaneNode>(image));
}

// Leaves the node's encoder empty, so its encodedRow returns 0.
Image pointKernel(std::vector<Image> inputs, const Rect& extent, PointKernelFunction function) {
    // The fixed arrays in PointRows::withInputs depend on this limit; change the two together.
    if (inputs.size() > 8) return inputs.empty() ? Image() : inputs.front();
    return Image(std::make_shared<PointNode>(std::move(inputs), extent, std::move(function)));
}

Image pointKernel(std::vector<Image> inputs, const Rect& extent, PointKernelFunction function,
                  EncodedPointKernel encoded) {
    if (inputs.size() > 8) return inputs.empty() ? Image() : inputs.front();
    return Image(std::make_shared<PointNode>(std::move(inputs), extent, std::move(function), std::move(encoded)));
}

// Needs no limit on the number of inputs, since AreaNode keeps its regions, sources and planes in
// vectors.
Image areaKernel(std::vector<Image> inputs, const Rect& extent, AreaKernel kernel) {
    return Image(std::make_shared<AreaNode>(std::move(inputs), extent, std::move(kernel)));
}

Image summaryKernel(Image input, const Rect& extent, SummaryKernel kernel) {
    return Image(std::make_shared<SummaryNode>(std::move(input), extent, std::move(kernel)));
}

}  // namespace quill

#include "ImagingTestSupport.h"

#include "Platform/Imaging/ImageNode.h"
#include "Platform/Imaging/Kernel.h"

#include <algorithm>
#include <memory>
#include <vector>

using namespace quill;
using namespace quill::imaging;
using namespace quill::test;

// What a strip keeps of a shared plane for the next one: the rows the next strip asks of
// it (here through a blur reaching 3 rows), copied; the rest of the plane is let go.
TEST(StripCarry, KeepsOnlyTheRowsTheNextStripAsksFor) {
    const int w = 40, h = 200;
    const Image shared = sharedPlane(Image::fromBitmap(solidBitmap(w, h, {10, 20, 30, 255})));
    const Image blurred = makeGaussianBlur(shared, 1);  // 3 rows and columns of reach
    // The plane a strip kept: rows 100 … 199 (y up), every pixel holding its row.
    FloatPlane kept = FloatPlane::allocate(w, 100, 0, 100);
    for (std::int64_t y = kept.y; y < kept.y + kept.height; ++y)
        for (int i = 0; i < w * 4; ++i) kept.row(y)[i] = float(y);

    struct Case {
        PixelRect nextTile;
        std::int64_t firstRow, rows;  // kept afterwards; no rows: nothing kept
    };
    const Case cases[] = {
        {{0, 60, w, 40}, 100, 3},   // the strip below: the margin its blur reaches into
        {{10, 60, 5, 40}, 100, 3},  // a narrower one: the rows still span the plane
        {{0, 120, w, 40}, 117, 46}, // inside the plane
        {{0, 0, w, 40}, 0, 0},      // out of reach: the plane goes
        {{0, 50, w, 200}, 100, 100} // the whole plane: kept as it is
    };
    for (const Case& c : cases) {
        StripCarry carry;
        carry.keep(*shared.node(), kept);
        carry.nextStrip();
        PrepareContext next({}, Bitmap::kDefaultPixelBudget);
        next.setStripCarry(&carry);
        next.planRoot(*blurred.node(), c.nextTile);
        carry.keepOnlyPlanned(next);
        const FloatPlane band = carry.previous(*shared.node());
        if (c.rows == 0) {
            EXPECT_TRUE(band.isNull()) << c.nextTile.y;
            continue;
        }
        ASSERT_FALSE(band.isNull()) << c.nextTile.y;
        EXPECT_EQ(band.x, 0);
        EXPECT_EQ(band.width, w);
        EXPECT_EQ(band.y, c.firstRow);
        EXPECT_EQ(band.height, c.rows);
        EXPECT_EQ(band.storage == kept.storage, c.rows == kept.height);
        for (std::int64_t y = band.y; y < band.y + band.height; ++y)
            for (int i = 0; i < w * 4; ++i) ASSERT_EQ(band.row(y)[i], float(y)) << y;
    }
}

namespace {

// A node that notes, when prepared, whether the render reads it in runs only.
class RunProbe final : public ImageNode {
public:
    explicit RunProbe(bool* inRuns) : ImageNode({0, 0, 20, 20}), inRuns_(inRuns) {}
    RowSourcePtr prepare(const PixelRect&, PrepareContext& ctx) const override {
        if (!ctx.planning()) *inRuns_ = ctx.readInRuns(*this);
        return transparentSource();
    }

private:
    bool* inRuns_;
};

}  // namespace

// Which nodes a render reads in runs only (PrepareContext::readInRuns): those reached
// from the root through pointwise readers and crops alone, however often; not when
// any read of them comes through a neighbourhood filter, a shared plane or a clamp.
TEST(PrepareContext, ANodeIsReadInRunsWhenEveryReadForwardsTheRendersRuns) {
    bool inRuns = false;
    const Image probe(std::make_shared<RunProbe>(&inRuns));
    const auto copy = [](PointInputs in, float* out, int count, std::int64_t, std::int64_t) {
        std::copy(in[0], in[0] + 4 * std::size_t(count), out);
    };
    const Rect everywhere{-100, -100, 200, 200};
    struct Case {
        const char* name;
        Image root;
        bool inRuns;
    };
    const Case cases[] = {
        {"the root", probe, true},
        {"under a point kernel", pointKernel({probe}, everywhere, copy), true},
        {"read twice by one", pointKernel({probe, probe}, everywhere, copy), true},
        {"under a crop", pointKernel({probe.cropped({2, 2, 10, 10})}, everywhere, copy), true},
        {"through a shared plane", pointKernel({sharedPlane(probe)}, everywhere, copy), false},
        {"through a clamp", probe.clampedToExtent().cropped({0, 0, 20, 20}), false},
        {"also read by a blur", pointKernel({probe, makeGaussianBlur(probe, 1)}, everywhere, copy), false},
    };
    for (const Case& c : cases) {
        inRuns = !c.inRuns;
        PrepareContext ctx({}, Bitmap::kDefaultPixelBudget);
        ctx.prepareRoot(*c.root.node(), {0, 0, 20, 20});
        EXPECT_EQ(inRuns, c.inRuns) << c.name;
    }
}

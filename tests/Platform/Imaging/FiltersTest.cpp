#include "ImagingTestSupport.h"

#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/Filters.h"
#include "Platform/Imaging/ImageNode.h"
#include "Platform/Imaging/Kernel.h"
#include "Platform/Imaging/SRGB8Output.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

using namespace quill;
using namespace quill::test;

namespace {

// Renders one pixel (x, y up) of an image as premultiplied linear floats.
std::array<float, 4> sample(const Image& image, double x, double y) {
    auto plane = RenderContext().renderPlane(image, {x, y, 1, 1});
    EXPECT_TRUE(plane.has_value());
    const float* p = plane->row(std::int64_t(y));
    return {p[0], p[1], p[2], p[3]};
}

Image solid(int w, int h, Rgba8 c) { return Image::fromBitmap(solidBitmap(w, h, c)); }

}  // namespace

TEST(Filters, GaussianBlurSpreadsOnePixelAsAGaussian) {
    const Image dot = Image::fromBitmap(makeBitmap(41, 41, [](int x, int y) {
        return x == 20 && y == 20 ? Rgba8{255, 255, 255, 255} : Rgba8{0, 0, 0, 0};
    }));
    FilterTrace trace;
    const Image blurred = filters::gaussianBlur(dot, 3);
    EXPECT_EQ(trace.find("gaussianBlur")->value("radius"), 3);
    EXPECT_EQ(blurred.extent(), Rect({-9, -9, 59, 59}));
    auto plane = RenderContext().renderPlane(blurred, blurred.extent());
    double sum = 0;
    for (int r = 0; r < plane->height; ++r)
        for (int x = 0; x < plane->width; ++x) sum += plane->rowFromTop(r)[4 * x + 3];
    EXPECT_NEAR(sum, 1, 1e-4);
    const double peak = 1 / (2 * std::numbers::pi * 9);
    EXPECT_NEAR(plane->row(20)[(20 + 9) * 4 + 3], peak, peak * 0.02);
    EXPECT_NEAR(plane->row(20)[(23 + 9) * 4 + 3], peak * std::exp(-0.5), peak * 0.02);
}

TEST(Filters, BlurOfAClampedImageKeepsOpaqueEdges) {
    const Image flat = solid(20, 10, {200, 100, 50, 255});
    const Image blurred = filters::gaussianBlur(flat.clampedToExtent(), 4).cropped(flat.extent());
    const Bitmap out = renderExtent(blurred);
    EXPECT_EQ(out, solidBitmap(20, 10, {200, 100, 50, 255}));
}

TEST(Filters, UnsharpMaskSharpensEdgesAndLeavesFlatAreas) {
    const Image step = Image::fromBitmap(makeBitmap(40, 4, [](int x, int) {
        return x < 20 ? Rgba8{60, 60, 60, 255} : Rgba8{180, 180, 180, 255};
    })).clampedToExtent();
    const Image sharp = filters::unsharpMask(step, 2, 0.5).cropped({0, 0, 40, 4});
    const float before = sample(step, 19, 1)[0], after = sample(sharp, 19, 1)[0];
    EXPECT_LT(after, before);  // the dark side of the edge gets darker
    EXPECT_GT(sample(sharp, 20, 1)[0], sample(step, 20, 1)[0]);
    EXPECT_NEAR(sample(sharp, 2, 1)[0], sample(step, 2, 1)[0], 1e-5);
}

// The unsharp mask is made inside the blur node: held bit for bit to the pointwise
// formula over the blur filter, inside its extent and around it, for the Gaussian and
// the box cascade, on a plain and on a clamped image.
TEST(Filters, UnsharpMaskIsTheImagePlusItsDifferenceFromTheBlur) {
    const Image noisy = Image::fromBitmap(makeBitmap(90, 60, [](int x, int y) {
        const std::uint32_t h = (std::uint32_t(x) * 73856093u) ^ (std::uint32_t(y) * 19349663u) * 2654435761u;
        return Rgba8{std::uint8_t(h >> 3), std::uint8_t(h >> 11), std::uint8_t(h >> 19), std::uint8_t(96 + (h >> 26))};
    }));
    const Rect around = noisy.extent().insetBy(-4, -4);
    for (const double sigma : {1.3, 12.0})
        for (const Image& image : {noisy, noisy.clampedToExtent()}) {
            const float k = 0.7f;
            const Image expected = pointKernel(
                {image, imaging::makeGaussianBlur(image, sigma)}, image.extent(),
                [k](PointInputs in, float* out, int count, std::int64_t, std::int64_t) {
                    for (int i = 0; i < count * 4; ++i) out[i] = in[0][i] + k * (in[0][i] - in[1][i]);
                });
            const auto want = RenderContext().renderPlane(expected, around);
            const auto got = RenderContext().renderPlane(filters::unsharpMask(image, sigma, k), around);
            ASSERT_TRUE(want && got);
            int differing = 0;
            for (int r = 0; r < want->height; ++r)
                for (int i = 0; i < want->width * 4; ++i) differing += want->rowFromTop(r)[i] != got->rowFromTop(r)[i];
            EXPECT_EQ(differing, 0) << "sigma " << sigma << (image.extent().isInfinite() ? ", clamped" : "");
        }
}

TEST(Filters, CompositingAndMixingFormulas) {
    const Image a = solid(2, 2, {255, 0, 0, 255});
    const Image b = solid(2, 2, {0, 0, 255, 128});
    const float ba = 128 / 255.f;
    struct Case {
        const char* name;
        Image image;
        std::array<float, 4> expected;
    };
    const Case cases[] = {
        {"dissolve 0.25", filters::dissolve(a, b, 0.25), {0.75f, 0, 0.25f * ba, 0.75f + 0.25f * ba}},
        {"multiply", filters::multiplyCompositing(a, b), {1 - ba, 0, 0, 1}},
        {"maximum", filters::maximumCompositing(a, b), {1, 0, ba, 1}},
        {"source over", b.composited(a), {1 - ba, 0, ba, 1}},
    };
    for (const Case& c : cases) {
        const auto p = sample(c.image, 1, 1);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(p[i], c.expected[i], 1e-5) << c.name << " channel " << i;
    }
}

TEST(Filters, BlendWithMaskFollowsTheMaskBytes) {
    const std::uint8_t bytes[3] = {0, 128, 255};
    const Image mask = Image::fromMaskBytes(bytes, 3, 1);
    const Image white = Image::constantColor({1, 1, 1, 1}).cropped({0, 0, 3, 1});
    const Image black = Image::constantColor({0, 0, 0, 1}).cropped({0, 0, 3, 1});
    const Image blended = filters::blendWithMask(white, black, mask);
    EXPECT_NEAR(sample(blended, 0, 0)[0], 0, 1e-6);
    EXPECT_NEAR(sample(blended, 1, 0)[0], 128 / 255.f, 1e-5);
    EXPECT_NEAR(sample(blended, 2, 0)[0], 1, 1e-6);
}

TEST(Filters, RadialGradientRunsFromInnerToOuterColour) {
    const Image g = filters::radialGradient({50.5, 50.5}, 10, 30, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 1});
    EXPECT_TRUE(g.extent().isInfinite());
    EXPECT_NEAR(sample(g, 50, 50)[0], 1, 1e-6);     // centre pixel
    EXPECT_NEAR(sample(g, 70, 50)[0], 0.75, 1e-6);  // halfway: distance 20
    EXPECT_NEAR(sample(g, 0, 0)[0], 0.5, 1e-6);
}

TEST(Filters, LanczosScaleExtentsAndFlatImages) {
    const Image flat = solid(100, 50, {90, 160, 220, 255}).translated(10, 20);
    const Image twice = filters::lanczosScale(flat, 2, 1);
    EXPECT_EQ(twice.extent(), Rect({20, 40, 200, 100}));
    EXPECT_EQ(renderExtent(twice), solidBitmap(200, 100, {90, 160, 220, 255}));
    const Image wide = filters::lanczosScale(flat, 0.5, 1.5);
    EXPECT_EQ(wide.extent(), Rect({7.5, 10, 75, 25}));
    EXPECT_EQ(*RenderContext().renderBitmap(filters::lanczosScale(flat, 0.25, 1), {3, 5, 24, 12}),
              solidBitmap(24, 12, {90, 160, 220, 255}));
    // No output for impossible factors: the input stays.
    for (double bad : {0.0, -1.0, double(NAN), double(INFINITY)}) EXPECT_TRUE(filters::lanczosScale(flat, bad, 1).isSameAs(flat));
}

TEST(Filters, NeighbourhoodFiltersKeepOrientation) {
    // Red in the top-left quarter, blue elsewhere: any flip or shift shows.
    const Image card = Image::fromBitmap(makeBitmap(64, 48, [](int x, int y) {
        return x < 32 && y < 24 ? Rgba8{255, 0, 0, 255} : Rgba8{0, 0, 255, 255};
    }));
    struct Case {
        const char* name;
        Image image;
    };
    const Case cases[] = {
        {"lanczos down", filters::lanczosScale(card, 0.5, 1)},
        {"lanczos up", filters::lanczosScale(card, 2, 1.5)},
        {"gaussian", filters::gaussianBlur(card.clampedToExtent(), 2).cropped(card.extent())},
        {"unsharp", filters::unsharpMask(card.clampedToExtent(), 3, 1).cropped(card.extent())},
        {"affine", card.transformed(AffineTransform::scale(0.75, 1.25))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bitmap out = renderExtent(c.image);
        ASSERT_FALSE(out.isNull());
        const int w = out.width(), h = out.height();
        EXPECT_EQ(pixelAt(out, w / 8, h / 8)[0], 255);  // top-left: red
        EXPECT_EQ(pixelAt(out, w / 8, h / 8)[2], 0);
        EXPECT_EQ(pixelAt(out, w - 1 - w / 8, h / 8)[0], 0);  // top-right: blue
        EXPECT_EQ(pixelAt(out, w / 8, h - 1 - h / 8)[0], 0);  // bottom-left: blue
    }
}

// Wide blurs take a fast path; it must stay within a stated distance of the exact
// truncated Gaussian, both on a single bright pixel (shape: 1.5 % of the peak) and on a
// scene with hard edges and noise, as clarity sees it (0.002 of full scale), with the
// same extent. The fast kernel keeps the Gaussian's tail past 3σ, which the extent cuts
// off around a lone pixel: about 0.55 % of its mass.
TEST(Filters, FastWideGaussianBlurMatchesTheExactKernel) {
    const Image dot = Image::fromBitmap(makeBitmap(1, 1, [](int, int) { return Rgba8{255, 255, 255, 255}; }));
    const Image scene = Image::fromBitmap(makeBitmap(150, 110, [](int x, int y) {
        const auto noise = std::uint8_t((x * 7919 + y * 104729) % 61);
        const std::uint8_t v = (x < 70 ? 30 : 220) + (y % 23 < 5 ? 0 : noise / 4);
        return Rgba8{v, std::uint8_t(255 - v), noise, 255};
    })).clampedToExtent();
    const Rect sceneRect{0, 0, 150, 110};
    for (const double sigma : {8.0, 12.5, 20.0, 33.0, 57.3}) {
        SCOPED_TRACE(sigma);
        const Image fast = imaging::makeGaussianBlur(dot, sigma), exact = imaging::makeExactGaussianBlur(dot, sigma);
        ASSERT_EQ(fast.extent(), exact.extent());
        const auto f = RenderContext().renderPlane(fast, fast.extent()), e = RenderContext().renderPlane(exact, exact.extent());
        ASSERT_TRUE(f && e);
        double mass = 0, peak = 0, worst = 0;
        for (int r = 0; r < f->height; ++r)
            for (int x = 0; x < f->width * 4; ++x) {
                mass += f->rowFromTop(r)[x] / 4;
                peak = std::max(peak, double(e->rowFromTop(r)[x]));
                worst = std::max(worst, double(std::abs(f->rowFromTop(r)[x] - e->rowFromTop(r)[x])));
            }
        EXPECT_NEAR(mass, 1, 0.007);
        EXPECT_LT(worst, 0.015 * peak);

        const auto fs = RenderContext().renderPlane(imaging::makeGaussianBlur(scene, sigma).cropped(sceneRect), sceneRect);
        const auto es = RenderContext().renderPlane(imaging::makeExactGaussianBlur(scene, sigma).cropped(sceneRect), sceneRect);
        ASSERT_TRUE(fs && es);
        double sceneWorst = 0;
        for (int r = 0; r < fs->height; ++r)
            for (int x = 0; x < fs->width * 4; ++x)
                sceneWorst = std::max(sceneWorst, double(std::abs(fs->rowFromTop(r)[x] - es->rowFromTop(r)[x])));
        EXPECT_LT(sceneWorst, 0.002);
    }
}

// The unsharp mask with its wide blur on a reduced copy: only blurs of σ ≥ 8 are
// reduced (by 2, by 4 from σ = 16); below, it is the full-size mask itself. A flat
// picture stays flat to its edges, and the extent is the input's.
TEST(Filters, ReducedUnsharpMaskReducesOnlyWideBlurs) {
    const std::pair<double, int> rule[] = {{0.5, 1}, {7.99, 1}, {8, 2}, {15.99, 2}, {16, 4}, {2000, 4}};
    for (const auto& [sigma, factor] : rule) EXPECT_EQ(imaging::blurReduction(sigma), factor) << sigma;

    const Image card = Image::fromBitmap(makeBitmap(90, 70, [](int x, int y) {
        return Rgba8{std::uint8_t(x * 2), std::uint8_t((x * y) % 256), std::uint8_t(y % 9 < 3 ? 250 : 10), 255};
    }));
    const Image small = filters::reducedUnsharpMask(card.clampedToExtent(), 7.5, 0.3).cropped(card.extent());
    const Image full = filters::unsharpMask(card.clampedToExtent(), 7.5, 0.3).cropped(card.extent());
    EXPECT_EQ(renderExtent(small), renderExtent(full));
    EXPECT_TRUE(filters::reducedUnsharpMask(card, 0, 0.3).isSameAs(card));
    EXPECT_TRUE(filters::reducedUnsharpMask(card, 12, 0).isSameAs(card));
    EXPECT_EQ(filters::reducedUnsharpMask(card, 12, 0.3).extent(), card.extent());

    // A pixel does not depend on the region asked for, from any column or row (the
    // blocks lie on a fixed grid; only the running sums' rounding may differ).
    for (const double sigma : {9.0, 17.0}) {
        const Image mask = filters::reducedUnsharpMask(card.clampedToExtent(), sigma, 0.4);
        const auto whole = RenderContext().renderPlane(mask, {0, 0, 90, 70});
        ASSERT_TRUE(whole);
        for (const Rect part : {Rect{1, 3, 51, 40}, Rect{2, 1, 7, 5}, Rect{37, 22, 50, 45}}) {
            const auto p = RenderContext().renderPlane(mask, part);
            ASSERT_TRUE(p);
            float worst = 0;
            for (int y = 0; y < p->height; ++y)
                for (int i = 0; i < p->width * 4; ++i)
                    worst = std::max(worst, std::abs(p->row(p->y + y)[i] - whole->row(p->y + y)[i + int(p->x) * 4]));
            EXPECT_LT(worst, 1e-5f) << sigma << " at " << part.x << ", " << part.y;
        }
    }

    const Bitmap flat = solidBitmap(70, 50, {90, 160, 30, 255});
    for (const double sigma : {9.0, 20.0}) {
        const Image grey = Image::fromBitmap(flat);
        EXPECT_EQ(renderExtent(filters::reducedUnsharpMask(grey.clampedToExtent(), sigma, 0.44).cropped(grey.extent())), flat)
            << sigma;
    }
}

// The masks read their input in place where it is held in memory (the inside of a
// clamped plane, its edges repeated by the reduced mask's own sums) and through
// copies where it is computed, and the wide blurs copy the rows they would compute
// alike beyond a clamped input's edges: the same pixels either way, to the bit,
// beyond the edges too. A plane one step below the mask's input (which the reduced
// mask's blur offers to run its pass across with) changes nothing either.
TEST(Filters, UnsharpMasksGiveTheSamePixelsFromAPlaneAsFromComputedRows) {
    const Image card = Image::fromBitmap(makeBitmap(150, 90, [](int x, int y) {
        return Rgba8{std::uint8_t(x * 3), std::uint8_t((x * y) % 256), std::uint8_t(y % 7 < 3 ? 240 : 20),
                     std::uint8_t(x % 11 == 0 ? 128 : 255)};
    }));
    const Image held = sharedPlane(card);
    // The clamped card through a copying kernel: rows that say nothing of repeated edges.
    const Image copied = pointKernel({card.clampedToExtent()}, {-1e4, -1e4, 2e4, 2e4},
                                     [](PointInputs in, float* out, int count, std::int64_t, std::int64_t) {
                                         std::copy(in[0], in[0] + 4 * std::size_t(count), out);
                                     });
    const ColorMatrix brighter{.r = {1.2f, 0, 0, 0}, .bias = {0.02f, 0, 0, 0}};
    const Image graded = applyColorMatrix(card, brighter), gradedHeld = applyColorMatrix(held, brighter);
    const Rect region{-20, -15, 190, 120};
    struct Case {
        const char* name;
        Image (*mask)(const Image&, double);
        double sigma;
    };
    const Case cases[] = {
        {"reduced by 2", [](const Image& i, double s) { return filters::reducedUnsharpMask(i, s, 0.4); }, 9},
        {"reduced by 4", [](const Image& i, double s) { return filters::reducedUnsharpMask(i, s, 0.4); }, 17},
        {"small blur", [](const Image& i, double s) { return filters::unsharpMask(i, s, 0.6); }, 1.3},
        {"wide blur", [](const Image& i, double s) { return filters::gaussianBlur(i, s); }, 10},
    };
    for (const Case& c : cases) {
        const auto computed = RenderContext().renderPlane(c.mask(card.clampedToExtent(), c.sigma), region);
        const auto inPlace = RenderContext().renderPlane(c.mask(held.clampedToExtent(), c.sigma), region);
        const auto plain = RenderContext().renderPlane(c.mask(copied, c.sigma), region);
        const auto stepComputed = RenderContext().renderPlane(c.mask(graded.clampedToExtent(), c.sigma), region);
        const auto stepOverPlane = RenderContext().renderPlane(c.mask(gradedHeld.clampedToExtent(), c.sigma), region);
        ASSERT_TRUE(computed && inPlace && plain && stepComputed && stepOverPlane) << c.name;
        int differing = 0;
        for (int r = 0; r < computed->height; ++r)
            for (int i = 0; i < computed->width * 4; ++i)
                differing += (computed->rowFromTop(r)[i] != inPlace->rowFromTop(r)[i]) +
                             (plain->rowFromTop(r)[i] != inPlace->rowFromTop(r)[i]) +
                             (stepComputed->rowFromTop(r)[i] != stepOverPlane->rowFromTop(r)[i]);
        EXPECT_EQ(differing, 0) << c.name;
    }
}

// A small unsharp mask read by the renderer through pointwise steps only makes its rows
// per run of rows, in a ring of each thread's own, instead of a plane. Its pixels are
// those of the mask made into a plane (read through a clamp, which does not forward
// runs) to the bit: at every radius a ring holds, on a clamped input (rows and columns
// beyond the photo) and on one
// computed row by row (the reduced mask, which the plane reads in tiles and the ring
// in whole rows), with rows and columns outside the render, whole and in strips, and
// with a reader asking each row in two parts (an 8-bit head as the film grain
// encodes one, the rest as floats).
TEST(Filters, AnUnsharpMaskReadInRunsGivesThePixelsOfItsPlane) {
    const int w = 230, h = 700;
    const Image card = Image::fromBitmap(makeBitmap(w, h, [](int x, int y) {
        return Rgba8{std::uint8_t(x * 3 + y), std::uint8_t((x * y) % 256), std::uint8_t(y % 7 < 3 ? 240 : 20),
                     std::uint8_t(x % 11 == 0 ? 128 : 255)};
    }));
    const Image clarity = filters::reducedUnsharpMask(card.clampedToExtent(), 9, 0.4).cropped(card.extent());
    // A pointwise last step depending on the position, with an 8-bit head of a third of
    // each row part.
    const PointKernelFunction shade = [](PointInputs in, float* out, int count, std::int64_t x0, std::int64_t y) {
        for (int i = 0; i < count * 4; ++i) out[i] = in[0][i] * (0.75f + 0.001f * float((x0 + i / 4 + y) % 200));
    };
    const EncodedPointKernel head{[](int count, std::int64_t, std::int64_t) { return count / 3; },
                                  [shade](PointInputs in, std::uint8_t* out, int count, std::int64_t x0, std::int64_t y) {
                                      std::vector<float> floats(std::size_t(count) * 4);
                                      shade(in, floats.data(), count, x0, y);
                                      imaging::encodeSRGB8Row(floats.data(), out, count);
                                  }};
    // Floats differing at pixels inside `inside`.
    const auto differing = [](const FloatPlane& a, const FloatPlane& b, const Rect& inside) {
        int count = 0;
        for (std::int64_t y = std::max<std::int64_t>(a.y, std::int64_t(inside.y));
             y < std::min<std::int64_t>(a.y + a.height, std::int64_t(inside.maxY())); ++y)
            for (std::int64_t x = std::max<std::int64_t>(a.x, std::int64_t(inside.x));
                 x < std::min<std::int64_t>(a.x + a.width, std::int64_t(inside.maxX())); ++x)
                for (int c = 0; c < 4; ++c) count += a.row(y)[(x - a.x) * 4 + c] != b.row(y)[(x - b.x) * 4 + c];
        return count;
    };
    const RenderContext whole, strips(Bitmap::kDefaultPixelBudget, std::int64_t(w) * 150);
    for (const double sigma : {0.4, 1.3, 4.5}) {
        for (const bool computed : {false, true}) {
            const Image mask = filters::unsharpMask(computed ? clarity : card.clampedToExtent(), sigma, 0.6);
            for (const Rect region : {Rect{0, 0, double(w), double(h)}, Rect{-20, -15, w + 40.0, h + 30.0},
                                      Rect{31, 250, 150, 97}}) {
                // Compared within the mask's extent, which the clamp repeats beyond (and
                // around which a mask shows its blur's reach, plane or not).
                const Rect inside = region.intersected(mask.extent());
                const Image inRuns = mask.cropped(inside), plane = inRuns.clampedToExtent().cropped(inside);
                const auto finished = [&](const Image& image) {
                    return pointKernel({image}, Rect::infinite(), shade, head).cropped(region);
                };
                for (const RenderContext* context : {&whole, &strips}) {
                    const auto where = ::testing::Message() << sigma << (computed ? " computed" : " clamped") << " at "
                                                            << region.x << ", " << region.y
                                                            << (context == &strips ? " in strips" : "");
                    const auto a = context->renderPlane(inRuns, region), b = context->renderPlane(plane, region);
                    const auto c = context->renderPlane(finished(inRuns), region);
                    const auto d = context->renderPlane(finished(plane), region);
                    ASSERT_TRUE(a && b && c && d) << where;
                    EXPECT_EQ(differing(*a, *b, inside), 0) << where;
                    EXPECT_EQ(differing(*c, *d, inside), 0) << where;
                    const auto bytes = context->renderBitmap(finished(inRuns), inside);
                    const auto planeBytes = context->renderBitmap(finished(plane), inside);
                    ASSERT_TRUE(bytes && planeBytes) << where;
                    int bytesDiffering = 0;
                    for (int r = 0; r < bytes->height(); ++r)
                        bytesDiffering += std::memcmp(bytes->bits() + r * bytes->bytesPerRow(),
                                                      planeBytes->bits() + r * planeBytes->bytesPerRow(),
                                                      std::size_t(bytes->width()) * 4) != 0;
                    EXPECT_EQ(bytesDiffering, 0) << where;
                }
            }
        }
    }
}

// The reduced mask makes its rows as readers ask for them, a part of a row at a time.
// A sharpen reading it in tiles (parts a few hundred pixels wide, from odd and even
// columns, each row asked for by the tiles on either side of it) gets, to the bit,
// the pixels a reader of the whole mask made into a plane gets.
TEST(Filters, ReducedUnsharpMaskGivesTheSameRowsInPartsAsWhole) {
    const Image card = Image::fromBitmap(makeBitmap(620, 150, [](int x, int y) {
        return Rgba8{std::uint8_t(x * 5), std::uint8_t((x * y) % 256), std::uint8_t(y % 7 < 3 ? 240 : 20),
                     std::uint8_t(x % 13 == 0 ? 100 : 255)};
    }));
    for (const double sigma : {9.0, 17.0}) {
        const Image mask = filters::reducedUnsharpMask(card.clampedToExtent(), sigma, 0.4).cropped(card.extent());
        for (const Rect region : {Rect{0, 0, 620, 150}, Rect{-3, -5, 627, 161}, Rect{131, 7, 411, 97}}) {
            const auto parts = RenderContext().renderPlane(filters::unsharpMask(mask, 1.3, 0.6), region);
            const auto whole = RenderContext().renderPlane(filters::unsharpMask(sharedPlane(mask), 1.3, 0.6), region);
            const auto direct = RenderContext().renderPlane(mask, region);
            const auto held = RenderContext().renderPlane(sharedPlane(mask), region);
            ASSERT_TRUE(parts && whole && direct && held);
            int differing = 0;
            for (int r = 0; r < parts->height; ++r)
                for (int i = 0; i < parts->width * 4; ++i)
                    differing += (parts->rowFromTop(r)[i] != whole->rowFromTop(r)[i]) +
                                 (direct->rowFromTop(r)[i] != held->rowFromTop(r)[i]);
            EXPECT_EQ(differing, 0) << sigma << " at " << region.x << ", " << region.y;
        }
    }
}

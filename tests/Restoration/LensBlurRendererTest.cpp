// The lens blur end to end on small scenes: when it runs at all, its radius, focus
// and falloff rules, working sizes, the depth model's ordering, the depth and person
// cache, cancellation and bad depth input.
#include "Restoration/LensBlurRenderer.h"

#include "Platform/Imaging/FilterTrace.h"
#include "Render/RenderTestSupport.h"
#include "Restoration/LensBlurCache.h"
#include "Restoration/LensBlurDepth.h"
#include "Restoration/ModelLocations.h"
#include "Restoration/SegmentationModelResolver.h"
#include "Support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

using namespace quill;
using namespace quill::test;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

class LensBlurModels : public ::testing::Test {
protected:
    void SetUp() override {
        setApplicationResourcesDirectory(resources_.path());
        releaseAll();
    }
    void TearDown() override {
        releaseAll();
        setApplicationResourcesDirectory({});
    }
    static void releaseAll() {
        LensBlurCache::reset();
        releaseVisionDepthModel();
        CoreMLDepthResolver::releaseCachedModel();
        SegmentationModelResolver::releaseCachedModels();
    }
    QString path(const char* name) const { return resources_.path() + QLatin1Char('/') + QLatin1String(name) + ".onnx"; }
    // Installs a test model under a resource name, or removes it (null), dropping
    // every loaded model so that the next use looks again.
    void install(const char* resourceName, const char* model) const {
        QFile::remove(path(resourceName));
        releaseVisionDepthModel();
        CoreMLDepthResolver::releaseCachedModel();
        SegmentationModelResolver::releaseCachedModels();
        if (model) {
            ASSERT_TRUE(QFile::copy(QStringLiteral(QUILL_TEST_MODELS "/") + QLatin1String(model), path(resourceName)));
        }
    }
    void installBytes(const char* resourceName, const QByteArray& bytes) const {
        install(resourceName, nullptr);
        QFile f(path(resourceName));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    IsolatedEnvironment environment_;
    TempDir resources_;
};

// 160 × 120: red falls from 255 at the bottom row (near) to 0 at the top (far), the
// depth the DepthGradient model reads; green is a checkerboard of 6-pixel cells
// whose contrast shows how much a band was blurred.
Image depthScene() {
    return Image::fromBitmap(makeBitmap(160, 120, [](int x, int row) {
        const auto red = std::uint8_t(std::lround(255.0 * row / 119));
        const bool on = ((x / 6) + (row / 6)) % 2;
        return Rgba8{red, std::uint8_t(on ? 230 : 25), 60, 255};
    }));
}

// 96 × 64: a "person" (red above half) in the middle on a dark ground, green checks
// everywhere. The person model SegmentationThreshold finds the block.
Image personScene() {
    return Image::fromBitmap(makeBitmap(96, 64, [](int x, int row) {
        const bool person = x >= 36 && x < 60 && row >= 20 && row < 44;
        const bool on = ((x / 2) + (row / 2)) % 2;
        return Rgba8{std::uint8_t(person ? 230 : 30), std::uint8_t(on ? 220 : 30), 40, 255};
    }));
}

Image flatDepth(double value, const Rect& rect = {0, 0, 8, 8}) {
    return Image::constantColor({float(value), float(value), float(value), 1}).cropped(rect);
}

LensBlurAdjustments blur(double amount, LensBokehStyle style = LensBokehStyle::circular) {
    LensBlurAdjustments s;
    s.amount = amount;
    s.bokehStyle = style;
    s.protectSubject = false;
    return s;
}

Image render(const Image& image, const LensBlurAdjustments& s, std::optional<Image> depth = std::nullopt,
             double longSide = kPreviewWorkingLongSide, std::uint64_t key = 7) {
    return renderLensBlur(image, s, RenderContext(), depth, key, false, longSide);
}

// Standard deviation of the green values in rows [from, to) (from the top): how
// much of the checkerboard is left.
double contrast(const Bitmap& b, int from, int to) {
    double sum = 0, squares = 0;
    int n = 0;
    for (int row = from; row < to; ++row)
        for (int x = 8; x < b.width() - 8; ++x, ++n) {
            const double v = pixelAt(b, x, row)[1];
            sum += v;
            squares += v * v;
        }
    const double mean = sum / n;
    return std::sqrt(std::max(0.0, squares / n - mean * mean));
}

// Contrast inside the person block and on the ground around it.
std::pair<double, double> personAndGroundContrast(const Bitmap& b) {
    double person = 0, ground = 0;
    for (int row = 24; row < 40; ++row)
        for (int x = 40; x < 56; ++x) person += std::abs(int(pixelAt(b, x, row)[1]) - int(pixelAt(b, x + 1, row)[1]));
    for (int row = 24; row < 40; ++row)
        for (int x = 8; x < 24; ++x) ground += std::abs(int(pixelAt(b, x, row)[1]) - int(pixelAt(b, x + 1, row)[1]));
    return {person / 256, ground / 256};
}

}  // namespace

TEST(LensBlurRenderer, InactiveSettingsReturnTheSameImage) {
    const Image photo = personScene();
    struct Case {
        const char* what;
        LensBlurAdjustments s;
    };
    LensBlurAdjustments regionsTiny;
    regionsTiny.exposureControl = LensExposureControl::regions;
    regionsTiny.farEV = 0.0005;
    LensBlurAdjustments flashOff;
    flashOff.exposureControl = LensExposureControl::flash;
    flashOff.flashIntensity = 0.001;
    LensBlurAdjustments nanAmount;
    nanAmount.amount = NAN;
    LensBlurAdjustments regionsWithFlashValues;
    regionsWithFlashValues.exposureControl = LensExposureControl::off;
    regionsWithFlashValues.nearEV = 2;
    for (const Case& c : {Case{"default", {}}, Case{"regions within 0.001", regionsTiny}, Case{"flash at 0.001", flashOff},
                          Case{"NaN amount", nanAmount}, Case{"EVs without regions", regionsWithFlashValues}}) {
        EXPECT_FALSE(isLensBlurActive(c.s)) << c.what;
        EXPECT_TRUE(render(photo, c.s, flatDepth(0)).isSameAs(photo)) << c.what;
    }
    // A picture of 1 pixel on a side, or an unbounded one, comes back as it is.
    const Image thin = Image::constantSRGBColor(0.5, 0.5, 0.5).cropped({0, 0, 1, 40});
    EXPECT_TRUE(render(thin, blur(1), flatDepth(0)).isSameAs(thin));
    const Image unbounded = Image::constantSRGBColor(0.5, 0.5, 0.5);
    EXPECT_TRUE(render(unbounded, blur(1), flatDepth(0)).isSameAs(unbounded));
}

TEST(LensBlurRenderer, RadiusSamplesAndWorkingSizeFollowTheRules) {
    struct Case {
        const char* what;
        Size photo;
        double amount;
        double longSide;
        int samples;
        double aperture;  // NaN: no blur pass
    };
    const Case cases[] = {
        {"r = 0.12: no blur pass", {4, 1280}, 0.004, kPreviewWorkingLongSide, 0, NAN},
        {"preview of 4000 × 3000 at 1280 × 960", {4000, 3000}, 0.5, kPreviewWorkingLongSide, 48, 960 / 1920.0 * 45 * 0.5},
        {"preview radius capped at 40", {1280, 1200}, 1.5, kPreviewWorkingLongSide, 48, 40},
        {"export of a 6000-px-high photo", {8, 6000}, 1, kExportWorkingLongSide, 96, 140.625},
        {"a long side of 0 counts as unlimited", {8, 6000}, 1, 0, 96, 140.625},
        {"an amount from a file is bounded", {8, 6000}, 1e9, kExportWorkingLongSide, 96, 6000 / 16.0},
    };
    for (const Case& c : cases) {
        const Rect rect{0, 0, c.photo.width, c.photo.height};
        const Image photo = Image::constantSRGBColor(0.4, 0.5, 0.6).cropped(rect);
        LensBlurAdjustments s = blur(c.amount);
        s.exposureControl = LensExposureControl::flash;
        FilterTrace trace;
        // Depth equal to the focus depth: the mask is 0 and the bokeh copies, quickly.
        const Image out = render(photo, s, flatDepth(0.55), c.longSide);
        EXPECT_EQ(out.extent(), rect) << c.what;
        EXPECT_TRUE(trace.find("lensFlash")) << c.what;  // flash and regions run whatever the radius
        const FilterRecord* bokeh = trace.find("opticalDiscBokeh");
        if (std::isnan(c.aperture)) {
            EXPECT_FALSE(bokeh) << c.what;
            EXPECT_FALSE(trace.find("depthBlurMask")) << c.what;
            continue;
        }
        ASSERT_TRUE(bokeh) << c.what;
        EXPECT_EQ(bokeh->value("samples"), c.samples) << c.what;
        EXPECT_NEAR(bokeh->value("aperture"), c.aperture, 1e-9) << c.what;
    }
    EXPECT_EQ(lensBlurWorkingImage(Image::constantSRGBColor(0, 0, 0).cropped({0, 0, 4000, 3000}), 1280).extent(),
              (Rect{0, 0, 1280, 960}));
    EXPECT_EQ(lensBlurWorkingImage(Image::constantSRGBColor(0, 0, 0).cropped({5, 5, 300, 200}), 1280).extent(),
              (Rect{5, 5, 300, 200}));
}

TEST(LensBlurRenderer, FocusDepthAndFalloffRules) {
    // Depth: 0 at the bottom row rising to 1 at the top (image coordinates).
    std::vector<std::uint8_t> bytes(100 * 100);
    for (int row = 0; row < 100; ++row)
        for (int x = 0; x < 100; ++x) bytes[std::size_t(row * 100 + x)] = std::uint8_t(std::lround(255.0 * (99 - row) / 99));
    const Image depth = Image::fromMaskBytes(bytes.data(), 100, 100);
    struct Case {
        const char* what;
        bool manual;
        double x, y;
        double expected;
    };
    const Case cases[] = {
        {"no manual focus", false, 0.5, 0.005, 0.55},
        {"near the top row", true, 0.5, 0.005, 1.0},
        {"the bottom row is inside", true, 0.5, 0.999, 0.0},
        {"focusX 1 lies on the excluded right edge", true, 1.0, 0.5, 0.55},
        {"focusY 0 lies on the excluded top edge", true, 0.5, 0.0, 0.55},
        {"NaN", true, NAN, 0.5, 0.55},
    };
    const RenderContext context;
    for (const Case& c : cases) {
        LensBlurAdjustments s;
        s.hasManualFocus = c.manual;
        s.focusX = c.x;
        s.focusY = c.y;
        EXPECT_NEAR(sampleFocusDepth(s, depth, context), c.expected, 1e-9) << c.what;
    }
    LensBlurAdjustments s;
    s.hasManualFocus = true;
    EXPECT_EQ(sampleFocusDepth(s, flatDepth(0.3, {0, 0, 1, 1}), context), 0.55);

    // Falloff 0 uses 0.2, 0.01 is floored at 0.05.
    for (const auto& [falloff, width] : {std::pair{0.0, 0.2}, std::pair{0.01, 0.05}, std::pair{0.5, 0.5}}) {
        LensBlurAdjustments f = blur(1);
        f.falloff = falloff;
        FilterTrace trace;
        render(personScene(), f, flatDepth(0.1));
        ASSERT_TRUE(trace.find("depthBlurMask"));
        EXPECT_NEAR(trace.find("depthBlurMask")->value("width"), width, 1e-7) << falloff;
    }
    // The mask: 0 at the focus and nearer, (c − d) / w farther.
    const Image mask = depthBlurMask(depth, 0.6, 0.01, {0, 0, 100, 100});
    const auto plane = context.renderPlane(mask, {0, 0, 100, 100});
    ASSERT_TRUE(plane.has_value());
    EXPECT_EQ(plane->row(99)[0], 0.f);  // depth 1
    EXPECT_EQ(plane->row(0)[0], 1.f);   // depth 0
}

TEST(LensBlurRenderer, AMaskOfZeroLeavesPixelsExactInEveryStyle) {
    const Image photo = personScene();
    const Bitmap original = renderExtent(photo);
    for (const auto style : {LensBokehStyle::circular, LensBokehStyle::hexagonal, LensBokehStyle::gaussian}) {
        // Everything at (or nearer than) the focus depth.
        const Bitmap sharp = renderExtent(render(photo, blur(3, style), flatDepth(0.8)));
        EXPECT_EQ(sharp, original);
        const Bitmap blurred = renderExtent(render(photo, blur(3, style), flatDepth(0.1)));
        EXPECT_LT(personAndGroundContrast(blurred).second, 0.5 * personAndGroundContrast(sharp).second);
    }
}

TEST_F(LensBlurModels, TheBlurGrowsWithDepthDistanceFromTheFocus) {
    install("DepthAnythingV2Small", "DepthGradient.onnx");
    const Image scene = depthScene();
    const Bitmap original = renderExtent(scene);
    LensBlurAdjustments s = blur(2);
    s.falloff = 1;
    s.hasManualFocus = true;
    s.focusX = 0.5;
    s.focusY = 0.95;  // near the bottom: the nearest part of the scene
    for (const auto style : {LensBokehStyle::circular, LensBokehStyle::hexagonal, LensBokehStyle::gaussian}) {
        s.bokehStyle = style;
        const Bitmap out = renderExtent(render(scene, s, std::nullopt, kPreviewWorkingLongSide, 1));
        const double top = contrast(out, 10, 30), middle = contrast(out, 50, 70), bottom = contrast(out, 100, 112);
        EXPECT_LT(top, middle) << int(style);
        EXPECT_LT(middle, bottom) << int(style);
        EXPECT_GT(bottom, 0.7 * contrast(original, 100, 112)) << int(style);
    }
    // Focus on the farthest part: everything is nearer, nothing is blurred.
    s.focusY = 0.02;
    s.bokehStyle = LensBokehStyle::circular;
    EXPECT_EQ(renderExtent(render(scene, s, std::nullopt, kPreviewWorkingLongSide, 1)), original);
}

TEST_F(LensBlurModels, DepthIsEstimatedOncePerKeyAndAgainAfterAnExportOrAReset) {
    install("DepthAnythingV2Small", "DepthGradient.onnx");
    const Image scene = depthScene();
    const Bitmap original = renderExtent(scene);
    LensBlurAdjustments s = blur(3);
    s.hasManualFocus = true;
    s.focusY = 0.9;
    const Bitmap first = renderExtent(render(scene, s, std::nullopt, 100));
    ASSERT_NE(first, original);

    // Without any model, a focus change still blurs: the depth came from the cache.
    install("DepthAnythingV2Small", nullptr);
    s.focusY = 0.6;
    const Bitmap refocused = renderExtent(render(scene, s, std::nullopt, 100));
    EXPECT_NE(refocused, original);
    EXPECT_NE(refocused, first);
    // Another source key misses.
    EXPECT_EQ(renderExtent(render(scene, s, std::nullopt, 100, 8)), original);

    // An export (another working size) replaces the entry; the next preview estimates again.
    install("DepthAnythingV2Small", "DepthGradient.onnx");
    ASSERT_NE(renderExtent(render(scene, s, std::nullopt, kExportWorkingLongSide)), original);
    install("DepthAnythingV2Small", nullptr);
    EXPECT_EQ(renderExtent(render(scene, s, std::nullopt, 100)), original);

    // A reset empties the entry.
    install("DepthAnythingV2Small", "DepthGradient.onnx");
    ASSERT_NE(renderExtent(render(scene, s, std::nullopt, 100)), original);
    install("DepthAnythingV2Small", nullptr);
    LensBlurCache::reset();
    EXPECT_EQ(renderExtent(render(scene, s, std::nullopt, 100)), original);
    // Bypassing the cache neither reads nor writes it.
    install("DepthAnythingV2Small", "DepthGradient.onnx");
    ASSERT_NE(renderExtent(renderLensBlur(scene, s, RenderContext(), std::nullopt, 7, true, 100)), original);
    EXPECT_TRUE(LensBlurCache::isEmpty());
}

TEST_F(LensBlurModels, SubjectProtectionSegmentsOncePerKeyAndNeverCachesAFailure) {
    const Image scene = personScene();
    LensBlurAdjustments s = blur(3);
    s.protectSubject = true;
    const Image far = flatDepth(0);  // everything far behind the default focus: all blurred
    const auto protectedNow = [&](std::uint64_t key) {
        const auto [person, ground] = personAndGroundContrast(renderExtent(render(scene, s, far, 1280, key)));
        return person > 3 * ground;
    };

    // Nobody found: recorded, so a person model installed later is not asked for this key.
    install("PersonSegmentation", "SegmentationEmpty.onnx");
    EXPECT_FALSE(protectedNow(1));
    install("PersonSegmentation", "SegmentationThreshold.onnx");
    EXPECT_FALSE(protectedNow(1));
    EXPECT_TRUE(protectedNow(2));  // a new key segments again
    install("PersonSegmentation", nullptr);
    EXPECT_TRUE(protectedNow(2));  // the mask is cached

    // A model that fails is not recorded: the next render tries again.
    installBytes("PersonSegmentation", QByteArray("not a model"));
    EXPECT_FALSE(protectedNow(3));
    install("PersonSegmentation", "SegmentationThreshold.onnx");
    EXPECT_TRUE(protectedNow(3));

    // No model at all: no protection, and not an error.
    install("PersonSegmentation", nullptr);
    EXPECT_FALSE(protectedNow(4));
    s.protectSubject = false;
    install("PersonSegmentation", "SegmentationThreshold.onnx");
    EXPECT_FALSE(protectedNow(5));
}

TEST(LensBlurCacheEntry, StoresFollowTheirKeys) {
    LensBlurCache::reset();
    const LensBlurCacheKey a{100, 80, 1}, b{100, 80, 2};
    const Image depth = flatDepth(0.5), mask = flatDepth(1);
    LensBlurCache::storeDepth(depth, a);
    LensBlurCache::storeSubjectMask(mask, a);
    ASSERT_TRUE(LensBlurCache::cachedDepth(a));
    EXPECT_TRUE(LensBlurCache::cachedDepth(a)->isSameAs(depth));
    // A depth map under the same key keeps the mask.
    LensBlurCache::storeDepth(flatDepth(0.2), a);
    ASSERT_TRUE(LensBlurCache::subjectMask(a));
    EXPECT_TRUE(LensBlurCache::subjectMask(a)->value().isSameAs(mask));
    // A mask under another key drops the old depth map; "nobody" is a result too.
    LensBlurCache::storeSubjectMask(std::nullopt, b);
    EXPECT_FALSE(LensBlurCache::cachedDepth(a));
    EXPECT_FALSE(LensBlurCache::cachedDepth(b));
    ASSERT_TRUE(LensBlurCache::subjectMask(b));
    EXPECT_FALSE(*LensBlurCache::subjectMask(b));
    EXPECT_FALSE(LensBlurCache::subjectMask(a));
    LensBlurCache::reset();
    EXPECT_TRUE(LensBlurCache::isEmpty());
    EXPECT_FALSE(LensBlurCache::subjectMask(b));
}

TEST(LensBlurCacheEntry, TheKeyFollowsOnlyWhatEntersTheLensBlur) {
    const EditAdjustments base;
    const Rect rect{0, 0, 4000, 3000};
    const std::uint64_t key = lensBlurDepthCacheKey(base, 3, rect);
    EXPECT_EQ(key, lensBlurDepthCacheKey(base, 3, {0.2, -0.3, 4000.4, 2999.6}));  // rounded
    struct Change {
        const char* what;
        std::function<void(EditAdjustments&)> edit;
        bool changesKey;
    };
    const Change changes[] = {
        {"lens blur", [](auto& a) { a.lensBlur.amount = 1; a.lensBlur.focusX = 0.2; }, false},
        {"vignette", [](auto& a) { a.vignette = 0.5; }, false},
        {"grain", [](auto& a) { a.filmGrain = FilmGrainPreset::medium; a.filmGrainStrength = 0.9; }, false},
        {"frame", [](auto& a) { a.frameStyle = PhotoFrameStyle::black; a.frameThickness = 0.3; }, false},
        {"exposure", [](auto& a) { a.exposure = 0.5; }, true},
        {"straighten", [](auto& a) { a.straightenDegrees = 2; }, true},
    };
    for (const Change& c : changes) {
        EditAdjustments a = base;
        c.edit(a);
        EXPECT_EQ(lensBlurDepthCacheKey(a, 3, rect) != key, c.changesKey) << c.what;
    }
    EXPECT_NE(lensBlurDepthCacheKey(base, 4, rect), key);
    EXPECT_NE(lensBlurDepthCacheKey(base, 3, {0, 0, 4000, 3001}), key);
    EXPECT_NE(lensBlurDepthCacheKey(base, 3, {1, 0, 4000, 3000}), key);
}

TEST(LensBlurRenderer, StoppingMidRenderReturnsTheInput) {
    LensBlurCache::reset();
    const Image photo = personScene();
    LensBlurAdjustments s = blur(3, LensBokehStyle::hexagonal);
    s.exposureControl = LensExposureControl::regions;
    s.nearEV = 1;
    // Stop at the first, second, … check until a render gets through.
    int checks = 0;
    for (int stopAt = 1;; ++stopAt) {
        std::atomic<int> asked{0};
        const Image out = renderLensBlur(photo, s, RenderContext(), flatDepth(0.1), 1, false, kPreviewWorkingLongSide,
                                         [&] { return ++asked < stopAt; });
        if (asked < stopAt) {
            EXPECT_FALSE(out.isSameAs(photo));
            checks = stopAt - 1;
            break;
        }
        EXPECT_TRUE(out.isSameAs(photo)) << stopAt;
        ASSERT_LT(stopAt, 1000);
    }
    EXPECT_GE(checks, 3);  // asked between passes and between bands
}

TEST(LensBlurRenderer, BadDepthInputNeverBreaksTheRender) {
    const Image photo = personScene();
    const Bitmap original = renderExtent(photo);
    std::vector<float> nan(16 * 16 * 4, std::numeric_limits<float>::quiet_NaN());
    FloatPlane plane = FloatPlane::allocate(16, 16);
    std::copy(nan.begin(), nan.end(), plane.storage.get());
    struct Case {
        const char* what;
        Image depth;
        bool blurs;  // at the default focus depth 0.55
    };
    const Case cases[] = {
        {"1 × 1: opaque black, the farthest", flatDepth(1, {0, 0, 1, 1}), true},
        {"empty: black", Image(), true},
        {"unbounded: cropped", Image::constantColor({0.9f, 0.9f, 0.9f, 1}), false},
        {"NaN everywhere", Image::fromPlane(plane), false},
        {"far away from the picture", flatDepth(0.9, {5000, 5000, 20, 20}), false},
    };
    for (const Case& c : cases) {
        LensBlurAdjustments s = blur(3);
        s.exposureControl = LensExposureControl::flash;
        const Image out = render(photo, s, c.depth);
        EXPECT_EQ(out.extent(), photo.extent()) << c.what;
        EXPECT_TRUE(allPixelsFinite(out)) << c.what;
        const auto [person, ground] = personAndGroundContrast(renderExtent(out));
        EXPECT_EQ(ground < 0.5 * personAndGroundContrast(original).second, c.blurs) << c.what;
    }
}

TEST(LensBlurRenderer, APictureBeyondThePixelBudgetComesBackUnchanged) {
    // An export of a picture too large to hold: nothing is rendered, the input stays.
    const Image huge = Image::constantSRGBColor(0.3, 0.4, 0.5).cropped({0, 0, 1e6, 1e7});
    EXPECT_TRUE(render(huge, blur(1), flatDepth(0.1), kExportWorkingLongSide).isSameAs(huge));
    // A preview of it works on its 128 × 1280 working copy.
    const Image out = render(huge, blur(1), flatDepth(0.1), kPreviewWorkingLongSide);
    EXPECT_EQ(out.extent(), huge.extent());
}

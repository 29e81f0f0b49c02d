// Depth maps from the depth network: pre-scale and letterbox geometry, the map
// lying over the photo with the letterbox bars discarded, output ranges, the 8-bit
// stretch, and which model file and compute units the resolver settles on.
#include "Restoration/DepthEstimationService.h"

#include "Platform/Imaging/ImageHelpers.h"
#include "Restoration/ModelLocations.h"
#include "Support/TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <cmath>
#include <vector>

using namespace quill;
namespace Depth = quill::DepthEstimationService;

namespace {

// Gives each test an empty resources directory of its own, so the resolver can find only the model
// files the test has placed there. The resolver is cached beyond a single test, so the cache is
// dropped both before and after.
class DepthModels : public ::testing::Test {
protected:
    void SetUp() override {
        setApplicationResourcesDirectory(resources_.path());
        CoreMLDepthResolver::releaseCachedModel();
    }
    void TearDown() override {
        // The last test installs a loader that captures its own locals by reference. It has to be
        // taken out before another test resolves a model, or it would be called after those locals
        // are gone.
        CoreMLDepthResolver::setSessionLoaderForTesting({});
        CoreMLDepthResolver::releaseCachedModel();
        setApplicationResourcesDirectory({});
    }
    // Copies a test model under a file name the resolver looks for: name comes without its
    // extension, model with it. A failed ASSERT here leaves only this helper, and the calling test
    // goes on.
    void place(const char* name, const char* model) const {
        const QString path = resources_.path() + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".onnx");
        // QFile::copy does not overwrite, and the map test places several models under the same
        // name in turn.
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILL_TEST_MODELS "/") + QLatin1String(model), path));
    }

    test::IsolatedEnvironment environment_;
    test::TempDir resources_;
};

// A photo whose red channel ramps from 60 to 200 along x (or y, from the top),
// green and blue fixed: a depth model returning red shows where each pixel went.
Bitmap ramp(int width, int height, bool alongX) {
    Bitmap b = *Bitmap::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = b.mutableRow(y);
        for (int x = 0; x < width; ++x) {
            // The ramped side needs at least 2 pixels, since a side of 1 would divide zero by
            // zero. On a width of 300, x = 0 gives 60 and x = 299 gives 200, about 0.47 levels a
            // pixel.
            const double t = alongX ? double(x) / (width - 1) : double(y) / (height - 1);
            row[4 * x] = std::uint8_t(std::lround(60 + 140 * t));
            row[4 * x + 1] = 30;
            row[4 * x + 2] = 90;
            row[4 * x + 3] = 255;
        }
    }
    return b;
}

// Red of an image at pixel (x, row from the top), as a byte.
std::vector<int> redBytes(const Image& image, int width, int height) {
    const auto plane = RenderContext().renderPlane(image, {0, 0, double(width), double(height)});
    EXPECT_TRUE(plane.has_value());
    // Row by row from the top, the same order as Bitmap::row, so index y * width + x can be
    // compared directly with the source photo.
    std::vector<int> out(std::size_t(width) * std::size_t(height));
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) out[std::size_t(r * width + c)] = int(std::lround(plane->rowFromTop(r)[4 * c] * 255));
    return out;
}

}  // namespace

TEST(DepthGeometry, PreScaleAndLetterboxRectangles) {
    struct Case {
        double W, H;
        double w, h;        // after the pre-scale
        Rect content;       // in 518 × 392
    };
    // The smaller of 518 / w and 392 / h sets the scale, and the rest is split into two equal
    // bars. For 1000 × 750 the width decides: 0.518 gives 388.5 rows and bars of 1.75. For 750 ×
    // 1000 the height decides: 0.392 gives 294 columns and bars of 112.
    const Case cases[] = {
        {4000, 3000, 1000, 750, {0, 1.75, 518, 388.5}},
        {3000, 4000, 750, 1000, {112, 0, 294, 392}},
        {300, 200, 300, 200, {0, (392 - 200 * 518.0 / 300) / 2, 518, 200 * 518.0 / 300}},
    };
    for (const Case& c : cases) {
        const Image photo = Image::constantSRGBColor(0.5, 0.5, 0.5).cropped({0, 0, c.W, c.H});
        const Image small = downscaled(photo, Depth::preScaleMaxSide(c.W, c.H));
        EXPECT_NEAR(small.extent().width, c.w, 1e-9) << c.W << "x" << c.H;
        EXPECT_NEAR(small.extent().height, c.h, 1e-9) << c.W << "x" << c.H;
        // Fed with the table's sizes rather than the reduced image's, so an error in the pre-scale
        // cannot hide or cause one in the letterbox.
        const Rect r = Depth::letterboxContentRect(c.w, c.h);
        EXPECT_NEAR(r.x, c.content.x, 1e-9);
        EXPECT_NEAR(r.y, c.content.y, 1e-9);
        EXPECT_NEAR(r.width, c.content.width, 1e-9);
        EXPECT_NEAR(r.height, c.content.height, 1e-9);
        const Image boxed = Depth::letterboxed(small);
        // The bars belong to the boxed image, so its extent is the full network input whatever the
        // photo's shape.
        EXPECT_EQ(boxed.extent(), (Rect{0, 0, 518, 392}));
    }
    // The third case is enlarged, not reduced: its width limits the scale at 1.7267, as 392 / 200
    // would allow 1.96.
    EXPECT_NEAR(518 / 300.0, 1.7267, 1e-4);
    // Below the limit nothing is reduced: the same image comes back.
    const Image small = Image::constantSRGBColor(0, 0, 0).cropped({0, 0, 300, 200});
    EXPECT_TRUE(downscaled(small, Depth::preScaleMaxSide(300, 200)).isSameAs(small));
}

TEST_F(DepthModels, TheDepthMapLiesOverThePhotoWithTheBarsDiscarded) {
    // A one-channel map in 0...1, one in 0...255, and a three-channel map of half
    // the input's size (its red channel is the depth).
    for (const char* model : {"DepthGradient.onnx", "DepthByteRange.onnx", "HalfSize.onnx"}) {
        place("DepthAnythingV2Small", model);
        // Each round puts another model under the same name. Without this, shared() would hand
        // back the resolver of the round before.
        CoreMLDepthResolver::releaseCachedModel();
        const auto resolver = CoreMLDepthResolver::shared();
        ASSERT_TRUE(resolver) << model;
        struct Case {
            int width, height;
            bool alongX;
        };
        // Landscape (bars above and below), portrait (bars left and right), and a
        // ramp along y to show the map is not upside down.
        std::vector<Case> cases{{300, 200, true}, {120, 300, true}, {300, 120, false}, {160, 240, false}};
        // The other two models differ only in the form of their output, so the landscape case is
        // enough for them.
        if (std::string(model) != "DepthGradient.onnx") cases.resize(1);
        for (const Case c : cases) {
            const Bitmap photo = ramp(c.width, c.height, c.alongX);
            // Moved off the origin to show that the photo is read at its own place, while the
            // depth map comes back with its corner at 0, 0.
            const Image placed = Image::fromBitmap(photo).translated(37, -12);
            const auto depth = Depth::estimateDepth(placed, *resolver);
            ASSERT_TRUE(depth.has_value()) << model;
            EXPECT_EQ(depth->extent(), (Rect{0, 0, double(c.width), double(c.height)}));
            const auto red = redBytes(*depth, c.width, c.height);
            int worst = 0;
            // The border pixels are left out of the strict comparison and get the looser check
            // below.
            for (int y = 1; y < c.height - 1; ++y)
                for (int x = 1; x < c.width - 1; ++x)
                    worst = std::max(worst, std::abs(red[std::size_t(y * c.width + x)] - int(photo.row(y)[4 * x])));
            // Six levels are about 5 pixels of shift on a ramp 120 pixels long (140 / 119 is 1.18
            // levels a pixel). A map turned upside down would be off by well over 100 near the
            // ends.
            EXPECT_LE(worst, 6) << model << " " << c.width << "x" << c.height;
            // The outermost pixels too are the photo's, never the black of a bar.
            for (const int v : {red.front(), red.back()}) EXPECT_GE(v, 50) << model;
        }
    }
}

TEST_F(DepthModels, LargePhotosArePreScaledAndComeBackAtTheirSize) {
    place("DepthAnythingV2SmallF16", "DepthGradient.onnx");
    const auto resolver = CoreMLDepthResolver::shared();
    ASSERT_TRUE(resolver);
    // 2000 × 1500, reduced to 512 × 384 before the letterbox.
    const Image photo = Image::fromBitmap(ramp(200, 150, true))
                            .clampedToExtent()
                            .transformed(AffineTransform::scale(10, 10))
                            .cropped({0, 0, 2000, 1500});
    const auto depth = Depth::estimateDepth(photo, *resolver);
    ASSERT_TRUE(depth.has_value());
    EXPECT_EQ(depth->extent(), (Rect{0, 0, 2000, 1500}));
    // Only one line of the large result is rendered. The plane's row() is then asked for image
    // coordinate 750, not for an index counted from the top of the plane.
    const auto row = RenderContext().renderPlane(*depth, {0, 750, 2000, 1});
    ASSERT_TRUE(row.has_value());
    for (const int x : {2, 500, 1000, 1500, 1997}) {
        // Takes the pixel's centre back to a column of the 200-pixel source. x = 1000 gives 99.55
        // of 199 and so about 130; x = 2 gives -0.25 and x = 1997 gives 199.25, which the clamp
        // holds at 60 and 200, as the repeated edge pixels do.
        const double expected = 60 + 140 * std::clamp(((x + 0.5) / 10 - 0.5) / 199, 0.0, 1.0);
        EXPECT_NEAR(row->row(750)[4 * x] * 255, expected, 6) << x;
    }
}

TEST_F(DepthModels, UnusableInputsAndOutputsFail) {
    place("DepthAnythingV2Small", "DepthGradient.onnx");
    const auto resolver = CoreMLDepthResolver::shared();
    ASSERT_TRUE(resolver);
    // The single pixel is cut from a 2 × 2 ramp because ramp cannot make a side of 1.
    const auto tiny = Depth::estimateDepth(Image::fromBitmap(ramp(2, 2, true)).cropped({0, 0, 1, 1}), *resolver);
    ASSERT_FALSE(tiny.has_value());
    EXPECT_EQ(tiny.error(), Depth::Failure(CoreMLImageBridgeError::pixelBufferFailed));

    // An output that cannot be read as a map (float16) gives inferenceFailed; a
    // model that rejects the 518 × 392 input passes the runtime's error on.
    const CoreMLDepthResolver vector(MLModel::load(QStringLiteral(QUILL_TEST_MODELS "/Float16Output.onnx"), MLComputeUnits::cpuOnly).value(),
                                     "image", "output");
    const auto unusable = Depth::estimateDepth(Image::fromBitmap(ramp(40, 30, true)), vector);
    ASSERT_FALSE(unusable.has_value());
    EXPECT_EQ(unusable.error(), Depth::Failure(Depth::DepthError::inferenceFailed));
    const CoreMLDepthResolver fixed(MLModel::load(QStringLiteral(QUILL_TEST_MODELS "/IdentityFixed8.onnx"), MLComputeUnits::cpuOnly).value(),
                                    "image", "output");
    const auto rejected = Depth::estimateDepth(Image::fromBitmap(ramp(40, 30, true)), fixed);
    ASSERT_FALSE(rejected.has_value());
    // Only the type of the error is checked, as its text comes from the runtime.
    EXPECT_TRUE(std::holds_alternative<MLError>(rejected.error()));
}

TEST(DepthMap8Bit, StretchesTheRedRangeOntoFullBytes) {
    struct Case {
        std::vector<std::uint8_t> in;
        std::vector<int> out;
    };
    // Each value becomes (v - min) / (max - min) * 255, rounded down: in the first case 120 gives
    // 127.5 and so 127, and 80 gives 63.75 and so 63. A flat map has no range to divide by and is
    // expected to turn black.
    const Case cases[] = {
        {{40, 120, 200, 80}, {0, 127, 255, 63}},
        {{90, 90, 90, 90}, {0, 0, 0, 0}},  // flat: black
        {{0, 255, 128, 1}, {0, 255, 128, 1}},
    };
    const RenderContext context;
    for (const Case& c : cases) {
        // Placed off the origin because this step keeps the extent it is given, unlike
        // estimateDepth, which returns its map at 0, 0.
        const Image depth = Image::fromMaskBytes(c.in.data(), 2, 2).translated(5, -3);
        const Image normalised = Depth::depthMap8Bit(depth, context);
        EXPECT_EQ(normalised.extent(), (Rect{5, -3, 2, 2}));
        const auto plane = context.renderPlane(normalised, normalised.extent());
        ASSERT_TRUE(plane.has_value());
        for (int i = 0; i < 4; ++i) {
            // Index i runs row by row from the top: i = 2 is the left pixel of the lower row. The
            // result must be an opaque grey, the three colour channels exactly equal.
            const float* p = plane->rowFromTop(i / 2) + 4 * (i % 2);
            EXPECT_EQ(int(std::lround(p[0] * 255)), c.out[std::size_t(i)]) << int(c.in[std::size_t(i)]);
            EXPECT_EQ(p[0], p[1]);
            EXPECT_EQ(p[0], p[2]);
            EXPECT_EQ(p[3], 1.0f);
        }
    }
}

TEST_F(DepthModels, AvailabilityLooksOnlyInTheResources) {
    EXPECT_FALSE(CoreMLDepthResolver::shared());
    place("DepthAnythingV2Small", "DepthGradient.onnx");
    EXPECT_FALSE(CoreMLDepthResolver::isModelAvailable(QStringLiteral("DepthAnythingV2SmallF16")));
    EXPECT_TRUE(CoreMLDepthResolver::isModelAvailable(QStringLiteral("DepthAnythingV2Small")));
    // The first call found nothing, yet this one succeeds with no release in between: a failed
    // search is not remembered, only a resolver that was found.
    const auto resolver = CoreMLDepthResolver::shared();
    ASSERT_TRUE(resolver);
    EXPECT_TRUE(resolver->model().path().endsWith(QStringLiteral("/DepthAnythingV2Small.onnx")));
    EXPECT_EQ(resolver->inputName(), "image");
    EXPECT_EQ(resolver->outputName(), "predicted_depth");  // named "depth", though listed second
    EXPECT_EQ(CoreMLDepthResolver::shared(), resolver);     // cached
}

TEST_F(DepthModels, ComputeUnitsAndNamesAreTriedInOrder) {
    place("DepthAnythingV2SmallF16", "DepthGradient.onnx");
    place("DepthAnythingV2Small", "DepthByteRange.onnx");
    struct Attempt {
        QString name;
        MLComputeUnits units;
        bool operator==(const Attempt&) const = default;
    };
    struct Case {
        std::vector<MLComputeUnits> refused;  // for every file
        bool refuseFirstFile;                 // every unit of the 16-bit build
        QString expectedName;
        MLComputeUnits expectedUnits;
        std::size_t attempts;
    };
    using U = MLComputeUnits;
    // The 16-bit build is tried with all, cpuAndNeuralEngine, cpuAndGPU and cpuOnly before the
    // other file gets its turn. Refusing the first file therefore costs 4 attempts and the fifth
    // succeeds; refusing every unit costs 2 × 4 = 8. The units in the last row are not compared,
    // as no resolver comes back.
    const Case cases[] = {
        {{}, false, "DepthAnythingV2SmallF16", U::all, 1},
        {{U::all}, false, "DepthAnythingV2SmallF16", U::cpuAndNeuralEngine, 2},
        {{U::all, U::cpuAndNeuralEngine, U::cpuAndGPU}, false, "DepthAnythingV2SmallF16", U::cpuOnly, 4},
        {{}, true, "DepthAnythingV2Small", U::all, 5},
        {{U::all, U::cpuAndNeuralEngine, U::cpuAndGPU, U::cpuOnly}, false, "", U::all, 8},
    };
    for (const Case& c : cases) {
        std::vector<Attempt> attempts;
        CoreMLDepthResolver::setSessionLoaderForTesting(
            [&](const MLCompiledModel& m, MLComputeUnits u) -> std::expected<std::shared_ptr<const MLModel>, MLError> {
                const QString name = QFileInfo(m.path).completeBaseName();
                // Recorded before the refusal is decided, so that refused attempts count too.
                attempts.push_back({name, u});
                const bool refused = std::find(c.refused.begin(), c.refused.end(), u) != c.refused.end() ||
                                     (c.refuseFirstFile && name == "DepthAnythingV2SmallF16");
                if (refused) return std::unexpected(MLError{MLError::Kind::loadFailed, QStringLiteral("refused")});
                // An accepted attempt loads the real model, so the path and units checked below
                // are those of an actual session.
                return MLModel::load(m, u);
            });
        // Must come before shared(), which would otherwise return the previous round's resolver
        // without calling the loader at all.
        CoreMLDepthResolver::releaseCachedModel();
        const auto resolver = CoreMLDepthResolver::shared();
        // Checked ahead of the branch below, so the case that ends without a resolver has its
        // attempts counted as well.
        EXPECT_EQ(attempts.size(), c.attempts) << c.expectedName.toStdString();
        if (c.expectedName.isEmpty()) {
            EXPECT_FALSE(resolver);
            continue;
        }
        ASSERT_TRUE(resolver);
        EXPECT_EQ(QFileInfo(resolver->model().path()).completeBaseName(), c.expectedName);
        EXPECT_EQ(resolver->model().computeUnits(), c.expectedUnits);
    }
}

/*
 * Checks the way from an image file to a layer ready for drawing, and the helpers along it.
 * Loading reads pixels and capture data and notes whether any pixel is see-through; arranging then
 * centres the layers on a shared canvas and hands out equal weights. That transparency flag steers
 * much of the rest: opaque layers share a total weight of 1, while transparent ones keep 1 and can
 * be moved behind the opaque ones in the drawing order. Weights can also come from the capture
 * data, but only if each opaque layer has usable values.
 */
#include "Tools/MultipleExposureLayerLoading.h"
#include "Tools/MultipleExposureRenderOrder.h"
#include "Tools/MultipleExposureTransparency.h"
#include "Tools/MultipleExposureWeights.h"
#include "Tools/MultipleExposureTestSupport.h"

#include "Support/ImageFixtures.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace quill;
using namespace quill::test;

namespace {
using quill::test::kNaN;
}

// Each opaque layer gets 1 divided by the number of opaque layers, and the transparent ones are
// left out of that count. So one transparent and three opaque layers give 1 and three times 1/3,
// in the order of the input.
TEST(MultipleExposureWeights, EqualSharesLeaveTransparentLayersAtOne) {
    struct Case {
        std::vector<bool> transparent;
        std::vector<double> weights;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{false, false}, {0.5, 0.5}},
        {{false, false, true}, {0.5, 0.5, 1}},
        {{true, false, false, false}, {1, 1.0 / 3, 1.0 / 3, 1.0 / 3}},
        {{true}, {1}},
    };
    for (const Case& c : cases) EXPECT_EQ(equalLayerWeights(c.transparent), c.weights);
}

// One missing, zero, infinite or NaN value in an opaque layer voids the result for the whole stack
// instead of dropping that layer. The same holds for lists of unequal length and for a stack with
// no opaque layer.
TEST(MultipleExposureWeights, CaptureSharesGrowWithTheFourthRootOfTheLight) {
    using T = std::optional<double>;
    using I = std::optional<int>;
    struct Case {
        const char* name;
        std::vector<bool> transparent;
        std::vector<T> seconds;
        std::vector<I> iso;
        std::vector<T> aperture;
        std::optional<std::vector<double>> weights;
    };
    // The light value is seconds times ISO divided by the squared f-number: 0.01 * 100 / 16 =
    // 0.0625 and 0.04 * 100 / 16 = 0.25. Their fourth roots are 0.5 and about 0.7071, so four
    // times the light earns only about 1.41 times the share.
    const double w1 = 0.5, w2 = std::sqrt(0.5);  // v = 0.0625 and 0.25
    const std::vector<Case> cases = {
        {"1/100 and 1/25 s at ISO 100, f/4", {false, false}, {0.01, 0.04}, {100, 100}, {4, 4},
         std::vector<double>{w1 / (w1 + w2), w2 / (w1 + w2)}},
        {"a transparent layer needs no data and keeps 1", {false, true, false}, {0.01, T{}, 0.04}, {100, I{}, 100},
         {4, T{}, 4}, std::vector<double>{w1 / (w1 + w2), 1, w2 / (w1 + w2)}},
        {"ISO 0", {false, false}, {0.01, 0.04}, {100, 0}, {4, 4}, std::nullopt},
        {"no f-number", {false, false}, {0.01, 0.04}, {100, 100}, {4, T{}}, std::nullopt},
        {"no exposure time", {false}, {T{}}, {100}, {4}, std::nullopt},
        {"exposure 0", {false}, {0.0}, {100}, {4}, std::nullopt},
        {"f-number NaN", {false}, {0.01}, {100}, {kNaN}, std::nullopt},
        {"exposure infinite", {false}, {std::numeric_limits<double>::infinity()}, {100}, {4}, std::nullopt},
        {"only transparent layers", {true, true}, {T{}, T{}}, {I{}, I{}}, {T{}, T{}}, std::nullopt},
        {"no layers", {}, {}, {}, {}, std::nullopt},
        {"lists of different lengths", {false, false}, {0.01}, {100, 100}, {4, 4}, std::nullopt},
        {"one layer takes everything", {false}, {1.0 / 8000}, {25600}, {22}, std::vector<double>{1}},
    };
    for (const Case& c : cases) {
        const auto weights = exifExposureWeights(c.transparent, c.seconds, c.iso, c.aperture);
        // Both sides must agree on whether there is a result before either is dereferenced; cases
        // that expect none end at the next line.
        ASSERT_EQ(weights.has_value(), c.weights.has_value()) << c.name;
        if (!weights) continue;
        ASSERT_EQ(weights->size(), c.weights->size()) << c.name;
        for (std::size_t i = 0; i < weights->size(); ++i) EXPECT_NEAR((*weights)[i], (*c.weights)[i], 1e-12) << c.name;
    }
    // The same pair against plain figures: 0.5 / 1.2071 is about 0.414, and the other share is the
    // remainder.
    const auto rounded = exifExposureWeights({false, false}, {0.01, 0.04}, {100, 100}, {4, 4});
    EXPECT_NEAR((*rounded)[0], 0.414, 5e-4);
    EXPECT_NEAR((*rounded)[1], 0.586, 5e-4);
}

// The pixels decide, not the format: an image with an alpha channel counts as opaque as long as
// each alpha is full. A null image has no pixels and gives false.
TEST(MultipleExposureTransparency, OnlyAPixelThatIsNotFullyOpaqueCounts) {
    struct Case {
        const char* name;
        QImage image;
        bool transparent;
    };
    QImage bigOpaque(300, 70, QImage::Format_ARGB32);
    // A new QImage of a given size holds uninitialised memory, so it must be filled before its
    // alpha values mean anything.
    bigOpaque.fill(Qt::white);
    QImage bigWithOnePixel = bigOpaque.copy();
    // The bottom right corner of the 300 by 70 image, with alpha 250 instead of 255. A scan that
    // stopped early in either direction would miss it.
    bigWithOnePixel.setPixelColor(299, 69, QColor(255, 255, 255, 250));
    const std::vector<Case> cases = {
        {"alpha format, every pixel opaque", QImage(fixturePath("multiexp/opaque-rgba.png")), false},
        {"one pixel of alpha 254 in the last row", QImage(fixturePath("multiexp/last-row-transparent.png")), true},
        {"a cut-out", QImage(fixturePath("multiexp/dog-cutout.png")), true},
        {"no alpha channel", QImage(fixturePath("multiexp/gradient.png")), false},
        {"every pixel of alpha 0", solidImage(2, 2, {0, 0, 0, 0}), true},
        {"opaque, three strips", bigOpaque, false},
        {"last pixel of the third strip", bigWithOnePixel, true},
        {"null", QImage(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(imageHasTransparency(c.image), c.transparent) << c.name;
}

// Inputs are listed in drawing order, so the last one ends on top. Normal mode simply reverses the
// layers, transparent or not. Screen mode puts the opaque layers first in their given order and
// then the transparent ones reversed: 0.2 and 0.4, then 0.3 and 0.1. The weighted case keeps its
// two opaque layers as given.
TEST(MultipleExposureRenderOrder, TheFirstLayerEndsOnTop) {
    const QImage pixel = solidImage(1, 1, {10, 20, 30, 255});
    // The opacity must be different for each layer of a case and must pass through unchanged, or
    // the order read back below could not be matched to the layers.
    const auto layer = [&](double opacity, bool transparent) {
        MultipleExposureLayer l;
        l.opacity = opacity;  // names the layer in this test
        l.hasTransparency = transparent;
        l.pixelSize = {1, 1};
        l.cgImage = pixel;
        return l;
    };
    struct Case {
        MultipleExposureBlendMode mode;
        std::vector<MultipleExposureLayer> layers;
        std::vector<double> order;
        std::vector<bool> transparent;
    };
    const std::vector<Case> cases = {
        {MultipleExposureBlendMode::normal, {layer(0.1, false), layer(0.2, true), layer(0.3, false)},
         {0.3, 0.2, 0.1}, {false, true, false}},
        {MultipleExposureBlendMode::screen,
         {layer(0.1, true), layer(0.2, false), layer(0.3, true), layer(0.4, false)},
         {0.2, 0.4, 0.3, 0.1}, {false, false, true, true}},
        {MultipleExposureBlendMode::weighted, {layer(0.1, false), layer(0.2, false)}, {0.1, 0.2}, {false, false}},
    };
    for (const Case& c : cases) {
        std::vector<double> order;
        std::vector<bool> transparent;
        // Opacity and flag are gathered side by side, so a flag that lost its layer during the
        // reordering would show up.
        for (const auto& input : multipleExposureRenderInputs(c.layers, c.mode, true)) {
            order.push_back(input.opacity);
            transparent.push_back(input.hasTransparency);
        }
        EXPECT_EQ(order, c.order) << rawValue(c.mode).toStdString();
        EXPECT_EQ(transparent, c.transparent) << rawValue(c.mode).toStdString();
    }
}

TEST(MultipleExposureLayerLoading, APhotoBecomesALayerWithItsCaptureFacts) {
    TempDir dir;
    // The capture values are written as fractions, as Exif stores them, and are expected back as
    // decimals: 1/100 as 0.01 and 28/10 as 2.8.
    const QString jpeg = writeFixture(
        dir.file(QStringLiteral("a.jpg")),
        makeJpeg(quadrantPattern(2400, 1800), {{"Exif.Photo.ExposureTime", "1/100"},
                                               {"Exif.Photo.ISOSpeedRatings", "100"},
                                               {"Exif.Photo.FNumber", "28/10"}}));
    // The extra "/./" must not survive loading, because the stored path is compared with the plain
    // one that the fixture was written to.
    const auto layer = loadMultipleExposureLayer(dir.path() + QStringLiteral("/./a.jpg"));
    ASSERT_TRUE(layer);
    EXPECT_FALSE(layer->id.isNull());
    EXPECT_EQ(layer->fileURL, jpeg);
    EXPECT_EQ(layer->fileName, QStringLiteral("a.jpg"));
    EXPECT_EQ(layer->pixelSize, (Size{2400, 1800}));
    EXPECT_FALSE(layer->hasTransparency);
    EXPECT_EQ(layer->opacity, 1);
    EXPECT_EQ(layer->scale, 1);
    EXPECT_EQ(layer->offset, (Point{0, 0}));
    EXPECT_EQ(layer->exposureSeconds, 0.01);
    EXPECT_EQ(layer->iso, 100);
    EXPECT_EQ(layer->aperture, 2.8);
    EXPECT_EQ(layer->exposureLabel, QStringLiteral("1/100 s"));
    EXPECT_EQ(layer->isoLabel, QStringLiteral("ISO 100"));
    EXPECT_EQ(layer->apertureLabel, QStringLiteral("\u0192/2.8"));
    EXPECT_EQ(layer->cgImage.size(), QSize(2400, 1800));
    EXPECT_EQ(layer->cgImage.format(), QImage::Format_RGBA8888_Premultiplied);
    // The preview shrinks both sides by the same factor, here 2/3, from 2400 by 1800 to 1600 by
    // 1200. The full image keeps its size, and both share the premultiplied format.
    EXPECT_EQ(layer->previewCGImage.size(), QSize(1600, 1200));
    EXPECT_EQ(layer->previewCGImage.format(), QImage::Format_RGBA8888_Premultiplied);

    const auto cutout = loadMultipleExposureLayer(fixturePath(QStringLiteral("multiexp/dog-cutout.png")));
    ASSERT_TRUE(cutout);
    EXPECT_TRUE(cutout->hasTransparency);
    // Without capture data the labels hold no value at all, which is different from an empty text.
    EXPECT_FALSE(cutout->exposureLabel);
    EXPECT_FALSE(cutout->isoLabel);
    EXPECT_FALSE(cutout->apertureLabel);
    EXPECT_EQ(cutout->previewCGImage.size(), QSize(32, 32)) << "never enlarged";
    const auto opaqueRGBA = loadMultipleExposureLayer(fixturePath(QStringLiteral("multiexp/opaque-rgba.png")));
    ASSERT_TRUE(opaqueRGBA);
    EXPECT_FALSE(opaqueRGBA->hasTransparency);

    // The name ends in .jpg but the content is no image, so loading must give no layer, just as
    // for a path where no file exists.
    const QString text = writeFixture(dir.file(QStringLiteral("notes.jpg")), QByteArray("not an image at all"));
    EXPECT_FALSE(loadMultipleExposureLayer(text));
    EXPECT_FALSE(loadMultipleExposureLayer(dir.file(QStringLiteral("missing.jpg"))));
}

// The canvas takes the greatest width and the greatest height on their own, and each layer is
// centred in it. A 3000 wide layer on 4000 starts at (4000 - 3000) / 2 = 500. Halves drop to the
// whole pixel below: (101 - 20) / 2 = 40.5 becomes 40, and (80 - 31) / 2 = 24.5 becomes 24.
TEST(MultipleExposureLayerLoading, LoadedLayersStartCentredWithEqualWeights) {
    // Opacity, scale and offset start at values that no case expects, so a field that arranging
    // failed to reset would be noticed.
    const auto layer = [](double w, double h, bool transparent) {
        MultipleExposureLayer l;
        l.pixelSize = {w, h};
        l.hasTransparency = transparent;
        l.opacity = 0.7;
        l.scale = 1.8;
        l.offset = {-40, 12};
        return l;
    };
    struct Case {
        const char* name;
        std::vector<MultipleExposureLayer> layers;
        Size canvas;
        std::vector<Point> offsets;
        std::vector<double> opacities;
    };
    const std::vector<Case> cases = {
        {"landscape and portrait", {layer(4000, 3000, false), layer(3000, 4000, false)}, {4000, 4000},
         {{0, 500}, {500, 0}}, {0.5, 0.5}},
        {"two opaque and a cut-out", {layer(100, 80, false), layer(101, 80, false), layer(20, 31, true)}, {101, 80},
         {{0, 0}, {0, 0}, {40, 24}}, {0.5, 0.5, 1}},
        {"no layers", {}, {0, 0}, {}, {}},
    };
    for (const Case& c : cases) {
        const MultipleExposureLayout arranged = arrangeLoadedLayers(c.layers);
        EXPECT_EQ(arranged.canvasSize, c.canvas) << c.name;
        std::vector<Point> offsets;
        std::vector<double> opacities;
        for (const auto& l : arranged.layers) {
            offsets.push_back(l.offset);
            opacities.push_back(l.opacity);
            EXPECT_EQ(l.scale, 1) << c.name;
        }
        EXPECT_EQ(offsets, c.offsets) << c.name;
        EXPECT_EQ(opacities, c.opacities) << c.name;
    }
}

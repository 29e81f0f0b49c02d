/*
 * Checks the multiple-exposure renderer by comparing rendered pixels with values worked out by
 * hand, with stored golden images, and with its own output under other thread counts. Small tables
 * of cases drive most tests: solid colours and a two-pixel ramp make placement, blending and
 * rounding exact, while a four-layer photo scene covers cancellation, goldens and threading.
 * Layers pass from a top-first list, through the renderer's input builders, into one render call
 * that returns either an image or an error. The thread-count test starts helper processes whose
 * body is registered below it, and the two are tied together only by the helper's name.
 */
#include "Tools/MultipleExposureRenderer.h"
#include "Tools/MultipleExposureTestSupport.h"

#include "Platform/Imaging/Parallel.h"
#include "Support/TestSupport.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace quill;
using namespace quill::test;

namespace {

using Mode = MultipleExposureBlendMode;
using Error = MultipleExposureRenderError;
using Input = MultipleExposureRenderer::RenderInput;

using quill::test::kNaN;
using quill::test::kInf;

// Renders with a token that nobody cancels, so an error returned here comes from the inputs or the
// canvas. The result holds either the image or the error code, and callers must test it before
// reading pixels.
std::expected<QImage, Error> render(const std::vector<Input>& inputs, Mode mode, Size canvas,
                                    std::optional<double> maxDimension = std::nullopt) {
    return MultipleExposureRenderer::renderMultipleExposure(inputs, mode, maxDimension, CancellationToken{}, canvas);
}

// Loads an image from the multiexp fixture folder. A missing or unreadable file records a test
// failure but does not stop the test, and the null image is returned to the caller.
QImage fixture(const char* name) {
    QImage image(fixturePath(QStringLiteral("multiexp/") + QLatin1String(name)));
    EXPECT_FALSE(image.isNull()) << name;
    return image;
}

// The photo scene of the golden images: two photos and an enlarged third, partly
// overlapping, one off the canvas's left edge, and a cut-out with a soft edge on top.
std::vector<MultipleExposureLayer> photoLayers() {
    const auto make = [](const char* file, double opacity, Point offset, double scale, bool transparent) {
        MultipleExposureLayer layer;
        layer.id = QUuid::createUuid();
        layer.cgImage = fixture(file);
        layer.pixelSize = {double(layer.cgImage.width()), double(layer.cgImage.height())};
        layer.opacity = opacity;
        layer.offset = offset;
        layer.scale = scale;
        layer.hasTransparency = transparent;
        return layer;
    };
    // The fractional offset 24.5, 16.25 is there on purpose to be kept as a case: placement
    // floors, so at full size that photo starts at pixel 24, 16.
    return {make("dog-cutout.png", 0.9, {36, 20}, 1, true), make("smarties.png", 0.5, {0, 0}, 1, false),
            make("graffiti.png", 0.3, {24.5, 16.25}, 1, false), make("dog.png", 0.2, {-6, 8}, 1.25, false)};
}
constexpr Size kPhotoCanvas{72, 60};

// Builds the scene's inputs in drawing order, bottom layer first. With this scene both branches
// give dog, graffiti, smarties, cut-out, because the cut-out is already the top layer.
std::vector<Input> photoInputs(Mode mode) {
    std::vector<MultipleExposureLayer> layers = photoLayers();
    // The list is top first; drawing starts at the bottom.
    std::reverse(layers.begin(), layers.end());
    // Normal mode keeps the layers in their stacking order, since each one is painted over the
    // result so far. The other modes blend the opaque layers together first and lay the
    // transparent ones over that blend.
    if (mode == Mode::normal) return MultipleExposureRenderer::renderInputsForLayers(layers, false);
    std::vector<MultipleExposureLayer> opaque, transparent;
    // The loop appends in order, so each of the two lists stays bottom first.
    for (const auto& layer : layers) (layer.hasTransparency ? transparent : opaque).push_back(layer);
    return MultipleExposureRenderer::renderInputsOpaqueThenTransparent(opaque, transparent, false);
}

}  // namespace

TEST(MultipleExposureRenderer, OutputSizeFollowsTheMaximumDimension) {
    struct Case {
        Size canvas;
        std::optional<double> maxDimension;
        int width, height;
    };
    // The limit only shrinks: 4000 × 3000 at 1600 has the factor 0.4, while a limit of 5000
    // changes nothing. A limit that is absent, 0 or NaN counts as none. For 1600.5 × 900 the
    // factor is 1600 / 1600.5, about 0.99969, so the floored sides 1600 and 900 become 1599.5 and
    // 899.7, then 1599 and 899. A side below one pixel, even a negative one, becomes 1.
    const std::vector<Case> cases = {
        {{4000, 3000}, 1600, 1600, 1200},
        {{4000, 3000}, 5000, 4000, 3000},
        {{400, 300}, std::nullopt, 400, 300},
        {{400, 300}, 0, 400, 300},
        {{400, 300}, kNaN, 400, 300},
        {{1600.5, 900}, 1600, 1599, 899},  // the factor comes from the unfloored side
        {{1e6, 1e6}, 1600, 1600, 1600},    // only output pixels are allocated
        {{0, 0}, std::nullopt, 1, 1},
        {{-5, 10.9}, std::nullopt, 1, 10},
    };
    // A single red pixel is enough, because the output size follows the canvas and not the layers.
    const std::vector<Input> inputs = {renderInput(solidImage(1, 1, {255, 0, 0, 255}))};
    for (const Case& c : cases) {
        const auto image = render(inputs, Mode::normal, c.canvas, c.maxDimension);
        ASSERT_TRUE(image) << c.canvas.width;
        // In the failure message -1 stands for a case without a maximum dimension.
        EXPECT_EQ(image->size(), QSize(c.width, c.height)) << c.canvas.width << " " << c.maxDimension.value_or(-1);
        EXPECT_EQ(image->format(), QImage::Format_RGBA8888_Premultiplied);
        EXPECT_EQ(image->colorSpace(), QColorSpace(QColorSpace::SRgb));
    }
}

TEST(MultipleExposureRenderer, BlendModesFollowTheirFormulas) {
    const QImage red = solidImage(1, 1, {255, 0, 0, 255});
    const QImage black = solidImage(1, 1, {0, 0, 0, 255});
    const QImage orange = solidImage(1, 1, {200, 100, 50, 255});
    const QImage light = solidImage(1, 1, {204, 0, 0, 255});  // 0.8
    const QImage halfBlue = solidImage(1, 1, {0, 0, 255, 128});
    struct Case {
        const char* name;
        Mode mode;
        std::vector<Input> inputs;
        RGBA first, second;  // pixels (0, 0) and (1, 0) of a 2 × 1 canvas
    };
    // Expected bytes are premultiplied. Weighted mode divides by the sum of the opacities covering
    // a pixel, so orange alone at 0.3 comes out as 0.3·200 / 0.3 = 200. Normal with orange at 0.5
    // over red gives 0.5·200 + 0.5·255 = 227.5, stored as 228. In the screen case with half blue,
    // the transparent layer is listed first and still ends on top: red keeps 255·(1 − 128/255) =
    // 127 and blue adds 128.
    const std::vector<Case> cases = {
        {"weighted mean: (0.5·1 + 0.25·0) / 0.75", Mode::weighted,
         {renderInput(red, 0.5), renderInput(black, 0.25)}, {170, 0, 0, 255}, {0, 0, 0, 0}},
        {"weighted, one layer covering: undimmed", Mode::weighted,
         {renderInput(orange, 0.3), renderInput(red, 0.7, {1, 0})}, {200, 100, 50, 255}, {255, 0, 0, 255}},
        {"additive clips at white", Mode::additive, {renderInput(light), renderInput(light)},
         {255, 0, 0, 255}, {0, 0, 0, 0}},
        {"additive weighs", Mode::additive, {renderInput(light, 0.5)}, {102, 0, 0, 255}, {0, 0, 0, 0}},
        {"screen: 1 − 0.5·0.5", Mode::screen, {renderInput(red, 0.5), renderInput(red, 0.5)},
         {191, 0, 0, 255}, {0, 0, 0, 0}},
        {"opacity 1.7 counts as 1", Mode::normal, {renderInput(orange, 1.7)}, {200, 100, 50, 255}, {0, 0, 0, 0}},
        {"normal at 0.5 over nothing: premultiplied", Mode::normal, {renderInput(orange, 0.5)},
         {100, 50, 25, 128}, {0, 0, 0, 0}},
        {"normal, later layers on top", Mode::normal, {renderInput(red), renderInput(orange, 0.5)},
         {228, 50, 25, 255}, {0, 0, 0, 0}},
        {"opacity 0 covers nothing", Mode::weighted,
         {renderInput(red, 0), renderInput(orange, 1, {1, 0})}, {0, 0, 0, 0}, {200, 100, 50, 255}},
        {"opacity NaN covers nothing", Mode::screen, {renderInput(red, kNaN)}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"scale 0 covers nothing", Mode::additive, {renderInput(red, 1, {}, 0)}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"transparent layer paints an uncovered pixel", Mode::weighted,
         {renderInput(halfBlue, 1, {}, 1, true)}, {0, 0, 128, 128}, {0, 0, 0, 0}},
        {"transparent layer over the blend", Mode::screen,
         {renderInput(halfBlue, 1, {}, 1, true), renderInput(red, 1, {}, 2)}, {127, 0, 128, 255}, {255, 0, 0, 255}},
        {"transparent layer at opacity 0.5", Mode::additive,
         {renderInput(red, 1, {}, 2), renderInput(halfBlue, 0.5, {1, 0}, 1, true)}, {255, 0, 0, 255},
         {191, 0, 64, 255}},
        {"a transparent pixel of alpha 0 is skipped", Mode::normal,
         {renderInput(red), renderInput(solidImage(1, 1, {0, 255, 0, 0}), 1, {}, 1, true)}, {255, 0, 0, 255},
         {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The canvas is one pixel wider than a 1 × 1 layer, so the second pixel shows what a layer
        // leaves alone, unless an offset or a scale of 2 brings it there.
        const auto image = render(c.inputs, c.mode, {2, 1});
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(pixelAt(*image, 0, 0), c.first) << c.name;
        EXPECT_EQ(pixelAt(*image, 1, 0), c.second) << c.name;
    }
}

TEST(MultipleExposureRenderer, PlacementStretchesTheImageOverItsRectangleWithEdgeRepeat) {
    QImage ramp = solidImage(2, 1, {0, 0, 0, 255});
    // Byte 4 is the red of the second pixel, at four bytes a pixel.
    ramp.scanLine(0)[4] = 255;  // red 0, 255
    struct Case {
        const char* name;
        Input input;
        Size canvas;
        std::optional<double> maxDimension;
        std::vector<int> reds;  // row 0; −1: uncovered
    };
    // Placement floors the offset: 1.9 starts at column 1, and −0.5 starts at column −1, which
    // cuts off the ramp's first sample and leaves 64, 191, 255. In the preview case the canvas of
    // 8 × 2 is limited to 4, so the logical width of 8 covers 4 columns whatever the image's own
    // width. The shrunk layer would be 0.2 wide, is drawn as one pixel, and samples x = ½/1·2 − ½
    // = 0.5, which is 127.5 and rounds to 128.
    const std::vector<Case> cases = {
        // x = (i + ½)/4·2 − ½ = −0.25, 0.25, 0.75, 1.25: edge repeat on both sides.
        {"twice the size", renderInput(ramp, 1, {}, 2), {6, 2}, std::nullopt, {0, 64, 191, 255, -1, -1}},
        {"scale 2.5 drawn at 2", renderInput(ramp, 1, {}, 2.5), {6, 2}, std::nullopt, {0, 64, 191, 255, -1, -1}},
        {"own size samples exactly", renderInput(ramp, 1, {1.9, 0}), {4, 1}, std::nullopt, {-1, 0, 255, -1}},
        {"negative offsets floor", renderInput(ramp, 1, {-0.5, 0}, 2), {4, 1}, std::nullopt, {64, 191, 255, -1}},
        {"off the right edge", renderInput(ramp, 1, {3, 0}, 2), {4, 1}, std::nullopt, {-1, -1, -1, 0}},
        {"wholly outside", renderInput(ramp, 1, {-10, 0}), {4, 1}, std::nullopt, {-1, -1, -1, -1}},
        {"a preview image stretched over the logical size",
         renderInput(ramp, 1, {}, 1, false, {8, 2}), {8, 2}, 4, {0, 64, 191, 255}},
        {"shrunk below a pixel still draws one", renderInput(ramp, 1, {1, 0}, 0.1), {3, 1}, std::nullopt,
         {-1, 128, -1}},
    };
    for (const Case& c : cases) {
        // Weighted mode shows a lone layer undimmed and gives covered pixels full alpha here, so
        // red is the sampled value itself and alpha 0 marks an uncovered column.
        const auto image = render({c.input}, Mode::weighted, c.canvas, c.maxDimension);
        ASSERT_TRUE(image) << c.name;
        std::vector<int> reds;
        for (int x = 0; x < image->width(); ++x) {
            const RGBA p = pixelAt(*image, x, 0);
            reds.push_back(p[3] == 0 ? -1 : p[0]);
        }
        EXPECT_EQ(reds, c.reds) << c.name;
    }
}

TEST(MultipleExposureRenderer, SamplingAndRoundingFollowTheirRules) {
    const QImage gradient = fixture("gradient.png").convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // The raw pointer goes to the sampler with a fixed size of 16 × 8, so the fixture must have
    // exactly that size. Its rows are 64 bytes, with no padding between them.
    const std::uint8_t* bits = gradient.constBits();  // red = 17·x, green = 36·y, blue 128
    struct Case {
        double x, y;
        float red, green;  // in bytes
    };
    // Coordinates count from pixel centres and are clamped to the image: 15.7, 7.2 reads the last
    // pixel, 17·15 = 255 and 36·7 = 252. Halfway between columns 0 and 1 red is 8.5, and between
    // rows 2 and 3 green is (72 + 108) / 2 = 90. NaN reads as coordinate 0, and ±1e300 must clamp
    // before any conversion to an integer index.
    const std::vector<Case> cases = {
        {0, 0, 0, 0},          {-0.25, 0, 0, 0},  {0.5, 0, 8.5, 0},   {15.7, 7.2, 255, 252},
        {3, 2.5, 51, 90},      {-3, -9, 0, 0},    {kNaN, 1, 0, 36},   {1e300, -1e300, 255, 0},
    };
    for (const Case& c : cases) {
        const auto s = MultipleExposureRenderer::sampleBilinear(bits, 16, 8, c.x, c.y);
        EXPECT_NEAR(s[0] * 255, c.red, 1e-4) << c.x << "," << c.y;
        EXPECT_NEAR(s[1] * 255, c.green, 1e-4) << c.x << "," << c.y;
        EXPECT_NEAR(s[2] * 255, 128, 1e-4);
        EXPECT_EQ(s[3], 1.0f);
    }

    struct Rounding {
        float value;
        int byte;
    };
    // Values are clamped to 0..1 before scaling, NaN becomes 0 and infinity 255. The pair 170.49
    // and 170.5 pins the rounding threshold from both sides.
    const std::vector<Rounding> rounding = {
        {0, 0},       {-1, 0},     {float(kNaN), 0}, {2, 255},       {float(kInf), 255},
        {0.5f, 128},  // 127.5: halves away from zero
        {170.49f / 255, 170},      {170.5f / 255, 171},              {1e-9f, 0},
    };
    for (const Rounding& r : rounding) EXPECT_EQ(MultipleExposureRenderer::byteFromUnit(r.value), r.byte) << r.value;
}

TEST(MultipleExposureRenderer, RefusesWhatItCannotHoldAndSurvivesRunawayValues) {
    const QImage red = solidImage(2, 2, {255, 0, 0, 255});
    struct Case {
        const char* name;
        std::vector<Input> inputs;
        Size canvas;
        std::optional<double> maxDimension;
        // Empty means that the render must succeed.
        std::optional<Error> error;
    };
    // A canvas with a NaN or infinite side is refused as invalid, even when a maximum dimension is
    // given; a finite but huge one is refused as too large. Bad layers do not fail the render. The
    // last layer starts at −1e18 but is 1e300 wide and high, so it still spans the whole canvas
    // once clipped, and the far corner must be red.
    const std::vector<Case> cases = {
        {"no inputs", {}, {10, 10}, std::nullopt, Error::noInputs},
        {"a million pixels a side", {renderInput(red)}, {1e6, 1e6}, std::nullopt, Error::canvasTooLarge},
        {"one row over the limit", {renderInput(red)}, {16385, 16384}, std::nullopt, Error::canvasTooLarge},
        {"beyond any integer", {renderInput(red)}, {1e300, 1}, std::nullopt, Error::canvasTooLarge},
        {"NaN", {renderInput(red)}, {kNaN, 10}, std::nullopt, Error::invalidCanvasSize},
        {"infinite", {renderInput(red)}, {10, kInf}, 100, Error::invalidCanvasSize},
        {"runaway layers are left out or clipped",
         {renderInput(red, 1, {1e300, 0}), renderInput(red, 1, {kNaN, 0}), renderInput(red, 1, {-1e300, -1e300}),
          renderInput(red, 1, {}, 1, false, {kNaN, 2}), renderInput(red, 1, {}, kInf, false, {1e300, 1e300}),
          renderInput(red, 1, {-1e18, -1e18}, 1, false, {1e300, 1e300})},
         {10, 10}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Red at opacity 1 gives the same pixel in both modes, however many of the huge layers
        // take part.
        for (Mode mode : {Mode::normal, Mode::weighted}) {
            const auto image = render(c.inputs, mode, c.canvas, c.maxDimension);
            if (c.error) {
                ASSERT_FALSE(image) << c.name;
                EXPECT_EQ(image.error(), *c.error) << c.name;
            } else {
                ASSERT_TRUE(image) << c.name;
                EXPECT_EQ(pixelAt(*image, 9, 9), (RGBA{255, 0, 0, 255})) << c.name << ": the huge layers cover it";
            }
        }
    }
}

TEST(MultipleExposureRenderer, CancellationAtAnyPollingPointGivesNoImage) {
    // The inputs are ordered for screen and reused for the three modes; only the poll counts
    // matter here, not the picture.
    const std::vector<Input> inputs = photoInputs(Mode::screen);
    for (Mode mode : {Mode::normal, Mode::weighted, Mode::screen}) {
        std::atomic<int> polls{0};
        // The comma expression counts the poll and then answers false, so this run finishes and
        // shows how many polls a full render makes.
        const auto counted = MultipleExposureRenderer::renderMultipleExposure(
            inputs, mode, std::nullopt, [&] { return ++polls, false; }, kPhotoCanvas);
        ASSERT_TRUE(counted);
        // The canvas has 72·60 = 4320 pixels, so the resolve step polls twice at 4096 pixels a
        // step. Normal mode has no resolve step in this count, hence only its 4·3 polls for the
        // four layers.
        const int total = polls.load();
        // Per layer: before and after drawing, then every 16 rows; resolve: every 4096 pixels.
        EXPECT_GE(total, mode == Mode::normal ? 4 * 3 : 4 * 3 + 1 + 2) << rawValue(mode).toStdString();
        // Stops once at each poll counted above, the last one included, so a poll whose answer is
        // ignored would show up as a finished image. This relies on the number of polls being the
        // same from run to run.
        for (int stopAt = 1; stopAt <= total; ++stopAt) {
            std::atomic<int> seen{0};
            const auto image = MultipleExposureRenderer::renderMultipleExposure(
                inputs, mode, std::nullopt, [&] { return ++seen >= stopAt; }, kPhotoCanvas);
            ASSERT_FALSE(image) << "stopped at poll " << stopAt << " of " << total;
            EXPECT_EQ(image.error(), Error::cancelled);
            // An exact count, not a lower bound: one more poll after the answer true would fail
            // here.
            EXPECT_EQ(seen.load(), stopAt) << "a cancelled render polls no further";
        }
    }
    // A token cancelled before the start: no image, and nothing polled beyond the first check.
    CancellationToken token;
    // Cancelling comes before the call, so the render must return the error rather than a partly
    // drawn image.
    token.cancel();
    const auto image =
        MultipleExposureRenderer::renderMultipleExposure(inputs, Mode::weighted, std::nullopt, token, kPhotoCanvas);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(), Error::cancelled);
}

TEST(MultipleExposureRenderer, PhotoCompositesMatchTheirGoldenImages) {
    // Goldens hold the premultiplied bytes of the result as stored, written as an RGBA PNG.
    // Set QUILL_WRITE_GOLDEN to a folder to write new ones there instead of comparing.
    const QString writeTo = qEnvironmentVariable("QUILL_WRITE_GOLDEN");
    struct Case {
        Mode mode;
        std::optional<double> maxDimension;
        const char* golden;
    };
    // The preview row limits 72 × 60 to 40, which gives 40 × 33, since 60·40/72 = 33.3 is floored.
    const std::vector<Case> cases = {
        {Mode::normal, std::nullopt, "golden-normal.png"},
        {Mode::weighted, std::nullopt, "golden-weighted.png"},
        {Mode::additive, std::nullopt, "golden-additive.png"},
        {Mode::screen, std::nullopt, "golden-screen.png"},
        {Mode::weighted, 40, "golden-weighted-preview.png"},
    };
    for (const Case& c : cases) {
        const auto image = render(photoInputs(c.mode), c.mode, kPhotoCanvas, c.maxDimension);
        ASSERT_TRUE(image) << c.golden;
        QImage bytes = image->copy();
        // Relabels the stored bytes as straight alpha without converting them. Otherwise saving as
        // PNG would divide the colours by alpha, and low alphas would lose the exact bytes.
        ASSERT_TRUE(bytes.reinterpretAsFormat(QImage::Format_RGBA8888));
        // The colour space is cleared on both images, so the comparison rests on their size,
        // format and bytes.
        bytes.setColorSpace(QColorSpace());
        if (!writeTo.isEmpty()) {
            ASSERT_TRUE(bytes.save(QDir(writeTo).filePath(QLatin1String(c.golden))));
            // In writing mode nothing is compared, so the goldens need not exist yet.
            continue;
        }
        // The PNG loader may choose another channel order; both layouts hold straight alpha, so
        // this conversion moves bytes without changing values.
        QImage golden = fixture(c.golden).convertToFormat(QImage::Format_RGBA8888);
        golden.setColorSpace(QColorSpace());
        EXPECT_EQ(bytes, golden) << c.golden;
    }
}

TEST(MultipleExposureRenderer, SameBytesWhateverTheThreadCount) {
    // Renders in processes whose pixel pools have 1, 2 and 8 threads.
    TempDir dir;
    std::vector<QString> outputs;
    for (const char* threads : {"1", "2", "8"}) {
        // Set only while this round runs, so that the helper process inherits it. The pool size is
        // tested in separate processes, and this one keeps its own.
        test::ScopedEnvironmentVariable pixelThreads("QUILL_PIXEL_THREADS", threads);
        const QString out = dir.file(QStringLiteral("render-%1.bin").arg(QLatin1String(threads)));
        // One argument list starts one helper, so one exit code comes back. Besides 0 it can be 1
        // for an output file that did not open, 2 for a failed render, or 3 for a pool of the
        // wrong size.
        const std::vector<int> codes =
            runHelpers(QStringLiteral("multiexp-render"), {{out, QString::fromLatin1(threads)}});
        EXPECT_EQ(codes, std::vector<int>{0}) << threads;
        outputs.push_back(out);
    }
    QFile first(outputs[0]);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    const QByteArray reference = first.readAll();
    // Without this, helpers that wrote nothing would leave empty files that compare equal.
    ASSERT_GT(reference.size(), 1000);
    for (std::size_t i = 1; i < outputs.size(); ++i) {
        QFile other(outputs[i]);
        ASSERT_TRUE(other.open(QIODevice::ReadOnly));
        EXPECT_TRUE(other.readAll() == reference) << outputs[i].toStdString();
    }
}

namespace {
// Every mode of the photo scene enlarged to 300 × 250 (many rows per task, rows split
// differently with each pool size), written one after another.
const Helper multiexpRender("multiexp-render", [](const QStringList& args) {
    // Checks that the environment variable really took effect; otherwise three runs with the same
    // pool size would agree and prove nothing.
    if (imaging::pixelThreadBudget() != args.value(1).toInt()) return 3;
    QFile out(args.value(0));
    if (!out.open(QIODevice::WriteOnly)) return 1;
    for (Mode mode : {Mode::normal, Mode::weighted, Mode::additive, Mode::screen}) {
        std::vector<Input> inputs = photoInputs(mode);
        for (Input& input : inputs) {
            input.offset = {input.offset.x * 4.1, input.offset.y * 4.1};
            input.scale *= 4.1;
        }
        // The canvas is 72·4.1 = 295.2 wide, below the limit of 300, so it is not scaled again.
        const auto image = MultipleExposureRenderer::renderMultipleExposure(inputs, mode, 300, CancellationToken{},
                                                                            {kPhotoCanvas.width * 4.1, kPhotoCanvas.height * 4.1});
        if (!image) return 2;
        // Writes the raw pixel buffer, so the files compare the renderer's exact bytes, with no
        // image encoding between.
        out.write(reinterpret_cast<const char*>(image->constBits()), image->sizeInBytes());
    }
    return 0;
});
}  // namespace

TEST(MultipleExposureRenderer, FlattenedImagesLieOverBlack) {
    struct Case {
        RGBA straight, flattened;
    };
    // Flattening multiplies each colour by alpha / 255 and then sets alpha to 255: 200·128/255 =
    // 100.4 becomes 100. Alpha 0 gives black, whatever colour the pixel still carried.
    const std::vector<Case> cases = {
        {{200, 100, 50, 128}, {100, 50, 25, 255}},
        {{200, 100, 50, 255}, {200, 100, 50, 255}},
        {{200, 100, 50, 0}, {0, 0, 0, 255}},
        {{255, 255, 255, 1}, {1, 1, 1, 255}},
    };
    for (const Case& c : cases) {
        auto buffer = Bitmap::allocate(1, 1);
        ASSERT_TRUE(buffer);
        for (int i = 0; i < 4; ++i) buffer->mutableBits()[i] = std::uint8_t(c.straight[std::size_t(i)]);
        // A second handle on the same pixels, made before flattening, to show that the write does
        // not reach it.
        const Bitmap shared = *buffer;
        ASSERT_TRUE(MultipleExposureRenderer::flattenAlpha(*buffer));
        const std::uint8_t* p = buffer->bits();
        EXPECT_EQ((RGBA{p[0], p[1], p[2], p[3]}), c.flattened);
        EXPECT_EQ(shared.bits()[3], c.straight[3]) << "a shared buffer is copied before it is written";

        const auto converted = MultipleExposureRenderer::convertTransparentLayerImage(solidImage(1, 1, c.straight));
        ASSERT_TRUE(converted);
        EXPECT_EQ(converted->format(), QImage::Format_RGBA8888_Premultiplied);
        // Only alpha is compared here; the converted colour is checked for one value below.
        EXPECT_EQ(pixelAt(*converted, 0, 0)[3], 255);
    }
    // Straight → premultiplied → straight → over black: (0, 0, 255, 128) stores 128 blue.
    const auto converted = MultipleExposureRenderer::convertTransparentLayerImage(solidImage(1, 1, {0, 0, 255, 128}));
    ASSERT_TRUE(converted);
    EXPECT_EQ(pixelAt(*converted, 0, 0), (RGBA{0, 0, 128, 255}));
    // A null image yields no result instead of an empty picture.
    EXPECT_FALSE(MultipleExposureRenderer::convertTransparentLayerImage(QImage()));
}

TEST(MultipleExposureRenderer, ImagesAreDrawnPremultipliedInSRGB) {
    const QImage plain = solidImage(3, 2, {200, 100, 50, 128});
    const auto drawn = MultipleExposureRenderer::drawPremultipliedRGBA8(plain);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(drawn->size(), plain.size());
    // The last pixel of the last row, so a mistake in the row length would show.
    EXPECT_EQ(pixelAt(*drawn, 2, 1), (RGBA{100, 50, 25, 128}));

    QImage wide = solidImage(1, 1, {40, 160, 90, 255});
    // Only labels the pixel; its bytes stay 40, 160, 90 until something converts them.
    wide.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    const auto converted = MultipleExposureRenderer::drawPremultipliedRGBA8(wide);
    ASSERT_TRUE(converted);
    const QImage expected = wide.convertedToColorSpace(QColorSpace::SRgb);
    const std::uint8_t* e = expected.convertToFormat(QImage::Format_RGBA8888).constBits();
    EXPECT_EQ(pixelAt(*converted, 0, 0), (RGBA{e[0], e[1], e[2], 255}));
    // Without this the test could not tell a real conversion from one that left the bytes alone on
    // both sides.
    EXPECT_NE(pixelAt(*converted, 0, 0), (RGBA{40, 160, 90, 255})) << "Adobe RGB green is more saturated than sRGB's";

    EXPECT_FALSE(MultipleExposureRenderer::drawPremultipliedRGBA8(QImage()));
}

TEST(MultipleExposureRenderer, InputsTakeThePreviewCopyWhenAskedAndKeepTheirOrder) {
    const QImage full = solidImage(4, 4, {255, 0, 0, 255});
    const QImage preview = solidImage(2, 2, {255, 0, 0, 255});
    // Each layer is recognised by its opacity, which is also written into its offset, so a
    // mixed-up order or a swapped field shows in the checks below.
    const auto make = [&](bool withFull, bool withPreview, bool transparent, double opacity) {
        MultipleExposureLayer layer;
        layer.pixelSize = {4, 4};
        layer.cgImage = withFull ? full : QImage();
        layer.previewCGImage = withPreview ? preview : QImage();
        layer.hasTransparency = transparent;
        layer.opacity = opacity;
        layer.offset = {opacity, 2};
        layer.scale = 1.5;
        return layer;
    };
    const std::vector<MultipleExposureLayer> layers = {make(true, true, false, 0.1), make(true, false, true, 0.2),
                                                       make(false, true, false, 0.3), make(false, false, false, 0.4)};
    struct Case {
        bool preview;
        std::vector<double> opacities;
        std::vector<int> widths;
    };
    // With previews asked for, 0.1 uses its 2-pixel copy, 0.2 falls back to the full image, 0.3
    // has only a preview, and 0.4 has no image and is dropped. Without them 0.3 is dropped too: a
    // preview never stands in for a full image.
    for (const Case& c : std::vector<Case>{{true, {0.1, 0.2, 0.3}, {2, 4, 2}}, {false, {0.1, 0.2}, {4, 4}}}) {
        const auto inputs = MultipleExposureRenderer::renderInputsForLayers(layers, c.preview);
        std::vector<double> opacities;
        std::vector<int> widths;
        for (const Input& input : inputs) {
            opacities.push_back(input.opacity);
            widths.push_back(input.cgImage.width());
            // The logical size stays that of the full layer even when the 2 × 2 preview is used,
            // so the preview is stretched over the same rectangle.
            EXPECT_EQ(input.logicalSize, (Size{4, 4}));
            EXPECT_EQ(input.scale, 1.5);
            EXPECT_EQ(input.offset, (Point{input.opacity, 2}));
        }
        EXPECT_EQ(opacities, c.opacities);
        EXPECT_EQ(widths, c.widths);
        EXPECT_TRUE(inputs[1].hasTransparency);
    }
    // The lists' own order and the list's flag, whatever the layer says.
    const auto inputs =
        MultipleExposureRenderer::renderInputsOpaqueThenTransparent({layers[1], layers[0]}, {layers[2]}, true);
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0].opacity, 0.2);
    // This layer is marked transparent itself, but it came in the opaque list, and the list
    // decides.
    EXPECT_FALSE(inputs[0].hasTransparency);
    EXPECT_EQ(inputs[1].opacity, 0.1);
    EXPECT_EQ(inputs[2].opacity, 0.3);
    EXPECT_TRUE(inputs[2].hasTransparency);
}

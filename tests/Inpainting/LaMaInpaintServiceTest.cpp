/*
 * Runs the inpainting service on small test models and checks the resulting pixels against the
 * source. Noise images and drawn masks go in, and the returned image is rendered back to bytes,
 * where each pixel is either the model's fill colour, unchanged or blended. There are two ways in:
 * install followed by inpaint goes through the shared resolver, while resolverFor with runPasses
 * uses a resolver built by the test. The second way lets a test supply the predictor, and so watch
 * the model's inputs or cancel in the middle of a run.
 */
#include "Inpainting/LaMaInpaintService.h"

#include "LaMaTestModels.h"

#include <QFile>

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

using namespace quill;
using LaMaInpaintService::FailureStage;

namespace {

class LaMaInpaintServiceTest : public test::LaMaResources {
protected:
    // The same seed gives the same pixels on every run, so results can be compared byte for byte.
    static Bitmap noise(int w, int h, unsigned seed = 3) {
        Bitmap b = *Bitmap::allocate(w, h);
        std::mt19937 rng(seed);
        std::uint8_t* p = b.mutableBits();
        // Greenish noise: never close to the fill colour (229, 25, 51).
        for (std::int64_t i = 0; i < b.byteCount(); i += 4) {
            // The first channel stays at or below 99, which is 130 short of the fill's 229, so
            // source pixels cannot pass isFill and filled ones cannot pass for source.
            p[i] = std::uint8_t(rng() % 100);
            p[i + 1] = std::uint8_t(100 + rng() % 150);
            p[i + 2] = std::uint8_t(rng() % 100);
            p[i + 3] = 255;
        }
        return b;
    }
    // A mask of width × height with filled rectangles (x, top, w, h; rows from the top).
    struct MaskBytes {
        int width, height;
        std::vector<std::uint8_t> bytes;
        MaskBytes(int w, int h) : width(w), height(h), bytes(std::size_t(w) * h, 0) {}
        // Returns itself so that strokes can be chained. Nothing is clipped: the rectangle must
        // lie inside the mask, or the writes land in the next row or past the end.
        MaskBytes& fill(int x, int top, int w, int h) {
            for (int y = top; y < top + h; ++y)
                for (int c = x; c < x + w; ++c) bytes[std::size_t(y) * width + c] = 255;
            return *this;
        }
        Image image() const { return Image::fromMaskBytes(bytes.data(), width, height); }
        // Uses the same cut-off as the region planner, where a value of 8 is still empty and 9
        // counts as masked.
        bool at(int x, int y) const { return bytes[std::size_t(y) * width + x] > 8; }
    };
    static Bitmap render(const Image& image) {
        auto b = RenderContext().renderBitmap(image, image.extent());
        // Records the failure without ending the test, so the caller goes on with an empty bitmap.
        EXPECT_TRUE(b);
        return b ? *b : Bitmap();
    }
    // Allows 2 steps per colour channel for rounding on the way through the model's floats, but
    // alpha must be fully opaque.
    static bool isFill(const std::uint8_t* p) {
        return std::abs(p[0] - 229) <= 2 && std::abs(p[1] - 25) <= 2 && std::abs(p[2] - 51) <= 2 && p[3] == 255;
    }
    static bool samePixel(const Bitmap& a, const Bitmap& b, int x, int y) {
        return std::equal(a.row(y) + 4 * x, a.row(y) + 4 * x + 4, b.row(y) + 4 * x);
    }
    // With no predictor the loaded model does the work itself. A test that passes one takes over
    // each prediction and normally forwards it to a model of its own.
    static CoreMLLaMaResolver::Pointer resolverFor(const char* variant, CoreMLLaMaResolver::Predictor predictor = {}) {
        auto r = CoreMLLaMaResolver::make(load(variant), std::move(predictor));
        EXPECT_TRUE(r);
        return r ? *r : nullptr;
    }
};

}  // namespace

TEST_F(LaMaInpaintServiceTest, FillsMaskedPixelsAndLeavesTheRestBitExactAtFeatherZero) {
    install("Fill64");
    const Bitmap source = noise(200, 150);
    MaskBytes mask(200, 150);
    // The second stroke covers rows 140 to 149 from column 0, so it touches the last row and the
    // first column, where a blur or a resize could let transparency in.
    mask.fill(60, 50, 30, 20).fill(0, 140, 40, 10);  // one stroke inside, one on the bottom-left border
    const auto result = LaMaInpaintService::inpaint(Image::fromBitmap(source), mask.image(), 0);
    ASSERT_TRUE(result) << result.error().reason.toStdString();
    EXPECT_EQ(result->extent(), (Rect{0, 0, 200, 150}));
    const Bitmap out = render(*result);
    int filled = 0, kept = 0;
    for (int y = 0; y < 150; ++y) {
        for (int x = 0; x < 200; ++x) {
            if (mask.at(x, y)) {
                filled += isFill(out.row(y) + 4 * x);
            } else {
                // Exact equality, unlike the tolerance in isFill: unmasked pixels must come back
                // bit for bit.
                kept += samePixel(out, source, x, y);
            }
        }
    }
    // 600 + 400 = 1000 pixels must be filled, which leaves 29,000 that must match the source.
    EXPECT_EQ(filled, 30 * 20 + 40 * 10);  // border pixels included: opaque and filled
    EXPECT_EQ(kept, 200 * 150 - filled);
}

TEST_F(LaMaInpaintServiceTest, FeatherSoftensByEightTimesItsValueClampedToOne) {
    install("Fill64");
    const Image source = Image::fromBitmap(noise(160, 120));
    MaskBytes mask(160, 120);
    mask.fill(70, 50, 20, 20);
    const auto run = [&](double feather) {
        auto r = LaMaInpaintService::inpaint(source, mask.image(), feather);
        EXPECT_TRUE(r);
        return render(r ? *r : Image());
    };
    const Bitmap hard = run(0), tiny = run(0.006), soft = run(0.5), full = run(1), over = run(1.5);
    const Bitmap plain = render(source);
    // 0.006 gives a radius of 0.048 pixels, too small to count, so the result must equal the one
    // without feather.
    EXPECT_EQ(std::memcmp(hard.bits(), tiny.bits(), std::size_t(hard.byteCount())), 0);
    // 1.5 is clamped to 1, so both runs use radius 8.
    EXPECT_EQ(std::memcmp(full.bits(), over.bits(), std::size_t(full.byteCount())), 0);
    // Two pixels outside the stroke: untouched without feather, partly blended with it.
    const int x = 67, y = 60;
    EXPECT_TRUE(samePixel(hard, plain, x, y));
    EXPECT_FALSE(samePixel(soft, plain, x, y));
    // Radius 4 (feather 0.5) reaches less far than radius 8.
    EXPECT_TRUE(samePixel(soft, plain, 70 - 14, y));
    // Column 56 lies 14 pixels left of the stroke: beyond the reach of radius 4, within that of
    // radius 8.
    EXPECT_FALSE(samePixel(full, plain, 70 - 14, y));
}

TEST_F(LaMaInpaintServiceTest, MasksAreFittedToTheImage) {
    install("Fill64");
    const Bitmap sourcePixels = noise(200, 150);
    const Image source = Image::fromBitmap(sourcePixels);
    // Half size: scaled up; the stroke covers (80...119, 60...89) of the image.
    MaskBytes half(100, 75);
    half.fill(40, 30, 20, 15);
    const auto scaled = LaMaInpaintService::inpaint(source, half.image(), 0);
    ASSERT_TRUE(scaled);
    const Bitmap s = render(*scaled);
    // Both samples lie 2 pixels inside opposite corners of the scaled stroke, clear of any
    // softening that scaling brings to its edge.
    EXPECT_TRUE(isFill(s.row(62) + 4 * 82));
    EXPECT_TRUE(isFill(s.row(87) + 4 * 117));
    EXPECT_TRUE(samePixel(s, sourcePixels, 70, 62));

    // One pixel narrower: only cropped, so the stroke stays where it is.
    MaskBytes narrow(199, 150), exact(200, 150);
    narrow.fill(50, 40, 20, 20);
    exact.fill(50, 40, 20, 20);
    const auto a = LaMaInpaintService::inpaint(source, narrow.image(), 0);
    const auto b = LaMaInpaintService::inpaint(source, exact.image(), 0);
    ASSERT_TRUE(a && b);
    const Bitmap ra = render(*a), rb = render(*b);
    // Stretching 199 columns to 200 would move the stroke's right edge from 70 to about 70.35 and
    // change the pixels there.
    EXPECT_EQ(std::memcmp(ra.bits(), rb.bits(), std::size_t(ra.byteCount())), 0);
}

TEST_F(LaMaInpaintServiceTest, FailuresComeInTheirOrder) {
    const Image source = Image::fromBitmap(noise(64, 48));
    const Image black = MaskBytes(64, 48).image();
    // No model: reported before anything about the mask.
    auto r = LaMaInpaintService::inpaint(source, black, 0);
    ASSERT_FALSE(r);
    // The mask is black and would fail as well, so this reason shows that the model is looked up
    // first. It needs a start with no model installed.
    EXPECT_EQ(r.error().reason, "modelMissing");

    install("Fill64");
    r = LaMaInpaintService::inpaint(source, black, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().stage, FailureStage::inputPreparation);
    EXPECT_EQ(r.error().reason, "maskHasNoUsablePixels");
    // The compute units are already known at this point, although the failure is about the mask,
    // because the model has been resolved.
    EXPECT_EQ(r.error().computeUnits, "cpuAndGPU");

    const Image thin = Image::fromBitmap(noise(1, 48));
    // The mask is white throughout, so it has usable pixels. What fails is its width of one pixel.
    r = LaMaInpaintService::inpaint(thin, MaskBytes(1, 48).fill(0, 0, 1, 48).image(), 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().reason, "invalidMaskExtent");
}

TEST_F(LaMaInpaintServiceTest, LaterWindowsSeeEarlierFillsAndLargeStrokesUseOneWindow) {
    // Tile 64: every stroke gets a window of its own. The strokes are 46 pixels
    // apart, so the second window (the stroke plus 64 on each side) holds the first.
    std::vector<MLTensor> imagesSeen;
    std::mutex mutex;
    // A separate copy of the model makes the real predictions, so the wrapper below can record
    // each input and still return a true fill.
    auto fill = load("Fill64");
    const auto resolver = resolverFor("Fill64", [&](const MLFeatures& in, const std::vector<std::string>& names) {
        // Held through the prediction too, so calls run one after another and the order of the
        // recorded inputs is the order of the windows.
        std::lock_guard lock(mutex);
        imagesSeen.push_back(in.at("image"));
        return fill->predict(in, names);
    });
    const Image source = Image::fromBitmap(noise(300, 150));
    MaskBytes mask(300, 150);
    // The strokes cover columns 100 to 113 and 160 to 167. The second window starts at column 160
    // - 64 = 96 and so takes in all of the first stroke.
    mask.fill(100, 70, 14, 14).fill(160, 70, 8, 8);
    const auto r = LaMaInpaintService::runPasses(source, mask.image(), 0, *resolver);
    ASSERT_TRUE(r);
    ASSERT_EQ(imagesSeen.size(), 2u);
    const auto redPixels = [](const MLTensor& t) {
        const float* p = t.floats();
        // The tensor stores whole colour planes one after another, so the second channel of pixel
        // i is at plane + i.
        const std::int64_t plane = t.shape()[2] * t.shape()[3];
        int n = 0;
        // The fill's first two channels are about 0.90 and 0.10. The noise stays below 0.4 in the
        // first, so it is not counted.
        for (std::int64_t i = 0; i < plane; ++i) n += p[i] > 0.85f && p[plane + i] < 0.15f;
        return n;
    };
    // The first window still shows the plain source. Red in the second can only come from the
    // first fill, which means the passes build on each other.
    EXPECT_EQ(redPixels(imagesSeen[0]), 0);
    EXPECT_GT(redPixels(imagesSeen[1]), 0);

    // A stroke larger than the tile: one window, scaled down and back.
    imagesSeen.clear();
    MaskBytes large(300, 150);
    large.fill(20, 10, 260, 130);
    const auto big = LaMaInpaintService::runPasses(source, large.image(), 0, *resolver);
    ASSERT_TRUE(big);
    EXPECT_EQ(imagesSeen.size(), 1u);
    const Bitmap out = render(*big);
    EXPECT_TRUE(isFill(out.row(75) + 4 * 150));
    // Two pixels inside the stroke's corner at (20, 10): scaling the tile back up must still fill
    // right up to the edge.
    EXPECT_TRUE(isFill(out.row(12) + 4 * 22));
}

TEST_F(LaMaInpaintServiceTest, OutputsAreReadAsArraysOrImagesAndBadOnesAreReported) {
    const Image source = Image::fromBitmap(noise(120, 90));
    MaskBytes mask(120, 90);
    mask.fill(50, 40, 10, 10);

    // The same fill through the multi-array path and, with a manifest, the image path.
    const auto asArray = LaMaInpaintService::runPasses(source, mask.image(), 0, *resolverFor("Fill64"));
    install("Fill64");
    QFile manifest(resources_.file(QStringLiteral("LaMa.json")));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"outputs": {"output": {"kind": "image"}}})");
    // Closing writes the buffered text to disk, which has to happen before shared() below loads
    // the model and reads the manifest.
    manifest.close();
    const auto shared = CoreMLLaMaResolver::shared();
    ASSERT_TRUE(shared);
    // Guards the comparison below: if the manifest had no effect, both runs would read an array
    // and their equality would prove nothing.
    ASSERT_EQ((*shared)->model().description().output("output")->kind, MLFeatureKind::image);
    const auto asImage = LaMaInpaintService::runPasses(source, mask.image(), 0, **shared);
    ASSERT_TRUE(asArray && asImage);
    const Bitmap a = render(*asArray), b = render(*asImage);
    EXPECT_EQ(std::memcmp(a.bits(), b.bits(), std::size_t(a.byteCount())), 0);
    EXPECT_TRUE(isFill(a.row(45) + 4 * 55));

    auto fields = resolverFor("Fill64")->fields();
    // Names an output the model does not have. The prediction runs, and the failure belongs to the
    // output stage.
    fields.outputName = "filled";
    const auto missing = LaMaInpaintService::runPasses(source, mask.image(), 0, CoreMLLaMaResolver(fields));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().stage, FailureStage::output);
    EXPECT_EQ(missing.error().reason, "outputMissing");

    const auto unreadable = LaMaInpaintService::runPasses(source, mask.image(), 0, *resolverFor("OneChannelOutput"));
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().reason, "outputUnreadable");

    const auto wrongSize = LaMaInpaintService::runPasses(source, mask.image(), 0, *resolverFor("Tile32"));
    ASSERT_FALSE(wrongSize);
    EXPECT_EQ(wrongSize.error().stage, FailureStage::prediction);
    EXPECT_EQ(wrongSize.error().reason, "predictionFailed");
    // This failure comes from the prediction call itself, so it carries the domain of the
    // underlying error, which reporting uses in its fingerprint.
    EXPECT_EQ(wrongSize.error().errorDomain, "quill.ML");
}

TEST_F(LaMaInpaintServiceTest, CancellingDuringAPredictionEndsCancelled) {
    CancellationToken token;
    auto fill = load("Fill64");
    std::atomic<int> calls{0};
    const auto resolver = resolverFor("Fill64", [&](const MLFeatures& in, const std::vector<std::string>& names) {
        ++calls;
        // The prediction below still succeeds, so runPasses has to notice the token itself instead
        // of getting an error from the model.
        token.cancel();  // the user cancels while the model runs
        return fill->predict(in, names);
    });
    const Bitmap pixels = noise(300, 150);
    MaskBytes mask(300, 150);
    // The strokes are too far apart to share a window, so an uncancelled run would call the
    // predictor twice.
    mask.fill(20, 20, 10, 10).fill(250, 110, 10, 10);
    const auto result = LaMaInpaintService::runPasses(Image::fromBitmap(pixels), mask.image(), 0, *resolver, token);
    ASSERT_FALSE(result);
    // Cancelling arrives as an error with its own test, not as an image that is only partly
    // filled.
    EXPECT_TRUE(LaMaInpaintService::isCancelled(result.error()));
    EXPECT_EQ(calls, 1);  // the second window never runs
}

TEST_F(LaMaInpaintServiceTest, ConcurrentCallsShareTheModelAndBothSucceed) {
    install("Fill64");
    const Bitmap first = noise(160, 120, 1), second = noise(160, 120, 2);
    MaskBytes a(160, 120), b(160, 120);
    a.fill(30, 30, 20, 20);
    b.fill(100, 60, 15, 25);
    // Computed one at a time, before the threads start, as the reference. Seeds and masks differ,
    // so results mixed up between the calls would show.
    const auto expected = [&](const Bitmap& s, const MaskBytes& m) {
        return render(*LaMaInpaintService::inpaint(Image::fromBitmap(s), m.image(), 0.3));
    };
    const Bitmap wantA = expected(first, a), wantB = expected(second, b);
    for (int round = 0; round < 3; ++round) {
        // Dropping the cached model makes both threads ask for it while it is not loaded.
        // Otherwise later rounds would just find it ready.
        CoreMLLaMaResolver::releaseCachedModel();
        Bitmap gotA, gotB;
        std::thread ta([&] { gotA = render(*LaMaInpaintService::inpaint(Image::fromBitmap(first), a.image(), 0.3)); });
        std::thread tb([&] { gotB = render(*LaMaInpaintService::inpaint(Image::fromBitmap(second), b.image(), 0.3)); });
        // Both threads must be done before their bitmaps are read below.
        ta.join();
        tb.join();
        EXPECT_EQ(std::memcmp(gotA.bits(), wantA.bits(), std::size_t(wantA.byteCount())), 0);
        EXPECT_EQ(std::memcmp(gotB.bits(), wantB.bits(), std::size_t(wantB.byteCount())), 0);
    }
}

TEST(LaMaInpaintServiceImaging, LetterboxRoundTripAndMaskBytes) {
    // The scale is the smaller of 64 / 200 and 64 / 100, so 0.32. The content becomes 64 × 32, and
    // half of the 32 spare rows puts it at y = 16.
    EXPECT_EQ(LaMaInpaintService::letterboxContentRect(200, 100, 64, 64), (Rect{0, 16, 64, 32}));
    // A fifth of the tile, rounded down: 512 / 5 = 102.
    EXPECT_EQ(LaMaInpaintService::margin(512), 102);
    std::vector<std::uint8_t> bytes(40 * 30);
    // The values wrap at 256, so row 1 starts at 280 - 256 = 24 while row 0 starts at 0. Rows that
    // were flipped or shifted would not compare equal.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7);
    const Image mask = Image::fromMaskBytes(bytes.data(), 40, 30);
    RenderContext context;
    EXPECT_EQ(LaMaInpaintService::renderMaskBytes(mask, mask.extent(), context), bytes);
    // Scaled by 1.6, the 40 × 30 mask becomes 64 × 48, which leaves bars of 8 rows above and
    // below. Byte 0 checked below lies in one of them.
    const Image boxed = LaMaInpaintService::letterbox(mask, 64, 64, 0);
    EXPECT_EQ(boxed.extent(), (Rect{0, 0, 64, 64}));
    const auto padded = LaMaInpaintService::maskPixelBuffer(boxed, 64, 64, context);
    ASSERT_TRUE(padded);
    EXPECT_EQ((*padded)[0], 0);  // the bars are black: never to be filled
    // The model's mask grows a block by about the radius, and keeps strokes too thin
    // for the blur to carry (a 1-pixel line and a dot would otherwise vanish).
    std::vector<std::uint8_t> shapes(60 * 40, 0);
    for (int y = 12; y < 28; ++y)
        for (int x = 4; x < 20; ++x) shapes[std::size_t(y) * 60 + x] = 255;   // 16 × 16 block
    for (int y = 5; y < 35; ++y) shapes[std::size_t(y) * 60 + 40] = 255;     // 1-pixel line
    shapes[20 * 60 + 52] = 255;                                               // dot
    const auto grown = LaMaInpaintService::renderMaskBytes(
        LaMaInpaintService::dilatedMask(Image::fromMaskBytes(shapes.data(), 60, 40), 4), {0, 0, 60, 40}, context);
    ASSERT_TRUE(grown);
    // Converted to int so that a failed check prints a number instead of a character.
    const auto at = [&](int x, int y) { return int((*grown)[std::size_t(y) * 60 + x]); };
    EXPECT_EQ(at(12, 20), 255);
    EXPECT_GT(at(21, 20), 128);  // 2 pixels beyond the block's edge
    // Column 30 is 11 past the block's last column and 10 before the line, so growth by a radius
    // of 4 must not reach it from either side.
    EXPECT_EQ(at(30, 20), 0);
    EXPECT_EQ(at(40, 20), 255);
    EXPECT_EQ(at(52, 20), 255);
}

TEST_F(LaMaInpaintServiceTest, ASmallStrokesWindowIsTheStrokePlusTheMarginOnEachSide) {
    // Tile 64, margin 64: an 8-pixel stroke at columns 150...157 gets the window
    // 86...221. A red mark 60 pixels to its left is inside it, a blue mark 75 pixels
    // to its right is not.
    std::vector<MLTensor> seen;
    auto fill = load("Fill64");
    const auto resolver = resolverFor("Fill64", [&](const MLFeatures& in, const std::vector<std::string>& names) {
        seen.push_back(in.at("image"));
        return fill->predict(in, names);
    });
    Bitmap pixels = *Bitmap::allocate(400, 200);
    for (int y = 0; y < 200; ++y) {
        std::uint8_t* row = pixels.mutableRow(y);
        for (int x = 0; x < 400; ++x) {
            const bool red = x >= 88 && x < 94 && y >= 97 && y < 103;
            const bool blue = x >= 232 && x < 238 && y >= 97 && y < 103;
            // Everything but the two marks is mid-grey, which passes neither the red nor the blue
            // test below.
            const std::uint8_t v[4] = {std::uint8_t(red ? 255 : blue ? 0 : 128), std::uint8_t(red || blue ? 0 : 128),
                                       std::uint8_t(blue ? 255 : red ? 0 : 128), 255};
            std::copy(v, v + 4, row + 4 * x);
        }
    }
    MaskBytes mask(400, 200);
    mask.fill(150, 96, 8, 8);
    ASSERT_TRUE(LaMaInpaintService::runPasses(Image::fromBitmap(pixels), mask.image(), 0, *resolver));
    ASSERT_EQ(seen.size(), 1u);
    const float* p = seen[0].floats();
    // One colour plane of the 64 × 64 tile. The three planes follow each other, so blue starts at
    // 2 * plane.
    const std::int64_t plane = 64 * 64;
    int red = 0, blue = 0;
    for (std::int64_t i = 0; i < plane; ++i) {
        red += p[i] > 0.8f && p[plane + i] < 0.2f && p[2 * plane + i] < 0.2f;
        blue += p[2 * plane + i] > 0.8f && p[i] < 0.2f && p[plane + i] < 0.2f;
    }
    // The window of 136 columns shrinks to 64, which leaves about 3 pixels of each 6-pixel mark.
    // The exact number depends on the resampling, so it is enough that some are found.
    EXPECT_GT(red, 0);
    // The blue mark starts at column 232, 11 past the window's last column, so a margin that is
    // clearly too wide would bring it in.
    EXPECT_EQ(blue, 0);
}

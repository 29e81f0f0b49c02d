// The colour steps baked into a lattice against the same steps run one by one: on
// a card of saturated colours and smooth gradients and on real photographs, over a
// table of edits; pixels outside the lattice take the exact path, and marked cells
// are refined on first use.
#include "RenderTestSupport.h"

#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/ImageHelpers.h"
#include "Platform/Imaging/RenderContext.h"
#include "Platform/Imaging/SRGBCurve.h"
#include "Render/ColorChainCube.h"
#include "Render/ImagePipeline.h"
#include "Render/LUTCubeCache.h"
#include "Render/PhotoFilters.h"

#include <QUuid>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <set>
#include <limits>
#include <string>
#include <thread>

using namespace quill;
using namespace quill::test;

namespace {

// Hue across at full saturation, brightness from full at the top to black in the
// middle; in the lower half the same hues fading to grey towards the bottom. Every step between neighbours is at most a few 8-bit levels.
Rgba8 cardPixel(int x, int y, int w, int h) {
    const double hue = 6.0 * x / w;  // 0…6
    auto channel = [&](double offset) {
        const double d = std::fmod(hue + offset, 6.0);
        return std::clamp(std::abs(d - 3) - 1, 0.0, 1.0);  // the hexcone
    };
    const double rgb[3] = {channel(0), channel(4), channel(2)};
    const int half = h / 2;
    Rgba8 out{0, 0, 0, 255};
    for (int k = 0; k < 3; ++k) {
        double v;
        if (y < half) {  // upper half: brightness from 1 at the top to 0 at full saturation
            v = rgb[k] * (half - 1 - y) / double(half - 1);
        } else {  // lower half: towards grey at the bottom
            const double s = double(h - 1 - y) / (h - 1 - half);
            v = 0.6 * (s * rgb[k] + (1 - s) * 0.5) + 0.2;
        }
        out[std::size_t(k)] = std::uint8_t(std::lround(255 * std::clamp(v, 0.0, 1.0)));
    }
    return out;
}

Image saturatedGradientCard(int w = 120, int h = 80) {
    return Image::fromBitmap(makeBitmap(w, h, [=](int x, int y) { return cardPixel(x, y, w, h); }));
}

// OpenCV's sample photographs (Debian's opencv-doc), reduced; absent ones are left out.
std::vector<std::pair<std::string, Image>> photographs() {
    std::vector<std::pair<std::string, Image>> out;
    for (const char* name : {"fruits.jpg", "baboon.jpg"})
        if (auto photo = samplePhotograph(name)) out.emplace_back(name, downscaled(*photo, 96));
    return out;
}

const QUuid& lutID() {
    static const QUuid id = QUuid::createUuid();
    return id;
}

// A film-like grade on 17 points: a lifted, warm red and cool shadows.
PreparedLUT filmCube() {
    const std::int64_t n = 17;
    auto entries = std::make_shared<std::vector<float>>();
    for (std::int64_t b = 0; b < n; ++b)
        for (std::int64_t g = 0; g < n; ++g)
            for (std::int64_t r = 0; r < n; ++r) {
                const float x = float(r) / (n - 1), y = float(g) / (n - 1), z = float(b) / (n - 1);
                entries->insert(entries->end(), {std::pow(x, 0.85f), 0.03f + 0.95f * y, 0.08f + 0.85f * z, 1.f});
            }
    return PreparedLUT{n, std::move(entries)};
}

struct Edit {
    const char* name;
    EditAdjustments adjustments;
};

std::vector<Edit> edits() {
    std::vector<Edit> out;
    EditAdjustments a;
    a.exposure = 0.35;
    a.contrast = 0.12;
    a.highlights = -0.35;
    a.saturation = 0.2;
    a.colorMixer.orange = {0.1, -0.2, 0.15};
    a.colorMixer.blue = {-0.1, 0.3, -0.1};
    a.lutID = lutID();
    a.look = PhotoLook::sepia;
    a.lookIntensity = 0.5;
    out.push_back({"typical", a});

    EditAdjustments b;
    b.highlights = 0.6;
    b.blacks = -0.4;
    b.whites = 0.3;
    b.gamma = 0.3;
    b.warmth = 0.4;
    b.tint = -0.3;
    b.vibrance = 0.5;
    b.colorMixer.green = {0.3, 0.5, -0.2};
    b.colorMixer.red = {-0.2, -0.4, 0.3};
    out.push_back({"tones and mixer", b});

    EditAdjustments c;
    c.saturation = 1;
    c.vibrance = 1;
    for (ColorMixerBand* band : {&c.colorMixer.red, &c.colorMixer.yellow, &c.colorMixer.aqua, &c.colorMixer.magenta})
        *band = {0.5, 1, -0.5};
    for (ColorMixerBand* band : {&c.colorMixer.orange, &c.colorMixer.green, &c.colorMixer.blue, &c.colorMixer.violet})
        *band = {-0.5, -1, 0.5};
    c.look = PhotoLook::gold;
    out.push_back({"every band at its limit, gold", c});

    EditAdjustments d;
    d.saturation = -1;
    d.blacks = 0.5;
    d.whites = -0.5;
    d.look = PhotoLook::mono;
    d.lookIntensity = 0.7;
    out.push_back({"grey, faded, mono", d});

    EditAdjustments e;  // pushed beyond white: much of the photo takes the exact path
    e.exposure = 1.5;
    e.shadows = 0.5;
    e.colorMixer.yellow = {0.2, 0.4, 0.2};
    e.look = PhotoLook::dokument;
    e.lookIntensity = 0.6;
    out.push_back({"beyond white, dokument", e});

    EditAdjustments f;
    f.warmth = -1;
    f.tint = 1;
    f.gamma = -0.6;
    f.lutID = lutID();
    f.look = PhotoLook::selenium;
    f.lookIntensity = 0.3;
    out.push_back({"cold, LUT, selenium", f});
    return out;
}

class ColorChainCubeTest : public ::testing::Test {
protected:
    void SetUp() override { luts.registerLUT(lutID(), QStringLiteral("film.cube"), filmCube()); }

    // The steps as the lattice gives them: an image this small has them baked the
    // second time their settings are seen.
    Image baked(const Image& image, const EditAdjustments& a) const {
        (void)pipeline.applyToneThroughLook(image, a, 1600);
        return pipeline.applyToneThroughLook(image, a, 1600);
    }

    Image stageByStage(const Image& image, const EditAdjustments& a) const {
        Image out = ImagePipeline::applyTone(image, a);
        out = ImagePipeline::applyColor(out, a);
        out = pipeline.applyLUT(out, a);
        return pipeline.applyLook(out, a, 1600);
    }

    // The largest difference of any channel in 8-bit output, and how many pixels differ.
    static std::pair<int, int> difference(const Image& x, const Image& y) {
        const Rect r = x.extent().integral();
        EXPECT_EQ(r, y.extent().integral());
        auto a = RenderContext().renderBitmap(x, r), b = RenderContext().renderBitmap(y, r);
        EXPECT_TRUE(a && b);
        if (!a || !b) return {256, 0};
        int largest = 0, differing = 0;
        for (int row = 0; row < a->height(); ++row) {
            const std::uint8_t* p = a->row(row);
            const std::uint8_t* q = b->row(row);
            for (int i = 0; i < a->width(); ++i) {
                int d = 0;
                for (int k = 0; k < 4; ++k) d = std::max(d, std::abs(int(p[4 * i + k]) - int(q[4 * i + k])));
                largest = std::max(largest, d);
                differing += d > 0;
            }
        }
        return {largest, differing};
    }

    LUTCubeCache luts;
    ImagePipeline pipeline{luts};
};

// The filters recorded, less the crops to an unchanged extent that the stages add.
std::vector<std::string> namesWithoutCrops(const FilterTrace& trace) {
    std::vector<std::string> names = trace.names();
    std::erase(names, "crop");
    return names;
}

// A smooth chain with a kink at red 0.5, so that some cells are marked.
void kinkAtHalfRed(float* p, int n, std::int64_t, std::int64_t) {
    for (int i = 0; i < n; ++i, p += 4) {
        const float r = p[0], g = p[1], b = p[2];
        p[0] = 0.7f * r + 0.2f * std::abs(r - 0.5f) + 0.1f * g;
        p[1] = std::sqrt(g) * (0.8f + 0.2f * b);
        p[2] = 0.6f * b + 0.3f * r * g;
    }
}

// A chain whose green bends at 0.3 (so the lattice marks the cells along the
// bend for refinement), and pixels swept through those cells.
void applyKinkedChain(float* p, int n) {
    for (int i = 0; i < n; ++i, p += 4) {
        const float r = p[0], g = p[1], b = p[2];
        p[0] = 0.8f * r + 0.1f * b;
        p[1] = 0.5f * g + 0.6f * std::max(0.f, g - 0.3f);
        p[2] = 0.9f * b + 0.05f * r * g;
    }
}

std::vector<float> sweepAlongTheKink(int count, float blueStep) {
    std::vector<float> sweep;
    for (int i = 0; i < count; ++i)
        sweep.insert(sweep.end(), {0.1f + 0.002f * float(i % 50), 0.2f + 0.2f * float(i) / float(count),
                                   0.6f - blueStep * float(i), 1});
    return sweep;
}

}  // namespace

TEST_F(ColorChainCubeTest, BakedStepsMatchTheStagesWithinOneLevelOnCardAndPhotographs) {
    std::vector<std::pair<std::string, Image>> images = photographs();
    images.emplace_back("card", saturatedGradientCard());
    if (images.size() < 3) std::printf("opencv-doc's sample photographs are missing: card only\n");
    for (const Edit& edit : edits())  // one lattice per edit, kept for every image
        for (const auto& [imageName, image] : images) {
            (void)pipeline.applyToneThroughLook(image, edit.adjustments, 1600);  // seen once: baked next
            FilterTrace fusedTrace;
            const Image fused = pipeline.applyToneThroughLook(image, edit.adjustments, 1600);
            const std::vector<std::string> fusedNames = namesWithoutCrops(fusedTrace);
            // The lattice is in use: one colour operation on top of the tone steps.
            EXPECT_LE(pendingColorOperations(fused), 3) << edit.name;
            FilterTrace stagesTrace;
            const Image stages = stageByStage(image, edit.adjustments);
            // The same filters recorded, whether the lattice was baked or kept.
            EXPECT_EQ(fusedNames, namesWithoutCrops(stagesTrace)) << imageName << ", " << edit.name;
            const auto [largest, differing] = difference(fused, stages);
            EXPECT_LE(largest, 1) << imageName << ", " << edit.name;
            // Off by one level only where the exact value lies near a rounding edge.
            EXPECT_LT(differing, image.extent().width * image.extent().height / 10) << imageName << ", " << edit.name;
        }
}

TEST_F(ColorChainCubeTest, APortraitStaysWithinOneLevelWithEachMixerBandAtEitherLimit) {
    // The portrait at full size, its camera noise kept: the grey crowd and the skin
    // hold many near-grey colours, where the mixer's hue and chroma change fastest
    // and a band's lobe, its chroma gate and the HSL sectors crease the chain inside
    // lattice cells, on their faces as well as inside them.
    const std::optional<Image> portrait = samplePhotograph("messi5.jpg");
    if (!portrait) GTEST_SKIP() << "opencv-doc's sample photographs are not installed";
    for (const ColorMixerBandID band : allCases<ColorMixerBandID>())
        for (const double v : {-1.0, 1.0}) {
            EditAdjustments a;
            a.colorMixer.band(band) = {v, v, v};
            const auto [largest, differing] = difference(baked(*portrait, a), stageByStage(*portrait, a));
            EXPECT_LE(largest, 1) << rawValue(band).toStdString() << " " << v;
            (void)differing;
        }
}

TEST_F(ColorChainCubeTest, BakedStepsStayWithinOneLevelOverTheWholeColourCube) {
    // Every colour of a 40-step grid over 8-bit RGB, black, white and the pure colours
    // included: each lattice cell a pixel can fall in, not only those a photograph
    // reaches.
    constexpr int steps = 40;
    const Image cube = Image::fromBitmap(makeBitmap(steps * steps, steps, [](int x, int y) {
        auto level = [](int i) { return std::uint8_t(std::lround(255.0 * i / (steps - 1))); };
        return Rgba8{level(x % steps), level(x / steps), level(y), 255};
    }));
    for (const Edit& edit : edits()) {
        const auto [largest, differing] =
            difference(baked(cube, edit.adjustments), stageByStage(cube, edit.adjustments));
        EXPECT_LE(largest, 1) << edit.name;
        EXPECT_LT(differing, steps * steps * steps / 10) << edit.name;
    }
}

TEST_F(ColorChainCubeTest, APreviewBakesItsStepsTheSecondTimeItsSettingsAreSeenALargeImageAtOnce) {
    const Image card = saturatedGradientCard();
    const EditAdjustments a = edits().front().adjustments;
    // First sight on a small image: the steps themselves, fused, as the stages give them.
    const auto first = difference(pipeline.applyToneThroughLook(card, a, 1600), stageByStage(card, a));
    EXPECT_EQ(first.first, 0);
    // Second sight: the lattice (a few pixels a level off), and the same lattice after that.
    const Image second = pipeline.applyToneThroughLook(card, a, 1600);
    const auto fromLattice = difference(second, stageByStage(card, a));
    EXPECT_LE(fromLattice.first, 1);
    EXPECT_GT(fromLattice.second, 0);
    EXPECT_EQ(difference(pipeline.applyToneThroughLook(card, a, 1600), second).first, 0);
    // A change of exposure keeps the colour steps: still the lattice.
    EditAdjustments brighter = a;
    brighter.exposure += 0.2;
    EXPECT_GT(difference(pipeline.applyToneThroughLook(card, brighter, 1600), stageByStage(card, brighter)).second, 0);

    // An image of kColorChainBakeAtOnce pixels or more bakes new settings at once (its
    // corner rendered; the card repeated over it).
    const int side = int(std::ceil(std::sqrt(ImagePipeline::kColorChainBakeAtOnce)));
    const Image large =
        Image::fromBitmap(makeBitmap(side, side, [](int x, int y) { return cardPixel(x % 120, y % 80, 120, 80); }));
    EditAdjustments other = a;
    other.saturation = 0.5;
    const Rect corner{0, 0, 120, 80};
    auto cornerOf = [&](const Image& image) { return image.cropped(corner); };
    const auto atOnce = difference(cornerOf(pipeline.applyToneThroughLook(large, other, 1600)),
                                   cornerOf(stageByStage(large, other)));
    EXPECT_LE(atOnce.first, 1);
    EXPECT_GT(atOnce.second, 0);
}

TEST_F(ColorChainCubeTest, TheSameRenderOnSeveralThreadsGivesTheSameBytesEveryTime) {
    // A noisy photo large enough to be baked at once and split over every pixel
    // thread, with an edit whose steps mark many lattice cells: each marked cell is
    // reached by a few pixels, on whichever threads the strips land. Two fresh
    // pipelines and a second render on the first one (a preview drawn again) must give
    // the same bytes.
    const int side = int(std::ceil(std::sqrt(ImagePipeline::kColorChainBakeAtOnce)));
    const Image photo = Image::fromBitmap(makeBitmap(side, side, [side](int x, int y) {
        const std::uint32_t h = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u;
        auto channel = [&](int k, double base) {
            return std::uint8_t(std::clamp(base + double((h >> (8 * k)) & 7) - 4, 0.0, 255.0));
        };
        return Rgba8{channel(0, 30 + 200.0 * x / side), channel(1, 40 + 180.0 * y / side),
                     channel(2, 128 + 100 * std::sin(x * 0.013) * std::cos(y * 0.011)), 255};
    }));
    EditAdjustments a = edits().front().adjustments;  // and the neighbourhood steps a restored print carries
    a.clarity = 0.3, a.sharpen = 0.3, a.vignette = 0.4;
    a.filmGrain = FilmGrainPreset::medium, a.filmGrainStrength = 0.3;
    auto bytes = [&](const ImagePipeline& p) {
        auto rendered = p.render(photo, a, 4096);
        EXPECT_TRUE(rendered.has_value());
        if (!rendered) return std::vector<std::uint8_t>{};
        auto plane = RenderContext().renderPlane(*rendered, photo.extent());
        EXPECT_TRUE(plane.has_value());
        std::vector<std::uint8_t> out;
        for (int r = 0; plane && r < plane->height; ++r) {
            const auto* row = reinterpret_cast<const std::uint8_t*>(plane->rowFromTop(r));
            out.insert(out.end(), row, row + plane->floatsPerRow() * std::int64_t(sizeof(float)));
        }
        return out;
    };
    const std::vector<std::uint8_t> first = bytes(pipeline);
    ImagePipeline other{luts};
    EXPECT_TRUE(first == bytes(other));
    EXPECT_TRUE(first == bytes(pipeline));
}

TEST_F(ColorChainCubeTest, LooksThatReadPositionOrNeighboursRunStageByStage) {
    const Image card = saturatedGradientCard(40, 30);
    for (PhotoLook look : {PhotoLook::dramatic, PhotoLook::intense, PhotoLook::gentleClean, PhotoLook::dither}) {
        EditAdjustments a;
        a.colorMixer.red = {0.3, 0.3, 0.3};
        a.look = look;
        a.lookIntensity = 0.6;
        EXPECT_EQ(difference(pipeline.applyToneThroughLook(card, a, 1600), stageByStage(card, a)).first, 0)
            << int(look);
    }
}

TEST(ColorChainCube, LatticePointsAreExactAndPixelsOutsideItRunThroughTheChain) {
    // A chain with a kink inside each lattice cell, so interpolation shows.
    auto chain = [](float* p, int n, std::int64_t, std::int64_t) {
        for (int i = 0; i < n; ++i, p += 4) {
            const float r = p[0], g = p[1], b = p[2];
            p[0] = std::sin(3 * r) + 0.5f * g * b;
            p[1] = std::abs(g - 0.37f) + r * r;
            p[2] = b * b * b - 0.25f * r;
        }
    };
    const ColorChainCube cube(chain, 9);
    auto exact = [&](std::array<float, 4> px) {
        chain(px.data(), 1, 0, 0);
        return px;
    };
    // On the lattice (u = i / 8 in the square-root form): the chain's own values.
    for (int i : {0, 3, 8})
        for (int j : {0, 5, 8}) {
            const float u = float(i) / 8, v = float(j) / 8;
            std::array<float, 4> px{u * u, v * v, u * u, 1};
            const auto want = exact(px);
            cube.apply(px.data(), 1);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], want[k], 1e-6) << i << "," << j;
        }
    // Outside 0…1 or not a number: exactly the chain, whatever the neighbours are.
    std::vector<std::array<float, 4>> row = {
        {0.5f, 0.5f, 0.5f, 1}, {1.25f, 0.5f, 0.2f, 1}, {-0.1f, 0.4f, 0.9f, 0.5f}, {0.3f, 0.3f, 0.3f, 1},
        {NAN, 0.2f, 0.2f, 1},  {0.2f, 0.2f, 4.0f, 1}};
    std::vector<std::array<float, 4>> expected;
    for (auto px : row) expected.push_back(exact(px));
    cube.apply(row[0].data(), int(row.size()));
    for (std::size_t i : {1u, 2u, 4u, 5u})
        for (int k = 0; k < 4; ++k)
            if (std::isnan(expected[i][k]))
                EXPECT_TRUE(std::isnan(row[i][k]));
            else
                EXPECT_EQ(row[i][k], expected[i][k]) << i << "," << k;
    // Inside: interpolated, close to the chain, alpha untouched.
    for (std::size_t i : {0u, 3u}) {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(row[i][k], expected[i][k], 0.05) << i;
        EXPECT_EQ(row[i][3], 1.f);
    }
}


TEST(ColorChainCube, PixelsTheLatticeCannotServeRunThroughTheChainOnceAColour) {
    // A row whose pixels outside the domain repeat a few colours, in runs and scattered,
    // among pixels inside: the chain runs once for each colour (four floats, bit for bit:
    // −0 and 0, two alphas, two NaNs are different colours), not at all when the thread
    // has kept its result, and every pixel gets what the chain gives it on its own. The chain leaves colours inside 0…1 as they are, so
    // that the lattice serves them all without a marked cell.
    std::atomic<std::int64_t> evaluated{0};
    auto chain = [&evaluated](float* p, int n, std::int64_t, std::int64_t) {
        evaluated += n;
        for (int i = 0; i < n; ++i, p += 4) {
            const float r = p[0], g = p[1], b = p[2];
            if (r >= 0 && r <= 1 && g >= 0 && g <= 1 && b >= 0 && b <= 1) continue;
            p[0] = 0.9f * r + 0.1f * g * b + 0.01f * p[3];
            p[1] = 0.5f * g + 0.2f * std::abs(r);
            p[2] = std::isnan(r) ? 7.f : b * b;
        }
    };
    const ColorChainCube cube(chain, 9);
    ASSERT_EQ(cube.inexactCells(), 0);
    const float quietNaN = std::numeric_limits<float>::quiet_NaN();
    float otherNaN;
    const std::uint32_t otherBits = 0x7FC00123u;
    std::memcpy(&otherNaN, &otherBits, sizeof otherNaN);
    const std::array<std::array<float, 4>, 7> outside = {{{1.5f, 0.2f, 0.3f, 1},
                                                          {1.5f, 0.2f, 0.3f, 0.5f},
                                                          {-0.f, -0.1f, 0.3f, 1},
                                                          {0.f, -0.1f, 0.3f, 1},
                                                          {quietNaN, 0.2f, 0.3f, 1},
                                                          {otherNaN, 0.2f, 0.3f, 1},
                                                          {0.2f, 0.2f, 9.f, 1}}};
    std::vector<std::array<float, 4>> row;
    for (int i = 0; i < 300; ++i) {
        if (i % 5 == 0) row.push_back({0.3f, 0.1f + 0.002f * float(i), 0.6f, 1});  // inside
        else if (i < 100) row.push_back(outside[std::size_t(i / 20)]);         // runs
        else row.push_back(outside[std::size_t(i * 7 % 11 % 7)]);              // scattered
    }
    std::vector<std::array<float, 4>> alone = row;
    for (auto& px : alone)
        if (!(px[0] >= 0 && px[0] <= 1 && px[1] >= 0 && px[1] <= 1 && px[2] >= 0 && px[2] <= 1)) chain(px.data(), 1, 0, 0);
    // Twice on one thread: the second time the thread has kept every result.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::array<float, 4>> got = row;
        evaluated = 0;
        cube.apply(got[0].data(), int(got.size()));
        EXPECT_EQ(evaluated, pass == 0 ? std::int64_t(outside.size()) : 0) << pass;
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (i % 5 == 0) continue;
            EXPECT_EQ(std::memcmp(got[i].data(), alone[i].data(), sizeof got[i]), 0) << pass << ", " << i;
        }
    }
}

TEST(ColorChainCube, ARowGivesWhatItsPixelsGiveOneAtATime) {
    // Rows are served eight pixels at a time where the processor allows; a row mixing
    // runs in exact cells with pixels outside 0…1, NaN and pixels in marked cells
    // (a kink at red 0.5) gives each pixel what it gets on its own.
    const auto chain = kinkAtHalfRed;
    const ColorChainCube cube(chain, 33);
    ASSERT_GT(cube.inexactCells(), 0);
    std::vector<float> row;
    std::uint32_t state = 12345;
    auto next = [&] { return float((state = state * 1664525u + 1013904223u) >> 8) / float(1 << 24); };
    for (int i = 0; i < 4003; ++i) {
        const float t = float(i) / 4003;
        std::array<float, 4> px;
        if (i % 97 == 5) {
            px = {1.3f, t, 0.2f, 1};
        } else if (i % 211 == 7) {
            px = {NAN, t, 0.2f, 0.5f};
        } else if (i % 50 < 20) {
            px = {t, 1 - t, 0.5f * t, 0.25f + 0.5f * t};  // a smooth run
        } else {
            px = {next(), next(), next(), next()};
        }
        row.insert(row.end(), px.begin(), px.end());
    }
    std::vector<float> single = row;
    for (std::size_t i = 0; i < single.size(); i += 4) cube.apply(single.data() + i, 1);
    cube.apply(row.data(), int(row.size() / 4));
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (std::isnan(single[i])) {
            EXPECT_TRUE(std::isnan(row[i])) << i;
            continue;
        }
        if (i % 4 == 3) {
            EXPECT_EQ(row[i], single[i]) << i;  // alpha untouched
        } else {
            EXPECT_NEAR(row[i], single[i], 1e-6f) << i;
        }
    }
}

TEST(ColorChainCube, APixelGetsTheSameBitsWhereverItLiesInARun) {
    // Runs are served in groups of eight or sixteen, the last few pixels padded: cut
    // into runs of every length from 1 to 40, a row mixing exact cells, marked cells
    // (a kink at red 0.5), pixels outside the domain and NaN gives the same bits as
    // in one run.
    const auto chain = kinkAtHalfRed;
    const ColorChainCube cube(chain, 33, 4);
    std::vector<float> row;
    std::uint32_t state = 777;
    auto next = [&] { return 1.2f * float((state = state * 1664525u + 1013904223u) >> 8) / float(1 << 24); };
    for (int i = 0; i < 2000; ++i) {
        const float t = float(i) / 2000;
        std::array<float, 4> px = {next(), next(), next(), next()};
        if (i % 37 == 3) px = {-0.1f, t, 0.2f, 1};
        if (i % 53 == 9) px = {t, NAN, 0.2f, 1};
        if (i % 10 < 6) px = {0.45f + 0.1f * t, 0.5f - 0.2f * t, 0.3f, 0.5f};  // a run through the kink
        row.insert(row.end(), px.begin(), px.end());
    }
    std::vector<float> whole = row;
    cube.apply(whole.data(), int(whole.size() / 4));
    for (int length = 1; length <= 40; ++length) {
        std::vector<float> cut = row;
        for (int at = 0; at < int(cut.size() / 4); at += length)
            cube.apply(cut.data() + 4 * at, std::min(length, int(cut.size() / 4) - at));
        EXPECT_EQ(std::memcmp(cut.data(), whole.data(), cut.size() * sizeof(float)), 0) << "runs of " << length;
    }
}

TEST(ColorChainCube, MarkedCellsAreRefinedOnFirstUseAndServeTheirPixelsWithinALevelTheSameEveryTime) {
    // A smooth chain with one kink (green at 0.3 linear): the cells across it are
    // marked and refined when a pixel first falls in them; their finer lattices serve
    // most pixels from then on, and a pixel gets the same value on every pass.
    std::atomic<std::int64_t> evaluated{0};
    auto chain = [&evaluated](float* p, int n, std::int64_t, std::int64_t) {
        evaluated += n;
        applyKinkedChain(p, n);
    };
    const ColorChainCube cube(chain, 17);
    ASSERT_GT(cube.inexactCells(), 0);
    const SRGBCurve& curve = SRGBCurve::shared();
    auto expectWithinALevel = [&](const std::vector<float>& got, const std::vector<float>& want, int pass) {
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (i % 4 == 3) continue;
            EXPECT_LE(std::abs(curve.encode(got[i]) - curve.encode(want[i])) * 255, 1.f) << pass << ", " << i;
        }
    };

    // One marked cell (the kink lies in the cell of u = 0.5…0.5625, linear 0.25…0.316),
    // pixels in its half away from the kink: refined at once, its finer lattice serves
    // them all, and the same bytes come out the second time at no further cost. Only
    // the parts the pixels fall in (two of the 64) are checked against the chain.
    std::vector<float> inCell;
    for (int i = 0; i < 256; ++i) {
        const float g = 0.252f + 0.028f * float(i) / 256;
        inCell.insert(inCell.end(), {0.27f, g, 0.27f, 1});
    }
    std::vector<float> inCellWant = inCell;
    chain(inCellWant.data(), int(inCellWant.size() / 4), 0, 0);
    std::vector<float> firstPass = inCell;
    {
        // Each pixel's part of its cell, as the lookup finds it: √linear · 16 on the
        // lattice of 17 points, then a quarter of the cell.
        constexpr int parts = ColorChainCube::kFine - 1;
        std::set<std::array<int, 3>> reached;
        for (std::size_t i = 0; i < inCell.size(); i += 4) {
            std::array<int, 3> part{};
            for (std::size_t k = 0; k < 3; ++k) {
                const float u = std::sqrt(inCell[i + k]) * 16;
                part[k] = std::min(int((u - float(std::min(int(u), 15))) * parts), parts - 1);
            }
            reached.insert(part);
        }
        ASSERT_EQ(reached.size(), 2u);
        const std::int64_t before = evaluated;
        cube.apply(firstPass.data(), int(firstPass.size() / 4));
        EXPECT_EQ(cube.refinedCells(), 1);
        const std::int64_t refining = ColorChainCube::kFine * ColorChainCube::kFine * ColorChainCube::kFine +
                                      ColorChainCube::kPartChecks * std::int64_t(reached.size());
        EXPECT_EQ(evaluated - before, refining);
        expectWithinALevel(firstPass, inCellWant, -1);
    }
    {
        std::vector<float> got = inCell;
        const std::int64_t before = evaluated;
        cube.apply(got.data(), int(got.size() / 4));
        EXPECT_EQ(evaluated - before, 0);
        EXPECT_EQ(got, firstPass);
        EXPECT_EQ(cube.refinedCells(), 1);
    }

    // Pixels sweeping green through the kink, rendered again and again as a preview is.
    std::vector<float> pixels;
    for (int i = 0; i < 400; ++i) {
        const float g = 0.2f + 0.2f * float(i) / 400;
        pixels.insert(pixels.end(), {0.1f + 0.002f * float(i % 50), g, 0.6f - 0.001f * float(i), 1});
    }
    std::vector<float> want = pixels;
    chain(want.data(), int(want.size() / 4), 0, 0);
    std::int64_t lastPass = 0;
    std::vector<float> sweptFirst;
    for (int pass = 0; pass < 3; ++pass) {
        std::vector<float> got = pixels;
        const std::int64_t before = evaluated;
        cube.apply(got.data(), int(got.size() / 4));
        lastPass = evaluated - before;
        expectWithinALevel(got, want, pass);
        if (pass == 0) sweptFirst = got;
        EXPECT_EQ(got, sweptFirst) << pass;
    }
    // Every marked cell the sweep crosses was refined on the first pass: only pixels in
    // parts the kink crosses take the chain.
    EXPECT_LT(lastPass, 100);
    EXPECT_GT(cube.refinedCells(), 1);
    EXPECT_LE(cube.refinedCells(), cube.inexactCells());
}

TEST(ColorChainCube, APartGetsTheSameVerdictWhicheverPixelsReachItFirst) {
    // The parts of a refined cell are checked against the chain when a pixel first falls
    // in them, with the other parts its group reaches in the same cell: pixels swept
    // through the cells along the kink in other orders and in calls of other sizes (so
    // that other parts are checked first, and together with others) come out bit for
    // bit as one call in order makes them.
    auto chain = [](float* p, int n, std::int64_t, std::int64_t) {
        applyKinkedChain(p, n);
    };
    const std::vector<float> sweep = sweepAlongTheKink(600, 0.0007f);
    const int count = int(sweep.size() / 4);
    std::vector<float> inOrder = sweep;
    std::int64_t refined = 0;
    {
        const ColorChainCube cube(chain, 17);
        cube.apply(inOrder.data(), count);
        refined = cube.refinedCells();
    }
    ASSERT_GT(refined, 1);
    struct Case {
        const char* name;
        int stride;  // pixels visited 0, stride, 2·stride, …, then 1, 1 + stride, …
        bool reversed;
        int batch;   // pixels per call
    };
    const Case cases[] = {{"reversed, one at a time", 1, true, 1},  {"reversed, seven at a time", 1, true, 7},
                          {"every ninth, sixteen at a time", 9, false, 16}, {"every fifth reversed, 33 at a time", 5, true, 33},
                          {"in order, 100 at a time", 1, false, 100}};
    for (const Case& c : cases) {
        std::vector<int> order;
        for (int start = 0; start < c.stride; ++start)
            for (int i = start; i < count; i += c.stride) order.push_back(i);
        if (c.reversed) std::reverse(order.begin(), order.end());
        const ColorChainCube cube(chain, 17);
        std::vector<float> got(sweep.size());
        for (std::size_t at = 0; at < order.size(); at += std::size_t(c.batch)) {
            const std::size_t size = std::min(order.size() - at, std::size_t(c.batch));
            std::vector<float> part;
            for (std::size_t k = 0; k < size; ++k)
                part.insert(part.end(), sweep.begin() + 4 * order[at + k], sweep.begin() + 4 * order[at + k] + 4);
            cube.apply(part.data(), int(size));
            for (std::size_t k = 0; k < size; ++k)
                std::copy_n(part.begin() + std::ptrdiff_t(4 * k), 4, got.begin() + 4 * order[at + k]);
        }
        EXPECT_EQ(got, inOrder) << c.name;
        EXPECT_EQ(cube.refinedCells(), refined) << c.name;
        std::vector<float> again = sweep;
        cube.apply(again.data(), count);
        EXPECT_EQ(again, inOrder) << c.name;
    }
}

TEST(ColorChainCube, MarkedCellsReachedByManyThreadsAtOnceServeThemAllAlike) {
    // The kinked chain above, then made slow: eight threads sweep the same pixels
    // through the marked cells along the kink together. A thread that meets a cell
    // another is refining refines the next ones its pixels need first, then waits for
    // it a while and, as its builder takes far longer than that, builds it too: one
    // finer lattice is kept a cell, and every thread's pixels come out as one thread
    // alone makes them.
    std::atomic<bool> slow{false};
    auto chain = [&slow](float* p, int n, std::int64_t, std::int64_t) {
        if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        applyKinkedChain(p, n);
    };
    const std::vector<float> sweep = sweepAlongTheKink(400, 0.001f);
    std::vector<float> alone = sweep;
    std::int64_t refinedAlone = 0;
    {
        const ColorChainCube cube(chain, 17);
        cube.apply(alone.data(), int(alone.size() / 4));
        refinedAlone = cube.refinedCells();
    }
    ASSERT_GT(refinedAlone, 1);
    const ColorChainCube cube(chain, 17);
    slow = true;
    std::vector<std::vector<float>> got(8, sweep);
    std::latch start(std::ptrdiff_t(got.size()));
    {
        std::vector<std::jthread> threads;
        for (auto& pixels : got)
            threads.emplace_back([&cube, &start, &pixels] {
                start.arrive_and_wait();
                cube.apply(pixels.data(), int(pixels.size() / 4));
            });
    }
    EXPECT_EQ(cube.refinedCells(), refinedAlone);
    for (const auto& pixels : got) EXPECT_EQ(pixels, alone);
}

TEST(ColorChainCube, WhiteAndTheTopCornerAreServedWithinALevelOnTheLatticeAndOnRefinedCells) {
    // Lattice points are read four floats at a time from three floats a point: white
    // is the last point of the lattice and of a refined top cell, and must come out
    // right (and, under the address sanitiser, read nothing beyond either). A chain
    // clipped just below white marks the top cells, which are then refined; without
    // the clip it is a straight line in the lattice's square-root form, and no cell is
    // marked.
    auto mix = [](float* p, int n, float clip) {
        for (int i = 0; i < n; ++i, p += 4)
            for (int k = 0; k < 3; ++k) p[k] = 0.9f * std::min(p[k], clip);
    };
    const SRGBCurve& curve = SRGBCurve::shared();
    for (const float clip : {2.f, 0.96f}) {
        auto chain = [&mix, clip](float* p, int n, std::int64_t, std::int64_t) { mix(p, n, clip); };
        const ColorChainCube cube(chain, 9);
        std::vector<std::array<float, 4>> pixels = {{1, 1, 1, 1},        {1, 0.99f, 1, 1}, {0.999f, 1, 0.98f, 1},
                                                    {1, 0, 1, 1},        {0, 1, 1, 1},     {0.97f, 0.98f, 0.99f, 1},
                                                    {0.9f, 1, 0.95f, 1}, {1, 1, 0, 0.5f}};
        std::vector<float> row, want;
        for (const auto& px : pixels) row.insert(row.end(), px.begin(), px.end());
        want = row;
        chain(want.data(), int(pixels.size()), 0, 0);
        std::vector<float> single = row;
        for (std::size_t i = 0; i < single.size(); i += 4) cube.apply(single.data() + i, 1);
        cube.apply(row.data(), int(pixels.size()));
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i % 4 == 3) {
                EXPECT_EQ(row[i], want[i]) << clip << ", " << i;  // alpha untouched
                continue;
            }
            EXPECT_LE(std::abs(curve.encode(row[i]) - curve.encode(want[i])) * 255, 1.f) << clip << ", " << i;
            EXPECT_NEAR(row[i], single[i], 1e-6f) << clip << ", " << i;
        }
        if (clip < 1)
            EXPECT_GT(cube.refinedCells(), 0);
        else
            EXPECT_EQ(cube.inexactCells(), 0);
    }
}

TEST(ColorChainCube, CellsBeyondWhiteServeHighlightsUpToTheTopOfTheDomainAndNoFurther) {
    // A chain that clips each channel at white after a gain (as a LUT clamps its input)
    // and one that bends well above white: with eight cells beyond white on a 9-point
    // lattice the domain reaches (16 / 8)² = 4. Points beyond white are the chain's own
    // values; pixels up to the top come within a level even where a later step would
    // bring them back below white (measured unclipped above it: clipped, the bend
    // would pass unseen); pixels past the top, below 0 or not a number run through the
    // chain exactly.
    auto clipped = [](float* p, int n, std::int64_t, std::int64_t) {
        for (int i = 0; i < n; ++i, p += 4)
            for (int k = 0; k < 3; ++k) p[k] = std::min(1.2f * p[k], 1.f) + 0.05f * p[(k + 1) % 3];
    };
    auto bent = [](float* p, int n, std::int64_t, std::int64_t) {
        for (int i = 0; i < n; ++i, p += 4)
            for (int k = 0; k < 3; ++k) p[k] = 0.6f * p[k] * p[k] + 0.05f * p[(k + 1) % 3];
    };
    // Within a level, measured along the sRGB curve's slope at white above it.
    auto level = [](float v) {
        return v > 1 ? 1 + 0.44f * (v - 1) : SRGBCurve::shared().encode(std::clamp(v, 0.f, 1.f));
    };
    for (const ColorRowFunction& chain : {ColorRowFunction(clipped), ColorRowFunction(bent)}) {
        const ColorChainCube cube(chain, 9, 8);
        EXPECT_FLOAT_EQ(cube.domainTop(), 4.f);
        auto exact = [&](std::array<float, 4> px) {
            chain(px.data(), 1, 0, 0);
            return px;
        };
        for (int i : {8, 9, 16})  // white, one cell beyond, the top
            for (int j : {0, 6, 15}) {
                const float u = float(i) / 8, v = float(j) / 8;
                std::array<float, 4> px{u * u, v * v, 0.25f, 1};
                const auto want = exact(px);
                cube.apply(px.data(), 1);
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], want[k], 1e-5) << i << "," << j;
            }
        std::vector<std::array<float, 4>> row;
        for (int i = 0; i <= 400; ++i) {
            const float t = float(i) / 400;
            row.push_back({4 * t, 1.1f + 2 * t, 0.3f + 3.6f * t * t, 0.5f});
        }
        const std::size_t past = row.size();
        row.insert(row.end(), {{4.01f, 0.5f, 0.5f, 1}, {1.5f, -0.01f, 0.5f, 1}, {1.5f, NAN, 0.5f, 1}, {0.2f, 0.2f, 5.f, 1}});
        std::vector<std::array<float, 4>> want;
        for (const auto& px : row) want.push_back(exact(px));
        cube.apply(row[0].data(), int(row.size()));
        int interpolated = 0;  // pixels within the domain the lattices served
        for (std::size_t i = 0; i < past; ++i) interpolated += row[i] != want[i];
        EXPECT_GT(interpolated, int(past) / 2);
        for (std::size_t i = 0; i < row.size(); ++i)
            for (int k = 0; k < 4; ++k) {
                if (i >= past) {  // outside the domain: the chain itself
                    if (std::isnan(want[i][k]))
                        EXPECT_TRUE(std::isnan(row[i][k])) << i;
                    else
                        EXPECT_EQ(row[i][k], want[i][k]) << i << "," << k;
                } else if (k == 3) {
                    EXPECT_EQ(row[i][k], 0.5f) << i;  // alpha untouched
                } else {
                    EXPECT_LE(std::abs(level(row[i][k]) - level(want[i][k])) * 255, 1.f) << i << "," << k;
                }
            }
    }
}

TEST(ColorChainCube, OpaqueBytesAfterAnExposureGiveTheBitsOfTheFloatPath) {
    // The lattice taking 8-bit pixels straight after the table head (exposure, perhaps a
    // white balance, and a contrast curve, which push codes past the top of the domain
    // and below 0) gives every pixel the bits of the head's floats looked up: every code
    // of each channel, random opaque pixels in rows no multiple of a group wide, pixels
    // in marked cells (a kink at red 0.5) and a row holding a translucent pixel, from
    // which on it goes the usual way.
    const auto cube = std::make_shared<const ColorChainCube>(kinkAtHalfRed, 37, 4);
    ASSERT_GT(cube->inexactCells(), 0);
    std::uint32_t state = 99;
    const auto next = [&] { return std::uint8_t((state = state * 1664525u + 1013904223u) >> 24); };
    const Bitmap bitmap = makeBitmap(301, 6, [&](int x, int y) {
        if (x < 256 && y < 3) {  // every code, in a different order on each channel and row
            const int v = (x + 85 * y) & 255;
            return Rgba8{std::uint8_t(v), std::uint8_t(255 - v), std::uint8_t((v * 97 + y) & 255), 255};
        }
        return Rgba8{next(), next(), next(), std::uint8_t(y == 4 && x == 150 ? 128 : 255)};
    });
    std::atomic<std::int64_t> fromBytes{0};
    const auto lookup = [cube](float* p, int n, std::int64_t, std::int64_t) { cube->apply(p, n); };
    const ColorByteEntry entry = [&](const ColorByteHead& head) -> ColorByteRows {
        ColorByteRows rows = cube->byteRows(head);
        if (!rows) return {};
        return [&fromBytes, rows](const std::uint8_t* rgba8, int count, float* rgba) {
            const int served = rows(rgba8, count, rgba);
            fromBytes += served;
            return served;
        };
    };
    const Image photo = Image::fromBitmap(bitmap);
    // The same gain on every channel (one table of coordinates for all three), and a
    // warmer white on top (a table each).
    ColorMatrix warmer;
    warmer.r[0] = 1.2f, warmer.b[2] = 0.85f;
    for (const auto& [ev, white] :
         {std::pair{0.6, ColorMatrix{}}, std::pair{-1.0, ColorMatrix{}}, std::pair{0.6, warmer}}) {
        SCOPED_TRACE(ev);
        SCOPED_TRACE(white.isIdentity() ? "neutral" : "warmer");
        const Image head =
            filters::colorControls(applyColorMatrix(filters::exposureAdjust(photo, ev), white), 1, 0, 1.3);
        const Image withEntry = applyColorFunction(head, lookup, ColorEncoding::linear, ColorChannels::mixed, entry);
        const Image usual = applyColorFunction(head, lookup);
        expectSameFloatBits(withEntry, usual, photo.extent());
    }
    // The rows with no translucent pixel, and the nine groups before it in the other,
    // came from the bytes where the processor has the path.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma")) {
        EXPECT_EQ(fromBytes.load(), 3 * (5 * 301 + 9 * 16));
    }
}

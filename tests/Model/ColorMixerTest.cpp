/*
 * Checks the eight-band colour mixer: its hue centres, names, activity threshold, equality and
 * JSON form, and then the kernel that applies it to pixels. Kernel results are converted to hue,
 * saturation and lightness by helpers that share no code with it, and compared with hand-computed
 * values or with a plain double-precision version of the same steps. The last tests feed in huge,
 * NaN and out-of-range values, and require a row of pixels to match the one-pixel path bit for
 * bit.
 */
#include "Model/ColorMixer.h"
#include "Model/ColorMixerKernel.h"

#include "Platform/L10n.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

using namespace quill;

namespace {

// Text that does not parse gives an empty object and no error, so a typo in a literal would show
// up as missing keys.
QJsonObject mixerJson(const char* json) { return QJsonDocument::fromJson(json).object(); }

// Saturation and lightness run from 0 to 1, while hue is in degrees, unlike the kernel's band
// centres, which are fractions of a turn.
struct Hsl {
    double h = 0;  // degrees
    double s = 0;
    double l = 0;
};

// Reference conversions in double precision, independent of the kernel's code.
Hsl toHsl(ColorMixerKernel::Rgb c) {
    const double r = c.r, g = c.g, b = c.b;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    Hsl out;
    out.l = (mx + mn) / 2;
    const double d = mx - mn;
    // Greys have no hue, and black or white would divide by zero below, so hue and saturation stay
    // 0.
    if (d < 1e-9) return out;
    out.s = out.l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    // Adding 6 before the remainder keeps hues just below red positive: for {1, 0, 0.25}, (0 -
    // 0.25) / 1 + 6 = 5.75, which is 345°.
    double h = mx == r ? std::fmod((g - b) / d + 6, 6.0) : mx == g ? (b - r) / d + 2 : (r - g) / d + 4;
    out.h = h * 60;
    return out;
}

// Builds the colour from its chroma c, the second-largest part x and an offset m that sets the
// lightness. For hue 30, s 1, l 0.5: c = 1, hp = 0.5, x = 0.5, m = 0, giving {1, 0.5, 0}. The hue
// must not be negative, because fmod keeps the sign and the first branch would then take it.
ColorMixerKernel::Rgb fromHsl(double hueDegrees, double s, double l) {
    const double c = (1 - std::fabs(2 * l - 1)) * s;
    const double hp = std::fmod(hueDegrees, 360.0) / 60;
    const double x = c * (1 - std::fabs(std::fmod(hp, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    if (hp < 1) r = c, g = x;
    else if (hp < 2) r = x, g = c;
    else if (hp < 3) g = c, b = x;
    else if (hp < 4) g = x, b = c;
    else if (hp < 5) r = x, b = c;
    else r = c, b = x;
    const double m = l - c / 2;
    return {float(r + m), float(g + m), float(b + m)};
}

// The shorter way round the circle. The added 720 keeps the remainder positive for hues within 0
// to 360: 359.99 against 0 leaves 359.99, and the other way round is 0.01.
double hueDistance(double a, double b) {
    const double d = std::fabs(std::fmod(a - b + 720.0, 360.0));
    return std::min(d, 360.0 - d);
}

ColorMixer redOnly(ColorMixerBand band) {
    ColorMixer mixer;
    mixer.red = band;
    return mixer;
}

// Red's raised-cosine weight at a hue given in degrees (full chroma).
double redWeight(double hueDegrees) {
    const double t = std::min(hueDegrees / 360.0 / ColorMixerKernel::kHalfWidth, 1.0);
    return 0.5 * (1 + std::cos(std::numbers::pi * t));
}

// The mixer's per-pixel steps written out plainly in double precision, as a
// reference for the optimised single-precision kernel.
ColorMixerKernel::Rgb referenceMix(const ColorMixer& mixer, ColorMixerKernel::Rgb in) {
    const auto clamp = [](double v, double lo, double hi) { return std::min(std::max(v, lo), hi); };
    const double r = clamp(in.r, 0, 1), g = clamp(in.g, 0, 1), b = clamp(in.b, 0, 1);
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double l = (mx + mn) / 2, d = mx - mn;
    double h = 0, s = 0;
    // Below this difference a pixel counts as grey: h and s stay 0, so the gate below closes and
    // no band acts on it.
    if (d > 0.00001) {
        s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
        if (mx == r) h = (g - b) / d + (g < b ? 6 : 0);
        else if (mx == g) h = (b - r) / d + 2;
        else h = (r - g) / d + 4;
        h /= 6;
    }
    // A smooth step over saturation: 0 up to 0.015, 1 from 0.08, and one half midway at 0.0475.
    // Near-greys, whose hue is unreliable, are faded out without a visible edge.
    const double e = clamp((s - 0.015) / (0.08 - 0.015), 0, 1);
    const double gate = e * e * (3 - 2 * e);
    double aSum = 0, dh = 0, dSat = 0, dLum = 0;
    for (const auto id : allCases<ColorMixerBandID>()) {
        const ColorMixerBand& band = mixer.band(id);
        const double dist = std::fabs(h - hueCentre(id));
        // Distance is taken round the circle: hue 0.95 is 0.95 from red's centre at 0 one way and
        // 0.05 the other, so t = 0.05 / (58 / 360), about 0.31.
        const double t = clamp(std::min(dist, 1 - dist) / (58.0 / 360.0), 0, 1);
        const double w = 0.5 * (1 + std::cos(std::numbers::pi * t)) * gate;
        const bool active = std::fabs(band.hue) + std::fabs(band.saturation) + std::fabs(band.luminance) > 0.001;
        // Only moved bands count in the divisor, so a neighbour at rest does not dilute a shift.
        // The sums below still take in the tiny values of bands under the threshold.
        aSum += active ? w : 0;
        dh += w * band.hue;
        dSat += w * band.saturation;
        dLum += w * band.luminance;
    }
    // The floor fades a band out at its edge. With one moved band of weight 0.046 the share is
    // 0.046 / 0.22, about 0.21; dividing by the weight itself would give the full shift right up
    // to the edge.
    const double inv = 1 / std::max(aSum, 0.22);
    dh = clamp(dh * inv, -1, 1), dSat = clamp(dSat * inv, -1, 1), dLum = clamp(dLum * inv, -1, 1);
    // Subtracting the floor wraps the hue into one turn: red moved by -1 gives -35 / 360, about
    // -0.097, which becomes 0.903, or 325°.
    const double nh = h + dh * 35 / 360 - std::floor(h + dh * 35 / 360);
    const double ns = clamp(s * (1 + dSat * 0.85), 0, 1), nl = clamp(l * (1 + dLum * 0.42), 0, 1);
    // Without saturation all three channels equal the lightness, so the hue no longer matters.
    if (ns <= 0.00001) return {float(nl), float(nl), float(nl)};
    const double q = nl < 0.5 ? nl * (1 + ns) : nl + ns - nl * ns, p = 2 * nl - q;
    // Gives one channel from the hue offset by a third of a turn, wrapping t first because the
    // offset can leave 0 to 1. For pure red p = 0 and q = 1: red reads t = 1/3 and gets q, green
    // reads 0 and gets p, and blue reads -1/3, wrapped to 2/3, and gets p.
    const auto f = [&](double t) {
        if (t < 0) t += 1;
        if (t > 1) t -= 1;
        if (t < 1.0 / 6) return p + (q - p) * 6 * t;
        if (t < 0.5) return q;
        if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    return {float(clamp(f(nh + 1.0 / 3), 0, 1)), float(clamp(f(nh), 0, 1)), float(clamp(f(nh - 1.0 / 3), 0, 1))};
}

// Four bands moved in different directions, two of them beside each other.
ColorMixer severalMovedBands() {
    ColorMixer m;
    m.red = {0.4, -0.5, -1};
    m.orange = {-0.3, 0.2, 0.1};
    m.aqua = {1, 1, 1};
    m.violet = {-0.7, -1, 0.5};
    return m;
}

}  // namespace

TEST(ColorMixer, BandCentresAreTheSinglePrecisionFractions) {
    struct Case {
        ColorMixerBandID band;
        float fraction;
        double degrees;
    };
    using B = ColorMixerBandID;
    // The centres are not evenly spaced: 30° steps around orange and violet, 60° elsewhere. Each
    // is checked both as an exact float and as the rounded degrees / 360.
    const Case cases[] = {{B::red, 0.0f, 0},          {B::orange, 0.083333336f, 30}, {B::yellow, 0.16666667f, 60},
                          {B::green, 0.33333334f, 120}, {B::aqua, 0.5f, 180},          {B::blue, 0.6666667f, 240},
                          {B::violet, 0.75f, 270},      {B::magenta, 0.8333333f, 300}};
    // Must hold before the loop, which indexes the list of bands with the table's positions.
    ASSERT_EQ(std::size(cases), allCases<ColorMixerBandID>().size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(allCases<ColorMixerBandID>()[i], cases[i].band);  // declaration order
        EXPECT_EQ(hueCentre(cases[i].band), cases[i].fraction) << rawValue(cases[i].band).toStdString();
        EXPECT_EQ(hueCentre(cases[i].band), float(cases[i].degrees / 360.0));
    }
    EXPECT_EQ(ColorMixerKernel::kHalfWidth, float(58.0 / 360.0));
}

TEST(ColorMixer, BandNamesAndTitles) {
    QStringList names;
    for (const auto id : allCases<ColorMixerBandID>()) names << rawValue(id);
    EXPECT_EQ(names.join(u','), QLatin1String("red,orange,yellow,green,aqua,blue,violet,magenta"));
    L10n::setKeysAsTextsForTesting(true);
    EXPECT_EQ(title(ColorMixerBandID::aqua), QLatin1String("adjust.aqua"));
    // The switch to keys outlives the call, so without this reset the next title would still be
    // the key.
    L10n::resetForTesting();
    EXPECT_EQ(title(ColorMixerBandID::aqua), QLatin1String("Aqua"));
}

TEST(ColorMixer, ActivityThresholdIsExclusive) {
    struct Case {
        ColorMixerBand band;
        bool active;
    };
    // A band at exactly 0.001 counts as at rest. Negative values count by their size, and any one
    // of the three fields is enough to make the band active.
    const Case cases[] = {
        {{0.0005, 0, 0}, false}, {{0.001, 0, 0}, false},  {{0.0011, 0, 0}, true},
        {{0, -0.002, 0}, true},  {{0, 0, 0.0009}, false}, {{0, 0, -1}, true},
    };
    EXPECT_FALSE(ColorMixer::identity().hasActiveBand());
    for (const Case& c : cases) {
        // Repeated for every band, since a check that skipped one would leave that band's slider
        // without effect.
        for (const auto id : allCases<ColorMixerBandID>()) {
            ColorMixer mixer;
            mixer.band(id) = c.band;
            EXPECT_EQ(mixer.hasActiveBand(), c.active) << rawValue(id).toStdString() << " " << c.band.hue;
            EXPECT_EQ(ColorMixerKernel(mixer).isActive(), c.active);
        }
    }
}

TEST(ColorMixer, EqualityIsExact) {
    ColorMixer a;
    ColorMixer b;
    EXPECT_EQ(a, b);
    // Far below the activity threshold, so the two mixers would render alike, yet they are not
    // equal.
    b.violet.saturation = 1e-12;
    EXPECT_NE(a, b);
    // NaN is unequal to itself, so a mixer holding one never equals even its own copy.
    a.violet.saturation = std::nan("");
    EXPECT_NE(a, a);
}

TEST(ColorMixer, JsonRequiresEveryKey) {
    using K = JsonDecodeError::Kind;
    // Starts from a complete object, so each case has a single defect. An undefined replacement
    // removes the band's key; other values take its place.
    const auto without = [](const char* band, QJsonValue replacement) {
        QJsonObject o = ColorMixer{}.toJson();
        if (replacement.isUndefined())
            o.remove(QLatin1String(band));
        else
            o.insert(QLatin1String(band), replacement);
        return o;
    };
    struct Case {
        QJsonObject object;
        const char* key;
        K kind;
    };
    // Null counts as missing, while a string or a number in the wrong place is a type mismatch.
    // The reported key is a dotted path down to the field, and an empty object reports red, the
    // first band.
    const Case cases[] = {
        {without("violet", QJsonValue::Undefined), "violet", K::valueNotFound},
        {without("green", mixerJson(R"({"hue": 0, "saturation": 0})")), "green.luminance", K::valueNotFound},
        {without("blue", mixerJson(R"({"hue": "0", "saturation": 0, "luminance": 0})")), "blue.hue", K::typeMismatch},
        {without("aqua", mixerJson(R"({"hue": 0, "saturation": null, "luminance": 0})")), "aqua.saturation", K::valueNotFound},
        {without("red", 0.5), "red", K::typeMismatch},
        {QJsonObject{}, "red", K::valueNotFound},
    };
    for (const Case& c : cases) {
        const auto decoded = ColorMixer::fromJson(c.object);
        ASSERT_FALSE(decoded) << c.key;
        EXPECT_EQ(decoded.error().key, QLatin1String(c.key));
        EXPECT_EQ(decoded.error().kind, c.kind) << c.key;
    }
    EXPECT_TRUE(ColorMixer::fromJson(ColorMixer{}.toJson()));
}

TEST(ColorMixer, JsonRoundTrip) {
    ColorMixer mixer;
    mixer.red = {0.25, -1, 0.5};
    mixer.aqua.luminance = -0.3;
    // Far outside the useful range on purpose: decoding must bring the values back exactly,
    // neither clamped nor rounded.
    mixer.magenta = {1e308, -1e-9, 0.1};
    const QByteArray text = QJsonDocument(mixer.toJson()).toJson();
    const auto decoded = ColorMixer::fromJson(QJsonDocument::fromJson(text).object());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, mixer);
    EXPECT_EQ(mixer.toJson().size(), 8);
    EXPECT_EQ(mixer.toJson().value(QLatin1String("red")).toObject().size(), 3);
}

// ---- The per-pixel kernel ----

TEST(ColorMixerKernel, LuminanceScalesLightnessAndLeavesGreysAlone) {
    const ColorMixerKernel kernel(redOnly({0, 0, -1}));
    const auto red = kernel.apply({1, 0, 0});
    // Pure red has lightness 0.5 and takes the full shift: 0.5 × (1 - 0.42) = 0.29.
    EXPECT_NEAR(toHsl(red).l, 0.29, 1e-6);
    EXPECT_NEAR(toHsl(red).s, 1.0, 1e-6);
    EXPECT_NEAR(hueDistance(toHsl(red).h, 0.0), 0.0, 1e-4);

    // A grey has zero saturation, so the chroma gate removes all of the shift and the values must
    // come back exactly.
    for (const float v : {0.0f, 0.4f, 1.0f}) {
        const auto grey = kernel.apply({v, v, v});
        EXPECT_EQ(grey.r, v);
        EXPECT_EQ(grey.g, v);
        EXPECT_EQ(grey.b, v);
    }
}

TEST(ColorMixerKernel, NormalisesOverMovedBandsWithAFloor) {
    // Only red moves; the share of red's shift that a pixel receives is
    // w_red / max(w_red, 0.22): full near red, about 0.21 at 50°.
    struct Case {
        double hueDegrees;
        double expectedShare;
    };
    // Up to 25° the weight is above 0.22, so red gets its full share; 90° and 180° lie beyond the
    // 58° half-width. 345° is 15° below red and must behave like 15°, which checks the wrap.
    const Case cases[] = {
        {0, 1.0}, {15, 1.0}, {25, 1.0}, {50, redWeight(50) / 0.22}, {90, 0.0}, {180, 0.0}, {345, 1.0},
    };
    EXPECT_NEAR(redWeight(15), 0.84, 0.005);
    EXPECT_NEAR(redWeight(50) / 0.22, 0.21, 0.005);
    const ColorMixerKernel kernel(redOnly({0, 0, -1}));
    for (const Case& c : cases) {
        const auto in = fromHsl(c.hueDegrees, 1.0, 0.5);
        const double lightness = toHsl(kernel.apply(in)).l;
        // Solves the lightness step for the share: l' = l × (1 - 0.42 × share). At 50° a share of
        // 0.21 takes 0.5 to about 0.456, and this line turns that back into 0.21.
        const double share = (1 - lightness / toHsl(in).l) / 0.42;
        EXPECT_NEAR(share, c.expectedShare, 2e-4) << c.hueDegrees << "°";
    }
}

TEST(ColorMixerKernel, HueShiftTurnsByUpTo35DegreesAndWraps) {
    struct Case {
        double hue;       // band value
        double fromDeg;   // pixel hue
        double toDeg;     // expected hue
    };
    // All these hues are close enough to red for the full share. From 340°, 35° more is 375°,
    // which wraps to 15°; half the band value from 10° gives 10 + 17.5 = 27.5; a value of 3 is
    // held to 1 and still turns by 35°.
    const Case cases[] = {{1, 0, 35}, {-1, 0, 325}, {1, 340, 15}, {0.5, 10, 27.5}, {3, 0, 35}};
    for (const Case& c : cases) {
        const auto out = ColorMixerKernel(redOnly({c.hue, 0, 0})).apply(fromHsl(c.fromDeg, 1.0, 0.5));
        const Hsl hsl = toHsl(out);
        EXPECT_NEAR(hueDistance(hsl.h, c.toDeg), 0.0, 0.01) << c.fromDeg << "° by " << c.hue;
        EXPECT_NEAR(hsl.s, 1.0, 1e-5);
        EXPECT_NEAR(hsl.l, 0.5, 1e-5);
    }
}

TEST(ColorMixerKernel, SaturationScalesChromaBetween015And185) {
    const auto lower = ColorMixerKernel(redOnly({0, -1, 0})).apply({1, 0, 0});
    // 1 × (1 - 0.85) = 0.15. Lightness stays 0.5, so the channels sit 0.075 on either side of it:
    // 0.575 and 0.425.
    EXPECT_NEAR(toHsl(lower).s, 0.15, 1e-6);
    EXPECT_NEAR(lower.r, 0.575f, 1e-6);
    EXPECT_NEAR(lower.g, 0.425f, 1e-6);
    // Starts at half saturation so the full gain still fits: 0.5 × 1.85 = 0.925. Pure red below
    // would reach 1.85 and is held at 1.
    const auto higher = ColorMixerKernel(redOnly({0, 1, 0})).apply(fromHsl(0, 0.5, 0.5));
    EXPECT_NEAR(toHsl(higher).s, 0.925, 1e-5);
    const auto capped = ColorMixerKernel(redOnly({0, 1, 0})).apply({1, 0, 0});
    EXPECT_NEAR(toHsl(capped).s, 1.0, 1e-6);
}

TEST(ColorMixerKernel, InactiveMixerLeavesPixelsUntouched) {
    // The 2 and -1 would be clamped to 0…1 by any real mixing, so finding them unchanged shows
    // that the pixels were skipped altogether.
    std::vector<float> pixels = {2.0f, -1.0f, 0.5f, 0.25f, 0.9f, 0.1f, 0.1f, 1.0f};
    const std::vector<float> before = pixels;
    ColorMixerKernel(redOnly({0.0005, 0, 0})).applyToRgba(pixels.data(), 2);
    EXPECT_EQ(pixels, before);
}

// A hue ramp over the full circle at four chroma levels, as a small RGBA image.
TEST(ColorMixerKernel, HueRampImageIsSmoothAndFinite) {
    constexpr int kWidth = 720;
    // The first two levels are above the chroma gate, 0.05 lies on its slope and 0.01 is below its
    // start at 0.015, so the last row should pass almost unchanged.
    constexpr double kSaturations[] = {1.0, 0.5, 0.05, 0.01};
    std::vector<float> image;
    for (const double s : kSaturations)
        for (int x = 0; x < kWidth; ++x) {
            const auto c = fromHsl(x * 0.5, s, 0.5);
            image.insert(image.end(), {c.r, c.g, c.b, 0.5f});
        }
    // Kept because the kernel writes its result over its input, and the last checks compare the
    // two.
    const std::vector<float> input = image;

    ColorMixer mixer;
    mixer.red = {0.4, -0.5, -1};
    mixer.blue = {-1, 1, 0.6};
    mixer.yellow.hue = 0.0004;  // below the activity threshold on its own
    const ColorMixerKernel kernel(mixer);
    kernel.applyToRgba(image.data(), image.size() / 4);

    for (std::size_t row = 0; row < std::size(kSaturations); ++row) {
        float largestStep = 0;
        for (int x = 0; x < kWidth; ++x) {
            // Rows are stored one after another with four floats a pixel, so the same channel of
            // the left neighbour is four entries back.
            const std::size_t i = (row * kWidth + x) * 4;
            for (int ch = 0; ch < 3; ++ch) {
                ASSERT_TRUE(std::isfinite(image[i + ch]));
                ASSERT_GE(image[i + ch], 0.0f);
                ASSERT_LE(image[i + ch], 1.0f);
            }
            EXPECT_EQ(image[i + 3], 0.5f);  // alpha passes through
            if (x > 0)
                for (int ch = 0; ch < 3; ++ch) largestStep = std::max(largestStep, std::fabs(image[i + ch] - image[i + ch - 4]));
        }
        // Half-degree steps: the input moves by at most 1/120 per channel; a seam would jump far more.
        EXPECT_LT(largestStep, 0.05f) << "saturation " << kSaturations[row];
    }
    // Green (120°) is far from both moved bands, and near-grey pixels are gated off.
    for (const std::size_t i : {std::size_t(240) * 4, std::size_t(3 * kWidth + 10) * 4})
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(image[i + ch], input[i + ch], 1e-6);
}

TEST(ColorMixerKernel, MatchesThePlainComputation) {
    ColorMixer several = severalMovedBands();
    ColorMixer tiny;  // moved bands beside bands below the activity threshold
    // The sizes add up to 0.0009, under the 0.001 threshold: yellow stays out of the divisor, but
    // its values still enter the sums. Green, 60° away, is moved and sets the divisor.
    tiny.yellow = {0.0004, 0, 0.0005};
    tiny.green.saturation = 0.8;
    ColorMixer all;
    // With every band at the same setting, the normalised shift of a well-coloured pixel is that
    // setting whatever its hue, so any uneven overlap between bands would show.
    for (const auto id : allCases<ColorMixerBandID>()) all.band(id) = {0.9, -0.6, 0.3};

    // A grid over hue, saturation and lightness, plus values outside 0…1.
    std::vector<ColorMixerKernel::Rgb> pixels = {{1.5f, -0.2f, 0.3f}, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, {1, 1, 1}};
    // 120 hues × 4 saturations × 5 lightnesses make 2400 pixels. The saturations 0.02 and 0.05
    // fall on the slope of the chroma gate.
    for (int hue = 0; hue < 360; hue += 3)
        for (const double s : {0.02, 0.05, 0.3, 1.0})
            for (const double l : {0.05, 0.3, 0.5, 0.8, 0.97}) pixels.push_back(fromHsl(hue, s, l));

    for (const ColorMixer* mixer : {&several, &tiny, &all}) {
        const ColorMixerKernel kernel(*mixer);
        float worst = 0;
        for (const auto& in : pixels) {
            const auto out = kernel.apply(in);
            const auto ref = referenceMix(*mixer, in);
            worst = std::max({worst, std::fabs(out.r - ref.r), std::fabs(out.g - ref.g), std::fabs(out.b - ref.b)});
        }
        // Allows for single against double precision only; a differing constant or branch would
        // show up as a much larger gap.
        EXPECT_LT(worst, 2e-5f);
    }
}

TEST(ColorMixerKernel, HugeAndInvalidValuesStayFinite) {
    ColorMixer mixer;
    // These exceed what a float can hold. Red and orange pull in opposite directions and both
    // reach the first pixel, whose hue is 12°, so their sums could turn into infinity minus
    // infinity, which is NaN.
    mixer.red = {1e308, -1e308, 1e308};
    mixer.orange = {-1e308, 1e308, -1e308};
    // Zero times NaN is still NaN, so unless it is caught this value would spoil every pixel's
    // sum, even far from violet.
    mixer.violet.hue = std::nan("");
    const ColorMixerKernel kernel(mixer);
    for (const ColorMixerKernel::Rgb in : {ColorMixerKernel::Rgb{1, 0.2f, 0}, {1, 0, 0}, {NAN, 0.5f, 0}, {5, -3, 0.5f}}) {
        const auto out = kernel.apply(in);
        // Finite is not enough: whatever the input, each channel must also end up within 0 to 1.
        for (const float v : {out.r, out.g, out.b}) {
            EXPECT_TRUE(std::isfinite(v));
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 1.0f);
        }
    }
}

TEST(ColorMixerKernel, ARowGivesExactlyWhatEachPixelGivesOnItsOwn) {
    // Rows are mixed eight pixels at a time where the processor allows: every pixel of
    // a row, wherever it falls in a group of eight, must come out as the one-pixel
    // path gives it, bit for bit: hues across every sextant and band edge, greys,
    // the chroma gate's edges, values outside 0…1, NaN and ties between channels.
    ColorMixer several = severalMovedBands();
    ColorMixer hueOnly;  // a shift that wraps the hue past red
    hueOnly.magenta.hue = 1;
    hueOnly.red.hue = -1;
    ColorMixer huge;
    huge.green = {1e308, -1e308, 1e308};
    huge.blue.luminance = std::nan("");
    huge.yellow.saturation = 0.0004;
    ColorMixer all;
    for (const auto id : allCases<ColorMixerBandID>()) all.band(id) = {0.9, -0.6, 0.3};

    std::vector<float> row;
    for (int hue = 0; hue < 720; ++hue)
        for (const double s : {0.0, 0.015, 0.03, 0.08, 0.5, 1.0})
            for (const double l : {0.02, 0.5, 0.51, 0.99}) {
                const auto c = fromHsl(hue * 0.5, s, l);
                // The alpha varies from pixel to pixel, so one carried to the wrong place within a
                // group of eight would be noticed.
                row.insert(row.end(), {c.r, c.g, c.b, float(hue % 7) / 6});
            }
    const float odd[][4] = {{1.5f, -0.2f, 0.3f, 1},  {NAN, 0.5f, 0.1f, 1}, {0.2f, 0.2f, 0.7f, 0}, {0.7f, 0.7f, 0.2f, 1},
                            {-0.f, 0.f, 1.f, 1},      {1, 1, 1, 1},        {0, 0, 0, 1},          {4, 0.25f, -3, 0.5f},
                            {0.3f, 0.3f, 0.3001f, 1}, {INFINITY, 0, 0, 1}, {0.5f, 0.2f, 0.5f, 1}};
    for (const auto& px : odd) row.insert(row.end(), px, px + 4);
    // The grid gives 720 × 6 × 4 = 17280 pixels and 10 odd ones remain, 17290 in all: 2161 full
    // groups of eight and 2 pixels left over for the end of the row.
    row.resize(row.size() - 4);  // a row that does not end on a whole group of eight

    for (const ColorMixer* mixer : {&several, &hueOnly, &huge, &all}) {
        const ColorMixerKernel kernel(*mixer);
        // A fresh copy for each mixer, since the kernel works in place and the untouched row
        // supplies the one-pixel inputs below.
        std::vector<float> mixed = row;
        kernel.applyToRgba(mixed.data(), mixed.size() / 4);
        for (std::size_t i = 0; i < row.size(); i += 4) {
            const auto one = kernel.apply({row[i], row[i + 1], row[i + 2]});
            const float want[4] = {one.r, one.g, one.b, row[i + 3]};
            // Comparing bits tells 0 from -0, which == would treat as equal, and leaves no
            // tolerance for a last-digit difference between the two paths.
            for (std::size_t k = 0; k < 4; ++k)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(mixed[i + k]), std::bit_cast<std::uint32_t>(want[k]))
                    << "pixel " << i / 4 << " channel " << k << ": " << mixed[i + k] << " against " << want[k];
        }
    }
}

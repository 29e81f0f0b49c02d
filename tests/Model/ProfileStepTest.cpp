/*
 * Pins down how profile steps are read from JSON, written back, filled with defaults, turned into
 * pixel sizes, ordered by phase and grouped in the catalogue. The reading tests pass literal JSON
 * through stepJson to fromJson and compare the payload, or the kind and key path of the error; the
 * writing tests go the other way through toJson and compact. Most tests are tables, so a new rule
 * usually means a new row. The catalogue test alone touches shared state, the L10n key mode, and
 * resets it before its first assertion.
 */
#include "Model/LUTLibraryListing.h"
#include "Model/ProfileStep.h"
#include "Model/ProfileStepCatalog.h"

#include "Platform/L10n.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace quill;

namespace {

using P = ProfileStepPayload;
using S = ProfileScaleSpec;
using Kind = JsonDecodeError::Kind;

// A typing error in a literal is reported here, with the literal, and not mistaken for a decoding
// result. EXPECT is used because ASSERT returns without a value and cannot stand in a function
// that returns one; after a parse error the caller gets an empty object.
QJsonObject stepJson(const char* json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return doc.object();
}

// QJsonObject keeps its keys sorted, so the text is stable. That is why the expected literals list
// keys alphabetically, such as height, mode, sizing, width, and not in the order they were set.
QString compact(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// Written in lower case here but expected in upper case in written JSON. QUuid compares values, so
// either spelling read from JSON equals this constant.
const QUuid kLutID = QUuid::fromString(QStringLiteral("6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f"));

// These three helpers differ in the sizing form they put into the scale spec. They pass numbers on
// unchanged, so a row can ask for an edge of 0 or -4 and check what is made of it.
P scale(S::Dimensions d) { return P{P::Scale{{d}}}; }
P longEdge(qint64 n) { return P{P::Scale{{S::LongEdge{n}}}}; }
P shortEdge(qint64 n) { return P{P::Scale{{S::ShortEdge{n}}}}; }

// Hands out its entries in the order given. The defaults test depends on that order, since the
// first entry is the one a new LUT step takes.
class FakeLUTLibrary : public LUTLibraryListing {
public:
    explicit FakeLUTLibrary(std::vector<LUTLibraryEntry> items) : items_(std::move(items)) {}
    std::vector<LUTLibraryEntry> items() const override { return items_; }

private:
    std::vector<LUTLibraryEntry> items_;
};

// The reading rules, in their order: the first that applies decides.
struct ReadCase {
    // May hold several keys at once; such a row shows which key is chosen and that the others are
    // ignored.
    const char* json;
    P expected;
};

// The numbers in the row comments are positions in the reading order. Keys without settings count
// as soon as they are present, whatever their value; keys with settings count when they hold an
// object, and are passed over otherwise. Only rotate90 and the older gentleClean mix this: a
// rotate90 without an object is still a clockwise turn, and gentleClean: false still gives a look.
TEST(ProfileStepPayload, ReadsCurrentAndOlderFormsByFirstMatchingRule) {
    // Quarter turns are compared, not reduced modulo four: 5 gives ccw90, although 5 mod 4 is 1,
    // and -3 gives cw90 because it is below 2. A null setting counts as absent, so "edge": null
    // with "width": 700 gives 700. An unknown sizing such as "square" is read as dimensions. A
    // look without a dot size gets 2.0.
    const ReadCase cases[] = {
        // 1–3: presence alone decides, null included, before any later key.
        {R"({"dustScratch": {}})", P{P::DustScratch{}}},
        {R"({"dustScratch": null, "bakeDenoise": {}})", P{P::DustScratch{}}},
        {R"({"bakeDenoise": null})", P{P::BakeDenoise{}}},
        {R"({"bakeDeblur": 7, "colorize": {}})", P{P::BakeDeblur{}}},
        // 4: only an object chooses faceRestore.
        {R"({"faceRestore": {"model": "gfpgan13", "upscale": 4}, "colorize": {}})", P{P::FaceRestore{FaceRestoreModelID::gfpgan13, 4}}},
        {R"({"faceRestore": true, "colorize": {}})", P{P::Colorize{}}},
        {R"({"faceRestore": null, "colorize": {}})", P{P::Colorize{}}},
        // 6: older gentle-clean step.
        {R"({"gentleClean": {}})", P{P::Look{PhotoLook::gentleClean, 0.85, 2.0}}},
        {R"({"gentleClean": false, "autoWhiteBalance": {}})", P{P::Look{PhotoLook::gentleClean, 0.85, 2.0}}},
        {R"({"autoWhiteBalance": {}})", P{P::AutoWhiteBalance{}}},
        // 8: "ettr" is the older name.
        {R"({"autoEnhance": {}})", P{P::AutoEnhance{}}},
        {R"({"ettr": {}})", P{P::AutoEnhance{}}},
        {R"({"ettr": true, "crop": {"aspect": "square", "locked": true}})", P{P::AutoEnhance{}}},
        {R"({"crop": {"aspect": "ratio3x2", "locked": false}})", P{P::Crop{CropAspectRatio::ratio3x2, false}}},
        // 10: "turn" wins; else older quarter turns: <2 cw, 2 half, ≥3 ccw.
        {R"({"rotate90": {"turn": "ccw90"}})", P{P::Rotate90{ProfileRotateTurn::ccw90}}},
        {R"({"rotate90": {"turn": "deg180", "quarters": 3}})", P{P::Rotate90{ProfileRotateTurn::deg180}}},
        {R"({"rotate90": {"turn": null, "quarters": 2}})", P{P::Rotate90{ProfileRotateTurn::deg180}}},
        {R"({"rotate90": {}})", P{P::Rotate90{ProfileRotateTurn::cw90}}},
        {R"({"rotate90": {"quarters": -3}})", P{P::Rotate90{ProfileRotateTurn::cw90}}},
        {R"({"rotate90": {"quarters": 1}})", P{P::Rotate90{ProfileRotateTurn::cw90}}},
        {R"({"rotate90": {"quarters": 2}})", P{P::Rotate90{ProfileRotateTurn::deg180}}},
        {R"({"rotate90": {"quarters": 3}})", P{P::Rotate90{ProfileRotateTurn::ccw90}}},
        {R"({"rotate90": {"quarters": 5}})", P{P::Rotate90{ProfileRotateTurn::ccw90}}},
        // 11: older non-object form.
        {R"({"rotate90": true})", P{P::Rotate90{ProfileRotateTurn::cw90}}},
        {R"({"rotate90": null, "flipHorizontal": {}})", P{P::Rotate90{ProfileRotateTurn::cw90}}},
        {R"({"flipHorizontal": {}, "flipVertical": {}})", P{P::FlipHorizontal{}}},
        {R"({"flipVertical": {}})", P{P::FlipVertical{}}},
        {R"({"look": {"look": "sepia", "intensity": 0.5}})", P{P::Look{PhotoLook::sepia, 0.5, 2.0}}},
        {R"({"look": {"look": "dither", "intensity": 1, "ditherDotSize": 4.5}})", P{P::Look{PhotoLook::dither, 1, 4.5}}},
        // A later key is reached when an earlier one holds no object.
        {R"({"look": "sepia", "vignette": {"amount": 0.4}})", P{P::Vignette{0.4}}},
        {R"({"lut": {"id": "6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F"}})", P{P::LUT{kLutID, QString()}}},
        {R"({"lut": {"id": "6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f", "name": "Kodak"}})", P{P::LUT{kLutID, QStringLiteral("Kodak")}}},
        {R"({"filmGrain": {"preset": "coarse", "strength": 0.7}})", P{P::FilmGrain{FilmGrainPreset::coarse, 0.7}}},
        {R"({"vignette": {"amount": -0.25}})", P{P::Vignette{-0.25}}},
        // 18: edge sizes fall back to "width", then to a fixed count, and are at least 1.
        {R"({"scale": {"sizing": "longEdge"}})", longEdge(2048)},
        {R"({"scale": {"sizing": "shortEdge"}})", shortEdge(1600)},
        {R"({"scale": {"sizing": "shortEdge", "width": 0}})", shortEdge(1)},
        {R"({"scale": {"sizing": "longEdge", "edge": 1000, "width": 5}})", longEdge(1000)},
        {R"({"scale": {"sizing": "longEdge", "edge": null, "width": 700}})", longEdge(700)},
        {R"({"scale": {"sizing": "longEdge", "edge": -9}})", longEdge(1)},
        {R"({"scale": {"width": 800, "height": 600, "mode": "fit"}})", scale({800, 600, ScaleFitMode::fit})},
        {R"({"scale": {"sizing": "square", "width": 1, "height": 2, "mode": "fill"}})", scale({1, 2, ScaleFitMode::fill})},
        // Stored as read: no clamping of dimensions, however large or small.
        {R"({"scale": {"sizing": "dimensions", "width": 1000000000000, "height": -5, "mode": "fill"}})",
         scale({1000000000000, -5, ScaleFitMode::fill})},
    };
    for (const ReadCase& c : cases) {
        const auto read = P::fromJson(stepJson(c.json));
        // ASSERT, because the next line dereferences the result; the message names the row and the
        // decoder's reason.
        ASSERT_TRUE(read) << c.json << ": " << read.error().message().toStdString();
        EXPECT_EQ(*read, c.expected) << c.json;
    }
}

// Shared by the payload test and the step test further down.
struct FailCase {
    const char* json;
    Kind kind;
    // The full dotted path of the offending value, beginning with the prefix handed to fromJson.
    const char* key;
};

// Once a key with an object is chosen, an error inside it is final. The first faceRestore row has
// a valid colorize behind it and still fails; falling through would silently turn a damaged step
// into a different one.
TEST(ProfileStepPayload, ChosenObjectErrorsFailWithoutFallingThrough) {
    // The kinds follow one scheme: a missing setting is valueNotFound, a wrong JSON type is
    // typeMismatch, and a value of the right type that cannot be used is invalidValue, such as an
    // edge of 12.5, an unknown name or an identifier in braces. If no key applies, the error is
    // dataCorrupted and names the payload as a whole. So {"crop": null} reports "payload" and not
    // "payload.crop": the key was passed over, not chosen.
    const FailCase cases[] = {
        {R"({})", Kind::dataCorrupted, "payload"},
        {R"({"sharpen": {}})", Kind::dataCorrupted, "payload"},
        {R"({"crop": null})", Kind::dataCorrupted, "payload"},
        {R"({"scale": 1600})", Kind::dataCorrupted, "payload"},
        {R"({"faceRestore": {"model": "gfpgan14", "upscale": 2.5}, "colorize": {}})", Kind::invalidValue, "payload.faceRestore.upscale"},
        {R"({"faceRestore": {"model": "codeformer", "upscale": 2}})", Kind::invalidValue, "payload.faceRestore.model"},
        {R"({"faceRestore": {"upscale": 2}})", Kind::valueNotFound, "payload.faceRestore.model"},
        {R"({"crop": {"aspect": "square", "locked": "yes"}})", Kind::typeMismatch, "payload.crop.locked"},
        {R"({"crop": {"aspect": "square"}, "flipVertical": {}})", Kind::valueNotFound, "payload.crop.locked"},
        {R"({"rotate90": {"turn": "half"}})", Kind::invalidValue, "payload.rotate90.turn"},
        {R"({"rotate90": {"quarters": "two"}})", Kind::typeMismatch, "payload.rotate90.quarters"},
        {R"({"look": {"look": "sepia"}})", Kind::valueNotFound, "payload.look.intensity"},
        {R"({"look": {"look": "nope", "intensity": 1}})", Kind::invalidValue, "payload.look.look"},
        {R"({"look": {"look": "sepia", "intensity": 1, "ditherDotSize": "2"}})", Kind::typeMismatch, "payload.look.ditherDotSize"},
        {R"({"lut": {"id": "{6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f}"}})", Kind::invalidValue, "payload.lut.id"},
        {R"({"lut": {"name": "Kodak"}})", Kind::valueNotFound, "payload.lut.id"},
        {R"({"lut": {"id": "6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f", "name": 3}})", Kind::typeMismatch, "payload.lut.name"},
        {R"({"filmGrain": {"preset": "fine"}})", Kind::valueNotFound, "payload.filmGrain.strength"},
        {R"({"vignette": {}})", Kind::valueNotFound, "payload.vignette.amount"},
        {R"({"scale": {"sizing": 3}})", Kind::typeMismatch, "payload.scale.sizing"},
        {R"({"scale": {"sizing": "longEdge", "edge": "big"}})", Kind::typeMismatch, "payload.scale.edge"},
        {R"({"scale": {"sizing": "shortEdge", "edge": 12.5}})", Kind::invalidValue, "payload.scale.edge"},
        {R"({"scale": {"width": 800, "height": 600}})", Kind::valueNotFound, "payload.scale.mode"},
        {R"({"scale": {"width": 800, "height": 600, "mode": "stretch"}})", Kind::invalidValue, "payload.scale.mode"},
    };
    for (const FailCase& c : cases) {
        // The second argument is the path of the object being read; inner keys are appended to it
        // with dots.
        const auto read = P::fromJson(stepJson(c.json), QStringLiteral("payload"));
        ASSERT_FALSE(read) << c.json;
        EXPECT_EQ(read.error().kind, c.kind) << c.json << ": " << read.error().message().toStdString();
        EXPECT_EQ(read.error().key, QString::fromLatin1(c.key)) << c.json;
    }
    EXPECT_EQ(P::fromJson(stepJson("{}")).error().detail, QStringLiteral("Unknown ProfileStepPayload"));
}

// Each row is written, compared as text, read again and written once more. The edge rows show that
// the lower bound of 1 applies when writing too: longEdge(0) is written as 1.
TEST(ProfileStepPayload, WritesOneKeyWithTheCurrentForm) {
    const std::pair<P, const char*> cases[] = {
        {P{P::DustScratch{}}, R"({"dustScratch":{}})"},
        {P{P::BakeDenoise{}}, R"({"bakeDenoise":{}})"},
        {P{P::BakeDeblur{}}, R"({"bakeDeblur":{}})"},
        {P{P::Colorize{}}, R"({"colorize":{}})"},
        {P{P::AutoWhiteBalance{}}, R"({"autoWhiteBalance":{}})"},
        {P{P::AutoEnhance{}}, R"({"autoEnhance":{}})"},
        {P{P::FlipHorizontal{}}, R"({"flipHorizontal":{}})"},
        {P{P::FlipVertical{}}, R"({"flipVertical":{}})"},
        {P{P::FaceRestore{FaceRestoreModelID::gfpgan12, 3}}, R"({"faceRestore":{"model":"gfpgan12","upscale":3}})"},
        {P{P::Crop{CropAspectRatio::ratio16x9, false}}, R"({"crop":{"aspect":"ratio16x9","locked":false}})"},
        {P{P::Rotate90{ProfileRotateTurn::deg180}}, R"({"rotate90":{"turn":"deg180"}})"},
        {P{P::Look{PhotoLook::dokument, 0.5, 3}}, R"({"look":{"ditherDotSize":3,"intensity":0.5,"look":"dokument"}})"},
        {P{P::LUT{kLutID, QStringLiteral("Kodak")}}, R"({"lut":{"id":"6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F","name":"Kodak"}})"},
        {P{P::FilmGrain{FilmGrainPreset::medium, 0.4}}, R"({"filmGrain":{"preset":"medium","strength":0.4}})"},
        {P{P::Vignette{0.3}}, R"({"vignette":{"amount":0.3}})"},
        {scale({800, 600, ScaleFitMode::fit}), R"({"scale":{"height":600,"mode":"fit","sizing":"dimensions","width":800}})"},
        {longEdge(1000), R"({"scale":{"edge":1000,"sizing":"longEdge"}})"},
        {longEdge(0), R"({"scale":{"edge":1,"sizing":"longEdge"}})"},
        {shortEdge(-4), R"({"scale":{"edge":1,"sizing":"shortEdge"}})"},
    };
    for (const auto& [payload, json] : cases) {
        EXPECT_EQ(compact(payload.toJson()), QString::fromLatin1(json));
        // What is written reads back as written (edges below 1 come back as 1).
        const auto back = P::fromJson(payload.toJson());
        ASSERT_TRUE(back) << json;
        // Compared as JSON and not as payloads, because longEdge(0) need not equal the longEdge(1)
        // that its own text gives.
        EXPECT_EQ(back->toJson(), payload.toJson()) << json;
    }
    // Older forms are read but written in the current form.
    EXPECT_EQ(compact(P::fromJson(stepJson(R"({"ettr": {}})"))->toJson()), QStringLiteral(R"({"autoEnhance":{}})"));
    // The quarter count disappears in favour of the named turn, so a step read from the older form
    // and saved again no longer depends on the older rule.
    EXPECT_EQ(compact(P::fromJson(stepJson(R"({"rotate90": {"quarters": 2}})"))->toJson()),
              QStringLiteral(R"({"rotate90":{"turn":"deg180"}})"));
}

// The first table runs with both sources filled, so the face model and the LUT must come from
// them; the checks after it cover sources that have nothing to offer.
TEST(ProfileStepPayload, DefaultPayloadsForNewSteps) {
    using K = ProfileStepKind;
    // Two entries, so that the row expecting "Portra" shows the first one is taken.
    const FakeLUTLibrary library({{kLutID, QStringLiteral("Portra")}, {QUuid::createUuid(), QStringLiteral("Velvia")}});
    ProfileStepDefaultSources sources;
    // The sources hold a plain pointer, so the library has to live as long as they are used.
    sources.lutLibrary = &library;
    // Deliberately not gfpgan14, the fallback checked below; otherwise a source that is never
    // asked would go unnoticed.
    sources.preferredFaceModel = [] { return FaceRestoreModelID::gfpgan12; };

    const std::pair<K, P> cases[] = {
        {K::dustScratch, P{P::DustScratch{}}},
        {K::bakeDenoise, P{P::BakeDenoise{}}},
        {K::bakeDeblur, P{P::BakeDeblur{}}},
        {K::faceRestore, P{P::FaceRestore{FaceRestoreModelID::gfpgan12, 2}}},
        {K::colorize, P{P::Colorize{}}},
        {K::autoWhiteBalance, P{P::AutoWhiteBalance{}}},
        {K::autoEnhance, P{P::AutoEnhance{}}},
        {K::crop, P{P::Crop{CropAspectRatio::square, true}}},
        {K::rotate90, P{P::Rotate90{ProfileRotateTurn::cw90}}},
        {K::flipHorizontal, P{P::FlipHorizontal{}}},
        {K::flipVertical, P{P::FlipVertical{}}},
        {K::look, P{P::Look{PhotoLook::dokument, 0.85, 2.0}}},
        {K::lut, P{P::LUT{kLutID, QStringLiteral("Portra")}}},
        {K::filmGrain, P{P::FilmGrain{FilmGrainPreset::fine, 0.2}}},
        {K::vignette, P{P::Vignette{0.3}}},
        {K::scale, scale({1600, 1600, ScaleFitMode::fill})},
    };
    // Makes a kind added to the enum fail here until it has a row with its expected default.
    ASSERT_EQ(std::size(cases), allCases<K>().size());
    for (const auto& [kind, expected] : cases) {
        const P payload = P::defaultPayload(kind, sources);
        EXPECT_EQ(payload, expected) << rawValue(kind).toStdString();
        // Ties the two directions together: the payload made for a kind must report that same
        // kind.
        EXPECT_EQ(payload.kind(), kind);
    }

    // Nothing installed and an empty library: the fallback face model, and a LUT
    // step that names no LUT yet (a new identifier each time).
    EXPECT_EQ(P::defaultPayload(K::faceRestore), (P{P::FaceRestore{FaceRestoreModelID::gfpgan14, 2}}));
    const FakeLUTLibrary empty({});
    // One call has an empty library and no face model source, the other no sources at all. Both
    // must give a usable step, so the pointer and the callable may each be unset.
    const P a = P::defaultPayload(K::lut, {&empty, {}});
    const P b = P::defaultPayload(K::lut);
    // The identifier is filled in even though no LUT stands behind it; the empty name is what
    // marks the step as not yet pointing to one.
    EXPECT_FALSE(a.get<P::LUT>()->id.isNull());
    EXPECT_TRUE(a.get<P::LUT>()->name.isEmpty());
    EXPECT_NE(a.get<P::LUT>()->id, b.get<P::LUT>()->id);
}

struct SizeCase {
    S spec;
    // Width divided by height: above 1 is landscape, below 1 portrait.
    double aspect;
    ScalePixelSize expected;
};

// At an aspect of 1.5 the long edge is the width, so 2000 gives a height of 2000 / 1.5 = 1333.3,
// rounded to 1333. At 0.75 the long edge is the height, and the width is 2000 × 0.75 = 1500. The
// short edge works the other way round: 1000 at 1.5 gives a width of 1500.
TEST(ProfileScaleSpec, TargetSizeKeepsAspectAndRoundsHalvesAway) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // An aspect that is zero, negative or NaN is treated as square. Infinity is not: 1000 / inf is
    // 0, raised to the minimum of 1, and 1e-300 does the same to the width. Explicit dimensions
    // ignore the aspect, and each side is raised to at least 1 by itself.
    const SizeCase cases[] = {
        {{S::LongEdge{2000}}, 1.5, {2000, 1333}},
        {{S::ShortEdge{1000}}, 1.5, {1500, 1000}},
        {{S::LongEdge{2000}}, 0.75, {1500, 2000}},
        {{S::ShortEdge{1000}}, 0.75, {1000, 1333}},
        {{S::LongEdge{500}}, 0, {500, 500}},
        {{S::LongEdge{500}}, -2, {500, 500}},
        {{S::ShortEdge{500}}, nan, {500, 500}},
        {{S::Dimensions{0, -5, ScaleFitMode::fit}}, 1.5, {1, 1}},
        {{S::Dimensions{800, 600, ScaleFitMode::fill}}, 0.2, {800, 600}},
        {{S::LongEdge{3}}, 4, {3, 1}},       // 0.75 goes to 1
        {{S::LongEdge{5}}, 2, {5, 3}},       // 2.5 rounds away from zero
        {{S::ShortEdge{5}}, 0.5, {5, 10}},
        {{S::ShortEdge{3}}, 1.5, {5, 3}},    // 4.5 rounds away from zero
        {{S::LongEdge{0}}, 1, {1, 1}},
        {{S::LongEdge{1000}}, inf, {1000, 1}},
        {{S::LongEdge{1000}}, 1e-300, {1, 1000}},
        {{S::LongEdge{1000}}, 1.0, {1000, 1000}},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(c.spec.targetSize(c.aspect), c.expected) << c.aspect << " → " << c.spec.targetSize(c.aspect).width << "×"
                                                           << c.spec.targetSize(c.aspect).height;
    }
}

// Two limits act together, one per side and one on the pixel count. A strip of kMaxSide by 1
// passes, one pixel more on either side fails, and a square of kMaxSide passes the first limit but
// not the second. 23170 squared fits, while 23171 squared is 536,895,241 and exceeds 2^29 =
// 536,870,912. A side of 0 never fits.
TEST(ProfileScaleSpec, PixelBudgetBoundsWhatStoredStepsMayAskFor) {
    const std::pair<ScalePixelSize, bool> cases[] = {
        {{1, 1}, true},
        {{S::kMaxSide, 1}, true},
        {{S::kMaxSide + 1, 1}, false},
        {{1, S::kMaxSide + 1}, false},
        {{23170, 23170}, true},   // 536,848,900 pixels
        {{23171, 23171}, false},  // just over 2^29
        {{S::kMaxSide, S::kMaxSide}, false},
        {{0, 10}, false},
    };
    for (const auto& [size, fits] : cases)
        EXPECT_EQ(S::fitsPixelBudget(size), fits) << size.width << "×" << size.height;

    // Sizes far beyond the budget saturate rather than overflow, and never fit.
    const double inf = std::numeric_limits<double>::infinity();
    // Each spec aims at a different overflow. The largest qint64 times 3 is about 2.8e19 and no
    // longer fits the type, and converting such a double to an integer is undefined in C++.
    // Dividing it by 1e-300 gives infinity. For the huge dimensions it is the product of the sides
    // that would overflow in the budget check.
    const qint64 huge = std::numeric_limits<qint64>::max();
    for (const auto& [spec, aspect] : {std::pair{S{S::LongEdge{huge}}, 1e6}, std::pair{S{S::ShortEdge{huge}}, 3.0},
                                      std::pair{S{S::ShortEdge{100}}, inf}, std::pair{S{S::ShortEdge{huge}}, 1e-300},
                                      std::pair{S{S::Dimensions{huge, huge, ScaleFitMode::fit}}, 1.0}}) {
        const ScalePixelSize size = spec.targetSize(aspect);
        // A wrapped conversion would typically show up as a negative side, which these two checks
        // catch before the budget is asked.
        EXPECT_GE(size.width, 1);
        EXPECT_GE(size.height, 1);
        EXPECT_FALSE(S::fitsPixelBudget(size));
    }
}

// A fresh identifier for each step, so the sorting test can follow single steps through the
// reordering.
ProfileStep step(P payload) { return ProfileStep{QUuid::createUuid(), std::move(payload)}; }

std::vector<ProfileStepKind> kinds(const std::vector<ProfileStep>& steps) {
    std::vector<ProfileStepKind> out;
    for (const ProfileStep& s : steps) out.push_back(s.kind());
    return out;
}

// Restoration is phase 0, scaling is phase 2, and everything between them is phase 1. Sorting may
// move steps between phases but not within one, because the user's order inside a phase has to
// survive.
TEST(ProfileStep, PhasesAndStableSort) {
    using K = ProfileStepKind;
    const std::set<K> restoration{K::dustScratch, K::bakeDenoise, K::bakeDeblur, K::faceRestore, K::colorize};
    for (K kind : allCases<K>()) {
        // Anything neither listed above nor scale is expected in phase 1, so a new kind has to be
        // placed here on purpose if it belongs elsewhere.
        const int expected = kind == K::scale ? 2 : restoration.contains(kind) ? 0 : 1;
        EXPECT_EQ(P::defaultPayload(kind).phase(), expected) << rawValue(kind).toStdString();
    }

    EXPECT_TRUE(ProfileStep::sortedByPhase({}).empty());
    // The phases are 2, 1, 0, 1, 0. Phase 0 comes out as faceRestore before bakeDenoise, their
    // order here and not the order of the enum; then look and crop, then scale.
    const std::vector<ProfileStep> mixed{step(longEdge(100)), step(P{P::Look{}}), step(P{P::FaceRestore{}}),
                                         step(P{P::Crop{}}), step(P{P::BakeDenoise{}})};
    const auto sorted = ProfileStep::sortedByPhase(mixed);
    EXPECT_EQ(kinds(sorted), (std::vector{K::faceRestore, K::bakeDenoise, K::look, K::crop, K::scale}));
    // The step is moved whole and keeps its identifier; sorting does not make new ones.
    EXPECT_EQ(sorted[0].id, mixed[2].id);
    // Sorting a sorted list changes nothing, so it can be repeated at will.
    EXPECT_EQ(ProfileStep::sortedByPhase(sorted), sorted);

    // Steps of one phase keep their order, told apart by identity.
    const std::vector<ProfileStep> same{step(shortEdge(10)), step(P{P::Look{PhotoLook::sepia, 1, 2}}), step(longEdge(20)),
                                        step(P{P::Look{PhotoLook::mono, 1, 2}}), step(P{P::AutoEnhance{}}),
                                        step(P{P::Colorize{}})};
    const auto kept = ProfileStep::sortedByPhase(same);
    // The phases are 2, 1, 2, 1, 1, 0, which gives the indexes 5, then 1, 3, 4, then 0, 2. The two
    // looks and the two scales share a kind, so only the identifiers reveal a swap.
    const std::vector<QUuid> expectedOrder{same[5].id, same[1].id, same[3].id, same[4].id, same[0].id, same[2].id};
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].id, expectedOrder[i]) << i;
}

// Both members are required, and the identifier is written in upper case without braces.
TEST(ProfileStep, JsonNeedsIdAndPayload) {
    const ProfileStep s{kLutID, P{P::Crop{CropAspectRatio::ratio4x3, true}}};
    EXPECT_EQ(compact(s.toJson()),
              QStringLiteral(R"({"id":"6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F","payload":{"crop":{"aspect":"ratio4x3","locked":true}}})"));
    EXPECT_EQ(ProfileStep::fromJson(s.toJson()), s);

    // The prefix "s" grows on the way down: a wrong type inside crop is reported as
    // s.payload.crop.aspect, while an unknown payload key stops at s.payload.
    const FailCase cases[] = {
        {R"({"payload": {"colorize": {}}})", Kind::valueNotFound, "s.id"},
        {R"({"id": "6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f"})", Kind::valueNotFound, "s.payload"},
        {R"({"id": "6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f", "payload": "colorize"})", Kind::typeMismatch, "s.payload"},
        {R"({"id": "6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f", "payload": {"crop": {"aspect": 1, "locked": true}}})",
         Kind::typeMismatch, "s.payload.crop.aspect"},
        {R"({"id": "6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f", "payload": {"blur": {}}})", Kind::dataCorrupted, "s.payload"},
    };
    for (const FailCase& c : cases) {
        const auto read = ProfileStep::fromJson(stepJson(c.json), QStringLiteral("s"));
        ASSERT_FALSE(read) << c.json;
        EXPECT_EQ(read.error().kind, c.kind) << c.json;
        EXPECT_EQ(read.error().key, QString::fromLatin1(c.key)) << c.json;
    }
}

TEST(ProfileStepCatalog, FourGroupsOfFourteenKinds) {
    // Key mode is needed only while the groups are built, since the titles are then held as texts.
    // It is reset before the first ASSERT, because a failing ASSERT leaves the test at once and
    // would leave the mode on for later tests.
    L10n::setKeysAsTextsForTesting(true);
    const auto groups = ProfileStepCatalog::groups();
    L10n::resetForTesting();
    using K = ProfileStepKind;
    // Also guards the loop below, which indexes the two four-element arrays by group.
    ASSERT_EQ(groups.size(), 4u);
    const std::pair<const char*, std::vector<K>> expected[] = {
        {"restore", {K::bakeDenoise, K::faceRestore, K::colorize}},
        {"auto", {K::autoWhiteBalance, K::autoEnhance}},
        {"geometry", {K::crop, K::rotate90, K::flipHorizontal, K::flipVertical, K::scale}},
        {"look", {K::look, K::lut, K::filmGrain, K::vignette}},
    };
    const char* titles[] = {"profileStep.groupRestore", "profileStep.groupAuto", "profileStep.groupGeometry",
                            "profileStep.groupLook"};
    // Collects the kinds of all groups. They hold 3 + 2 + 5 + 4 = 14 entries, so a set of 14 shows
    // that no kind is offered twice.
    std::set<K> offered;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(groups[i].id, QString::fromLatin1(expected[i].first));
        EXPECT_EQ(groups[i].title, QString::fromLatin1(titles[i]));
        EXPECT_EQ(groups[i].kinds, expected[i].second);
        offered.insert(groups[i].kinds.begin(), groups[i].kinds.end());
    }
    EXPECT_EQ(offered.size(), 14u);
    // These two kinds are left out of the catalogue but remain valid: they still have defaults and
    // are still read and written.
    EXPECT_FALSE(offered.contains(K::dustScratch));
    EXPECT_FALSE(offered.contains(K::bakeDeblur));
}

}  // namespace

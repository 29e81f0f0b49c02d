/*
 * Checks edit profiles: reading them from JSON, turning the keys of older profiles into steps,
 * writing them back, and the queries on their step list. profileJson builds an object from the
 * required keys plus a case's own, decode reads it and expects success, and failing cases call
 * fromJson directly to look at the error's kind and key. step and kinds help to build and compare
 * step lists. The end covers output quality, file extensions, the built-in JPEG profile, and the
 * titles, colours and naming choices of the enumerations.
 */
#include "Model/EditProfile.h"
#include "Model/ExportSaveFormat.h"

#include "Platform/L10n.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <limits>

using namespace quill;

namespace {

using P = ProfileStepPayload;
using K = ProfileStepKind;
using Kind = JsonDecodeError::Kind;

// Checks the parse as well. A mistyped literal would otherwise become an empty object, and a case
// expecting an error would report a missing id instead of the problem it was written for.
QJsonObject obj(const QString& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    return doc.object();
}

// A profile object with the three required keys and `extra` keys after them.
QJsonObject profileJson(const char* extra = "") {
    // The text is left open here and closed after the extra part. That part has to be bare key and
    // value pairs, with no braces around them and no leading comma.
    QString json = QStringLiteral(R"({"id": "0f8fad5b-d9cb-469f-a165-70867728950e", "name": "Scans", "color": "teal")");
    if (*extra) json += QStringLiteral(", ") + QString::fromUtf8(extra);
    return obj(json + QLatin1Char('}'));
}

// Carries on with a default profile after a failed read, so later checks in the same test can fail
// as well; the first failure is the one to look at.
EditProfile decode(const QJsonObject& o) {
    auto decoded = EditProfile::fromJson(o);
    EXPECT_TRUE(decoded) << (decoded ? "" : decoded.error().message().toStdString());
    return decoded.value_or(EditProfile{});
}

// Leaves out identifiers and payloads, for tests that care only about which steps there are and in
// what order.
std::vector<K> kinds(const std::vector<ProfileStep>& steps) {
    std::vector<K> out;
    for (const ProfileStep& s : steps) out.push_back(s.kind());
    return out;
}

// Each call makes a new random identifier, so two steps built from the same payload are not equal.
// To compare a step later, keep the object.
ProfileStep step(P payload) { return ProfileStep{QUuid::createUuid(), std::move(payload)}; }

// Only id, name and color are required. The bookmark and the path hint have no default value at
// all, while the prefix is an empty text.
TEST(EditProfile, RequiredKeysOnlyGiveTheDefaults) {
    const EditProfile p = decode(profileJson());
    EXPECT_EQ(p.id, QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")));
    EXPECT_EQ(p.name, QStringLiteral("Scans"));
    EXPECT_EQ(p.color, ProfileColorLabel::teal);
    EXPECT_EQ(p.sortOrder, 0);
    EXPECT_TRUE(p.copiesOnly);
    EXPECT_EQ(p.destination, ProfileDestination::besideOriginal);
    EXPECT_FALSE(p.destinationBookmark);
    EXPECT_FALSE(p.destinationPathHint);
    EXPECT_EQ(p.naming, ProfileNamingStyle::dateSerial);
    EXPECT_TRUE(p.namingPrefix.isEmpty());
    EXPECT_EQ(p.outputFormat, ProfileOutputFormat::matchSource);
    EXPECT_EQ(p.outputQuality, 0.92);
    EXPECT_EQ(p.exportSerial, 1);
    EXPECT_TRUE(p.steps.empty());
    // Null optional keys count as absent.
    EXPECT_EQ(decode(profileJson(R"("sortOrder": null, "destination": null, "destinationBookmark": null, "steps": null)")), p);
}

// A single bad value rejects the profile; no partly read one is returned. The key in the error is
// a full path with list positions, and the error text is streamed into each check to tell the
// cases apart.
TEST(EditProfile, UnreadableValuesFailTheWholeProfileNamingTheKey) {
    struct Case {
        QJsonObject json;
        Kind kind;
        const char* key;
    };
    // A required key that is missing or null is valueNotFound. An unknown name, a malformed
    // identifier or a fraction for a whole number is invalidValue. Bad Base64 and an unknown kind
    // of payload are dataCorrupted.
    const Case cases[] = {
        {obj(R"({"name": "A", "color": "teal"})"), Kind::valueNotFound, "id"},
        {obj(R"({"id": "0f8fad5b-d9cb-469f-a165-70867728950e", "name": null, "color": "teal"})"), Kind::valueNotFound, "name"},
        {obj(R"({"id": "0f8fad5b-d9cb-469f-a165-70867728950e", "name": "A"})"), Kind::valueNotFound, "color"},
        {obj(R"({"id": "0f8fad5b-d9cb-469f-a165-70867728950e", "name": "A", "color": "crimson"})"), Kind::invalidValue, "color"},
        {obj(R"({"id": "not a uuid", "name": "A", "color": "teal"})"), Kind::invalidValue, "id"},
        {profileJson(R"("sortOrder": 1.5)"), Kind::invalidValue, "sortOrder"},
        {profileJson(R"("copiesOnly": "yes")"), Kind::typeMismatch, "copiesOnly"},
        {profileJson(R"("destination": "desktop")"), Kind::invalidValue, "destination"},
        {profileJson(R"("destinationBookmark": "not base64!")"), Kind::dataCorrupted, "destinationBookmark"},
        {profileJson(R"("destinationBookmark": 12)"), Kind::typeMismatch, "destinationBookmark"},
        {profileJson(R"("destinationPathHint": ["a"])"), Kind::typeMismatch, "destinationPathHint"},
        {profileJson(R"("naming": "random")"), Kind::invalidValue, "naming"},
        {profileJson(R"("outputFormat": "tiff")"), Kind::invalidValue, "outputFormat"},
        {profileJson(R"("outputQuality": "high")"), Kind::typeMismatch, "outputQuality"},
        {profileJson(R"("exportSerial": true)"), Kind::typeMismatch, "exportSerial"},
        {profileJson(R"("steps": {})"), Kind::typeMismatch, "steps"},
        {profileJson(R"("steps": [7])"), Kind::typeMismatch, "steps[0]"},
        // A wrong type inside the object a step's payload chose fails everything.
        {profileJson(R"("steps": [{"id": "0f8fad5b-d9cb-469f-a165-70867728950f", "payload": {"colorize": {}}},
                                  {"id": "0f8fad5b-d9cb-469f-a165-70867728950a", "payload": {"crop": {"aspect": "square", "locked": 1}}}])"),
         Kind::typeMismatch, "steps[1].payload.crop.locked"},
        {profileJson(R"("steps": [{"id": "0f8fad5b-d9cb-469f-a165-70867728950f", "payload": {"sharpen": {}}}])"),
         Kind::dataCorrupted, "steps[0].payload"},
        {profileJson(R"("steps": [{"payload": {"colorize": {}}}])"), Kind::valueNotFound, "steps[0].id"},
        // Older keys are checked only when they are used.
        {profileJson(R"("forcedCropAspect": "golden")"), Kind::invalidValue, "forcedCropAspect"},
        {profileJson(R"("seedAdjustments": {"look": "neon"})"), Kind::invalidValue, "seedAdjustments.look"},
        {profileJson(R"("seedAdjustments": true)"), Kind::typeMismatch, "seedAdjustments"},
        {profileJson(R"("applyETTR": 1)"), Kind::typeMismatch, "applyETTR"},
    };
    for (const Case& c : cases) {
        const auto read = EditProfile::fromJson(c.json);
        // Stops the test at the first case that reads without error, since error() may not be
        // called then.
        ASSERT_FALSE(read) << c.key;
        EXPECT_EQ(read.error().kind, c.kind) << c.key << ": " << read.error().message().toStdString();
        EXPECT_EQ(read.error().key, QString::fromLatin1(c.key)) << read.error().message().toStdString();
    }
    // With "steps" present, the older keys are not read at all.
    EXPECT_TRUE(EditProfile::fromJson(profileJson(R"("steps": [], "forcedCropAspect": "golden", "seedAdjustments": 4)")));
    // Errors inside a list of profiles carry the list's path.
    EXPECT_EQ(EditProfile::fromJson(profileJson(R"("naming": 3)"), QStringLiteral("profiles[2]")).error().key,
              QStringLiteral("profiles[2].naming"));
}

// The stored order is not kept. After dustScratch is dropped, scale, bakeDenoise and look come out
// as bakeDenoise, look, scale. The applyETTR key adds no step, because a steps key is present.
TEST(EditProfile, StepsDropDustScratchAndComeInPhaseOrder) {
    const EditProfile p = decode(profileJson(R"("steps": [
        {"id": "00000000-0000-0000-0000-000000000001", "payload": {"dustScratch": {}}},
        {"id": "00000000-0000-0000-0000-000000000002", "payload": {"scale": {"sizing": "longEdge", "edge": 900}}},
        {"id": "00000000-0000-0000-0000-000000000003", "payload": {"bakeDenoise": {}}},
        {"id": "00000000-0000-0000-0000-000000000004", "payload": {"look": {"look": "mono", "intensity": 1}}}],
        "applyETTR": true)"));
    EXPECT_EQ(kinds(p.steps), (std::vector{K::bakeDenoise, K::look, K::scale}));
    // Sorting moves whole steps, so each keeps the identifier it had in the file.
    EXPECT_EQ(p.steps[0].id, QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000003")));

    // Present but empty steps win over the older keys.
    EXPECT_TRUE(decode(profileJson(R"("steps": [], "applyETTR": true)")).steps.empty());
}

// The expected payloads are listed in the order in which the conversion has to produce them.
struct V2Case {
    const char* extra;
    std::vector<P> expected;
};

// A profile without a steps key gets its steps from the older flags, the forced crop and parts of
// the seed adjustments. Only look, grain, vignette and a gentle-clean match are taken from the
// seed; its exposure and crop are dropped.
TEST(EditProfile, VersionTwoKeysBecomeSteps) {
    // The step that stands for gentle clean. It comes either from runGentleClean or from a seed
    // whose detail values are close to the preset, and appears once when both apply.
    const P gentle{P::Look{PhotoLook::gentleClean, 0.85, 2.0}};
    // A match needs denoise less than 0.05 from 0.35 and sharpen less than 0.05 from 0.22. With
    // 0.3001 and 0.2699 both are 0.0499 away, so it matches. A seed that names the gentleClean
    // look itself keeps its own intensity, 0.5, and gets no second step. In the row with all keys,
    // two look steps stand apart, so the list is not grouped by kind.
    const V2Case cases[] = {
        {R"("applyETTR": true, "forcedCropAspect": "square")", {P{P::AutoEnhance{}}, P{P::Crop{CropAspectRatio::square, false}}}},
        {R"("forcedCropAspect": "ratio3x2", "lockCropAspect": true)", {P{P::Crop{CropAspectRatio::ratio3x2, true}}}},
        {R"("forcedCropAspect": "free", "lockCropAspect": true)", {}},
        {R"("forcedCropAspect": "original")", {}},
        {R"("lockCropAspect": true)", {}},
        {R"("applyETTR": false, "applyAutoWhiteBalance": false, "runGentleClean": false)", {}},
        // All of them, in the conversion's order.
        {R"("applyETTR": true, "applyAutoWhiteBalance": true, "runGentleClean": true, "forcedCropAspect": "ratio16x9",
            "seedAdjustments": {"look": "sepia", "lookIntensity": 0.6, "ditherDotSize": 3, "filmGrain": "coarse",
                                "filmGrainStrength": 0.5, "vignette": 0.25})",
         {gentle, P{P::AutoWhiteBalance{}}, P{P::AutoEnhance{}}, P{P::Crop{CropAspectRatio::ratio16x9, false}},
          P{P::Look{PhotoLook::sepia, 0.6, 3}}, P{P::FilmGrain{FilmGrainPreset::coarse, 0.5}}, P{P::Vignette{0.25}}}},
        // Strict thresholds: exactly 0.001 gives no step.
        {R"("seedAdjustments": {"look": "sepia", "lookIntensity": 0.7, "filmGrain": "fine", "filmGrainStrength": 0.001})",
         {P{P::Look{PhotoLook::sepia, 0.7, 2}}}},
        {R"("seedAdjustments": {"filmGrain": "fine", "filmGrainStrength": 0.0011, "vignette": 0.001})",
         {P{P::FilmGrain{FilmGrainPreset::fine, 0.0011}}}},
        {R"("seedAdjustments": {"filmGrain": "off", "filmGrainStrength": 0.9, "vignette": 0.0011})", {P{P::Vignette{0.0011}}}},
        // A seed matching the gentle-clean preset's detail values.
        {R"("seedAdjustments": {"denoise": 0.35, "sharpen": 0.22})", {gentle}},
        {R"("seedAdjustments": {"denoise": 0.35, "sharpen": 0.22}, "runGentleClean": true)", {gentle}},
        {R"("seedAdjustments": {"denoise": 0.3001, "sharpen": 0.2699})", {gentle}},
        {R"("seedAdjustments": {"denoise": 0.4, "sharpen": 0.22})", {}},   // 0.05 apart: no match
        {R"("seedAdjustments": {"denoise": 0.35, "sharpen": 0.17})", {gentle}},  // 0.04999…
        {R"("seedAdjustments": {"denoise": 0.35, "sharpen": 0.22, "look": "gentleClean", "lookIntensity": 0.5})",
         {P{P::Look{PhotoLook::gentleClean, 0.5, 2}}}},
        // The rest of the seed is discarded.
        {R"("seedAdjustments": {"exposure": 1.5, "cropAspect": "square"})", {}},
    };
    for (const V2Case& c : cases) {
        const EditProfile p = decode(profileJson(c.extra));
        // Old keys carry no step identifiers, so the conversion has to supply them. The payloads
        // are compared alone, and the identifiers are only checked for not being null.
        std::vector<P> payloads;
        for (const ProfileStep& s : p.steps) payloads.push_back(s.payload);
        EXPECT_EQ(payloads, c.expected) << c.extra;
        for (const ProfileStep& s : p.steps) EXPECT_FALSE(s.id.isNull());
    }
}

// Begins with a profile converted from older keys, to show that saving writes its steps and none
// of the keys they came from.
TEST(EditProfile, WritesCurrentKeysOnlyAndReadsBackEqual) {
    EditProfile p = decode(profileJson(R"("applyETTR": true, "forcedCropAspect": "square", "lockCropAspect": true)"));
    p.naming = ProfileNamingStyle::prefix;
    p.namingPrefix = QStringLiteral("scan_");
    p.outputFormat = ProfileOutputFormat::heic;
    p.outputQuality = 0.8;
    p.sortOrder = -3;
    p.exportSerial = 41;
    p.copiesOnly = false;
    // Reading sorts steps by phase, so the list has to be in that order already to come back
    // equal. Scale goes after the crop, which makes appending it right.
    p.steps.push_back(step(P{P::Scale{{ProfileScaleSpec::ShortEdge{1200}}}}));

    const QJsonObject written = p.toJson();
    // The bookmark and the path hint are missing from this list because they are not set; neither
    // is written as null.
    EXPECT_EQ(written.keys(), (QStringList{"color", "copiesOnly", "destination", "exportSerial", "id", "name", "naming",
                                           "namingPrefix", "outputFormat", "outputQuality", "sortOrder", "steps"}));
    EXPECT_EQ(written.value(QStringLiteral("id")).toString(), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    // Two steps from the conversion, auto enhance and crop, and the scale step added above.
    EXPECT_EQ(written.value(QStringLiteral("steps")).toArray().size(), 3);
    const QByteArray text = QJsonDocument(written).toJson();
    EXPECT_EQ(EditProfile::fromJson(QJsonDocument::fromJson(text).object()), p);

    p.destination = ProfileDestination::fixedFolder;
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end: 2 bytes, 8 letters and 1 byte make 11. The literal is split since "\x01b" would
    // be read as one longer hex escape.
    p.destinationBookmark = QByteArray("\x00\x01" "bookmark\xff", 11);
    p.destinationPathHint = QStringLiteral("/Volumes/Photos/Out");
    const QJsonObject withFolder = p.toJson();
    // Standard Base64 with padding: 11 bytes give 16 characters, and the "/" shows that the URL
    // variant is not used.
    EXPECT_EQ(withFolder.value(QStringLiteral("destinationBookmark")).toString(), QStringLiteral("AAFib29rbWFya/8="));
    EXPECT_EQ(EditProfile::fromJson(QJsonDocument::fromJson(QJsonDocument(withFolder).toJson()).object()), p);
}

TEST(EditProfile, EqualityComparesStepsInOrder) {
    EditProfile a = EditProfile::builtInJPEGExport(0);
    a.steps = {step(P{P::Look{}}), step(P{P::Vignette{}})};
    // A copy keeps the step identifiers. Building the same steps again would give new ones, and
    // the profiles would differ.
    EditProfile b = a;
    EXPECT_EQ(a, b);
    std::swap(b.steps[0], b.steps[1]);
    EXPECT_NE(a, b);
    b = a;
    // The identifier takes part in the comparison, so the same payload under a new identifier is
    // another step.
    b.steps[1].id = QUuid::createUuid();
    EXPECT_NE(a, b);
    b = a;
    b.destinationPathHint = QString();
    EXPECT_NE(a, b);  // an empty hint is not no hint
}

// Queries look at the first step of a kind in list order, whatever later ones of that kind say.
TEST(EditProfile, StepQueries) {
    const ProfileStep unlockedSquare = step(P{P::Crop{CropAspectRatio::square, false}});
    const ProfileStep lockedWide = step(P{P::Crop{CropAspectRatio::ratio16x9, true}});
    const ProfileStep face = step(P{P::FaceRestore{FaceRestoreModelID::gfpgan13, 4}});
    const ProfileStep scale = step(P{P::Scale{{ProfileScaleSpec::LongEdge{3000}}}});
    EditProfile p;
    // Both crop steps are here on purpose: the unlocked one stands first and hides the locked one
    // until it is removed.
    p.steps = {face, unlockedSquare, lockedWide, scale};

    EXPECT_EQ(p.firstStep(K::crop), unlockedSquare);
    EXPECT_FALSE(p.firstStep(K::lut));
    EXPECT_TRUE(p.containsStep(K::scale));
    EXPECT_FALSE(p.containsStep(K::colorize));
    EXPECT_EQ(p.lockedCropAspect(), std::nullopt);  // only the first crop step counts
    EXPECT_EQ(p.scaleSpec(), (ProfileScaleSpec{ProfileScaleSpec::LongEdge{3000}}));
    EXPECT_EQ(p.faceRestoreSettings(), (EditProfile::FaceRestoreSettings{FaceRestoreModelID::gfpgan13, 4}));

    // Now the 16:9 step is the first crop, so its lock takes effect.
    p.removeStep(unlockedSquare.id);
    EXPECT_EQ(p.lockedCropAspect(), CropAspectRatio::ratio16x9);
    // Puts a second copy of the step in the list, under the identifier it already has there, so
    // one removal has to take out both.
    p.steps.insert(p.steps.begin(), lockedWide);
    p.removeStep(lockedWide.id);  // every step with the identifier
    EXPECT_EQ(p.steps, (std::vector{face, scale}));
    EXPECT_EQ(p.lockedCropAspect(), std::nullopt);
    // An identifier that no step has changes nothing and is no error.
    p.removeStep(QUuid::createUuid());
    EXPECT_EQ(p.steps.size(), 2u);

    // Without a matching step the settings come back empty and not as some default.
    EditProfile none;
    EXPECT_FALSE(none.faceRestoreSettings());
    EXPECT_FALSE(none.scaleSpec());

    // Factors 1, 2 and 4 are reported as stored; anything else, including zero and negatives,
    // becomes 2. 4294967300 is 2^32 + 4 and would turn into 4 if it were cut down to an int first,
    // so the check has to be made on the 64-bit value.
    const std::pair<qint64, int> upscales[] = {{1, 1}, {2, 2}, {3, 2}, {4, 4}, {0, 2}, {-4, 2}, {8, 2}, {4294967300, 2}};
    for (const auto& [stored, reported] : upscales) {
        // The second face step, with another model and factor 4, must not show in the result.
        EditProfile q;
        q.steps = {step(P{P::FaceRestore{FaceRestoreModelID::gfpgan12, stored}}),
                   step(P{P::FaceRestore{FaceRestoreModelID::gfpgan14, 4}})};
        EXPECT_EQ(q.faceRestoreSettings(), (EditProfile::FaceRestoreSettings{FaceRestoreModelID::gfpgan12, reported})) << stored;
    }
}

// Gives a quality only for JPEG and HEIC extensions, in either letter case, and nothing for png,
// tiff or an empty extension.
TEST(EditProfile, OutputQualityForExtension) {
    struct Case {
        double quality;
        const char* extension;
        std::optional<double> expected;
    };
    // The value is limited to 0.05 to 1, so 1.7 gives 1 and -2 gives 0.05. NaN needs its own
    // handling, because it compares false with both limits; it falls back to the default 0.92.
    const Case cases[] = {
        {1.7, "JPG", 1.0},        {1.7, "png", std::nullopt}, {1.7, "tiff", std::nullopt},
        {0.01, "heic", 0.05},     {0.01, "HEIF", 0.05},       {0.8, "jpeg", 0.8},
        {0.8, "", std::nullopt},  {0.8, "PNG", std::nullopt}, {-2, "jpg", 0.05},
        {std::numeric_limits<double>::quiet_NaN(), "jpg", 0.92},
    };
    for (const Case& c : cases) {
        EditProfile p;
        // The field itself takes any number. The limits apply when the quality is asked for, not
        // when it is set.
        p.outputQuality = c.quality;
        EXPECT_EQ(p.outputQualityForExtension(QString::fromLatin1(c.extension)), c.expected) << c.quality << " " << c.extension;
    }
}

// Letter case does not matter and heif counts as heic, but the extension has to come without its
// dot: ".jpg" gives nothing, like "tif" or an empty text.
TEST(ExportSaveFormat, FromFileExtension) {
    const std::pair<const char*, std::optional<ExportSaveFormat>> cases[] = {
        {"heic", ExportSaveFormat::heic}, {"HEIF", ExportSaveFormat::heic}, {"jpg", ExportSaveFormat::jpeg},
        {"JpEg", ExportSaveFormat::jpeg}, {"png", ExportSaveFormat::png},   {"tif", std::nullopt},
        {".jpg", std::nullopt},           {"", std::nullopt},
    };
    for (const auto& [extension, format] : cases) EXPECT_EQ(exportSaveFormat(QString::fromLatin1(extension)), format) << extension;
}

// The argument becomes the sort order, and negatives are allowed. Compared with a profile read
// from the required keys alone, this one asks for the destination, keeps the file name and always
// writes JPEG.
TEST(EditProfile, BuiltInJPEGExport) {
    const EditProfile p = EditProfile::builtInJPEGExport(-4);
    // The identifier is a fixed constant, so the built-in profile can be recognised wherever it is
    // stored; changing it would cut the link to saved copies.
    EXPECT_EQ(storedUuidText(EditProfile::builtInJPEGExportID()), QStringLiteral("C3333333-3333-3333-3333-333333333333"));
    EXPECT_EQ(p.id, EditProfile::builtInJPEGExportID());
    EXPECT_EQ(p.name, QStringLiteral("JPEG Export"));
    EXPECT_EQ(p.color, ProfileColorLabel::olive);
    EXPECT_EQ(p.sortOrder, -4);
    EXPECT_TRUE(p.copiesOnly);
    EXPECT_EQ(p.destination, ProfileDestination::askEachTime);
    EXPECT_FALSE(p.destinationBookmark);
    EXPECT_FALSE(p.destinationPathHint);
    EXPECT_EQ(p.naming, ProfileNamingStyle::keepName);
    EXPECT_TRUE(p.namingPrefix.isEmpty());
    EXPECT_EQ(p.outputFormat, ProfileOutputFormat::jpeg);
    EXPECT_EQ(p.outputQuality, 0.92);
    EXPECT_EQ(p.exportSerial, 1);
    EXPECT_TRUE(p.steps.empty());
}

// With keys shown in place of texts, the titles reveal which of them go through the lookup. Indigo
// comes back as plain English even then.
TEST(ProfileEnumerations, TitlesColoursAndNamingOptions) {
    L10n::setKeysAsTextsForTesting(true);
    EXPECT_EQ(title(ProfileOutputFormat::matchSource), QStringLiteral("profileOutputFormat.matchSource"));
    EXPECT_EQ(title(ProfileNamingStyle::dateSerial), QStringLiteral("profileNaming.dateSerial"));
    EXPECT_EQ(title(ProfileDestination::besideOriginal), QStringLiteral("profileDestination.besideOriginal"));
    EXPECT_EQ(title(ProfileColorLabel::slate), QStringLiteral("profileColor.slate"));
    EXPECT_EQ(title(ProfileColorLabel::indigo), QStringLiteral("Indigo"));  // not localised
    // Puts the real texts back for the two checks below and for tests that run later in the same
    // process.
    L10n::resetForTesting();
    EXPECT_EQ(title(ProfileColorLabel::slate), QStringLiteral("Slate"));
    EXPECT_EQ(title(ProfileOutputFormat::heic), QStringLiteral("HEIC"));

    // The colour parts are compared exactly, so even a small change to a label colour has to be
    // made here too.
    EXPECT_EQ(color(ProfileColorLabel::teal), (ProfileLabelColor{0.12, 0.52, 0.48}));
    EXPECT_EQ(color(ProfileColorLabel::slate), (ProfileLabelColor{0.38, 0.42, 0.45}));

    using N = ProfileNamingStyle;
    // The order counts as well as the content. Keeping the name is not offered beside the
    // original, while the two destinations below offer it first.
    EXPECT_EQ(namingStyleOptions(ProfileDestination::besideOriginal), (std::vector{N::prefix, N::dateTime, N::dateSerial}));
    for (auto d : {ProfileDestination::askEachTime, ProfileDestination::fixedFolder})
        EXPECT_EQ(namingStyleOptions(d), (std::vector{N::keepName, N::prefix, N::dateTime, N::dateSerial}));
}

}  // namespace

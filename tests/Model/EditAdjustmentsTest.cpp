/*
 * Checks how an edit record behaves in memory and as JSON: its defaults, exact equality, copying,
 * the yes-or-no questions about geometry and crop, and the reading and writing of its keys. The
 * JSON cases go from a literal through obj into fromJson; decode also checks that reading
 * succeeded and hands back the record. throughText takes the longer way from record to bytes to
 * record, and everythingEdited supplies a heavily changed record for it. Tests build their own
 * records, but the L10n switch is set through static calls and outlives a test, so a test that
 * sets it has to reset it.
 */
#include "Model/AdjustmentControl.h"
#include "Model/EditAdjustments.h"

#include "Platform/L10n.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <cmath>

using namespace quill;

namespace {

// Text that does not parse gives a null document and so an empty object, which decodes to the
// defaults. A literal must be well-formed JSON for its case to test what it says.
QJsonObject obj(const char* json) { return QJsonDocument::fromJson(json).object(); }

// Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value.
// After a failed read the test goes on with a default record, and error() is called only when
// there is no value, since it is undefined otherwise.
EditAdjustments decode(const char* json) {
    auto decoded = EditAdjustments::fromJson(obj(json));
    EXPECT_TRUE(decoded) << json << " " << (decoded ? "" : decoded.error().message().toStdString());
    return decoded.value_or(EditAdjustments{});
}

// Encodes to text and back, as a sidecar on disk does.
std::expected<EditAdjustments, JsonDecodeError> throughText(const EditAdjustments& a) {
    // Going through bytes makes the printing and parsing of numbers part of the check; handing the
    // QJsonObject straight back would skip both.
    const QByteArray text = QJsonDocument(a.toJson()).toJson();
    return EditAdjustments::fromJson(QJsonDocument::fromJson(text).object());
}

// Every field away from its default.
EditAdjustments everythingEdited() {
    // Optional fields have to be set here too, because their keys are written only when they hold
    // something; the key list and round trip tests count on that.
    EditAdjustments a;
    a.exposure = 1.25;
    a.contrast = -0.1;
    a.highlights = -0.5;
    a.shadows = 0.5;
    a.blacks = -0.2;
    a.whites = 0.3;
    a.gamma = 0.4;
    a.warmth = -0.25;
    a.tint = 0.15;
    a.saturation = -1;
    a.vibrance = 0.7;
    a.colorMixer.orange = {0.1, -0.2, 0.3};
    a.lutID = QUuid::fromString(QStringLiteral("6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f"));
    a.look = PhotoLook::dokument;
    a.lookIntensity = 0.5;
    a.ditherDotSize = 5;
    a.vignette = 0.3;
    a.filmGrain = FilmGrainPreset::coarse;
    a.filmGrainStrength = 0.6;
    a.frameStyle = PhotoFrameStyle::instantBlack;
    a.frameThickness = 0.2;
    a.denoise = 0.4;
    a.liveDenoiseMethod = LiveDenoiseMethod::wavelet;
    // Lies inside the 0 to 35 that reading allows, so it comes back unchanged, and differs from 4,
    // the one value that is not written.
    a.waveletDenoiseStrength = 12.5;
    a.clarity = 0.3;
    a.sharpen = 0.6;
    a.rotationDegrees = 90;
    a.straightenDegrees = -3.2;
    a.flipHorizontal = true;
    a.flipVertical = true;
    // Has to be the free aspect: with any other one the cropFreeAspect below would be lost on the
    // way through text and the record would not come back equal.
    a.cropAspect = CropAspectRatio::free;
    a.cropZoom = 1.5;
    a.cropOffsetX = 0.1;
    a.cropOffsetY = -0.2;
    a.cropFreeAspect = 1.5;
    a.lensBlur.amount = 0.8;
    a.lensBlur.bokehStyle = LensBokehStyle::hexagonal;
    return a;
}

// Straightening counts only beyond 0.01 degrees in either direction, while rotation has no such
// tolerance: 0.005 already counts, and so does NaN. A frame counts as geometry although it is no
// crop; tone fields do not count.
TEST(EditAdjustmentsGeometry, HasGeometryEditsFromRotationStraightenFlipsCropAndFrame) {
    struct Case {
        const char* name;
        void (*edit)(EditAdjustments&);
        bool expected;
    };
    // The straighten pairs sit on both sides of the limit: 0.01 is still unedited, 0.011 is
    // edited, and the negative values show that the size matters and not the sign.
    const Case cases[] = {
        {"unedited", [](EditAdjustments&) {}, false},
        {"straighten 0.01", [](EditAdjustments& a) { a.straightenDegrees = 0.01; }, false},
        {"straighten -0.01", [](EditAdjustments& a) { a.straightenDegrees = -0.01; }, false},
        {"straighten 0.011", [](EditAdjustments& a) { a.straightenDegrees = 0.011; }, true},
        {"straighten -0.011", [](EditAdjustments& a) { a.straightenDegrees = -0.011; }, true},
        {"rotation 0.005", [](EditAdjustments& a) { a.rotationDegrees = 0.005; }, true},
        {"rotation NaN", [](EditAdjustments& a) { a.rotationDegrees = std::nan(""); }, true},
        {"rotation 90", [](EditAdjustments& a) { a.rotationDegrees = 90; }, true},
        {"flip horizontal", [](EditAdjustments& a) { a.flipHorizontal = true; }, true},
        {"flip vertical", [](EditAdjustments& a) { a.flipVertical = true; }, true},
        {"crop zoom", [](EditAdjustments& a) { a.cropZoom = 1.5; }, true},
        {"square crop", [](EditAdjustments& a) { a.cropAspect = CropAspectRatio::square; }, true},
        {"white frame", [](EditAdjustments& a) { a.frameStyle = PhotoFrameStyle::white; }, true},
        {"tone only", [](EditAdjustments& a) { a.exposure = 1; }, false},
    };
    for (const Case& c : cases) {
        // A fresh record for each case, so that an edit from one row cannot make the next row
        // true.
        EditAdjustments a;
        c.edit(a);
        EXPECT_EQ(a.hasGeometryEdits(), c.expected) << c.name;
    }
}

}  // namespace

TEST(EditAdjustments, DefaultsAndSharedRecords) {
    const EditAdjustments a;
    EXPECT_EQ(a, EditAdjustments::defaultValue());
    // Compares addresses, not contents: defaultValue() has to return a reference to one shared
    // record, not a new object on each call.
    EXPECT_EQ(&EditAdjustments::defaultValue(), &EditAdjustments::defaultValue());
    EXPECT_EQ(a.lookIntensity, 1);
    EXPECT_EQ(a.ditherDotSize, 2);
    EXPECT_EQ(a.filmGrainStrength, 0.2);
    EXPECT_EQ(a.frameThickness, 0.08);
    EXPECT_EQ(a.waveletDenoiseStrength, 4);
    EXPECT_EQ(a.cropZoom, 1);
    EXPECT_EQ(a.colorMixer, ColorMixer::identity());
    EXPECT_EQ(a.lensBlur, LensBlurAdjustments::defaultValue());
    EXPECT_FALSE(a.isCropActive());

    // Starts from the defaults and sets nine fields. Comparing whole records therefore also shows
    // that the preset leaves its look, grain, crop and the rest alone.
    EditAdjustments preset;
    preset.exposure = 0.08;
    preset.contrast = 0.04;
    preset.highlights = -0.08;
    preset.shadows = 0.12;
    preset.warmth = 0.04;
    preset.saturation = -0.04;
    // This 0.35 and the sharpen of 0.22 below are also the values by which the conversion of old
    // profiles recognises a gentle-clean seed, so a change here touches that matching too.
    preset.denoise = 0.35;
    preset.clarity = 0.1;
    preset.sharpen = 0.22;
    EXPECT_EQ(EditAdjustments::gentleCleanPreset(), preset);
}

// These texts are what records on disk contain. Changing one makes stored files that use it
// unreadable or, for the live denoise method, silently drops the setting. The joined lists also
// pin the order of allCases.
TEST(EditAdjustments, EnumerationRawValuesAreTheStoredNames) {
    // Takes values of different enumerations in one call, because each argument goes through its
    // own rawValue overload.
    const auto names = [](auto... cases) { return QStringList{rawValue(cases)...}.join(u','); };
    // The argument serves only to pass the enumeration type; its value is not used.
    const auto all = [&](auto e) {
        QStringList list;
        for (const auto c : allCases<decltype(e)>()) list << rawValue(c);
        return list.join(u',');
    };
    EXPECT_EQ(all(PhotoLook{}), QLatin1String("none,mono,yellow,red,green,sepia,selenium,gold,dramatic,dither,intense,"
                                              "dokument,gentleClean"));
    EXPECT_EQ(all(CropAspectRatio{}),
              QLatin1String("original,free,square,ratio3x4,ratio2x3,ratio4x3,ratio3x2,ratio16x9,ratio9x16"));
    EXPECT_EQ(all(FilmGrainPreset{}), QLatin1String("off,fine,medium,coarse"));
    EXPECT_EQ(all(PhotoFrameStyle{}), QLatin1String("none,white,black,instantWhite,instantBlack"));
    EXPECT_EQ(all(LiveDenoiseMethod{}), QLatin1String("smoothing,wavelet"));
    EXPECT_EQ(all(LensBokehStyle{}), QLatin1String("circular,hexagonal,gaussian"));
    EXPECT_EQ(all(LensExposureControl{}), QLatin1String("off,flash,regions"));
    EXPECT_EQ(names(PhotoLook::dokument, CropAspectRatio::ratio16x9), QLatin1String("dokument,ratio16x9"));
}

TEST(EditAdjustments, LookTitlesUseDesaturatedOnlyForDokument) {
    // With this switch on, a lookup returns the key itself, so the test can see which key a look
    // uses, whatever the English text says.
    L10n::setKeysAsTextsForTesting(true);
    EXPECT_EQ(title(PhotoLook::dokument), QLatin1String("look.desaturated"));
    EXPECT_EQ(macTitle(PhotoLook::dokument), QLatin1String("look.desaturatedMac"));
    EXPECT_EQ(title(PhotoLook::gentleClean), QLatin1String("look.gentleClean"));
    EXPECT_EQ(macTitle(PhotoLook::sepia), QLatin1String("look.sepiaMac"));
    // Has to come before the loop, which needs the real texts. There, a title that still begins
    // with "look." is a key showing through in place of a text.
    L10n::resetForTesting();
    for (const auto look : allCases<PhotoLook>()) {  // every key has an English text
        EXPECT_FALSE(title(look).startsWith(QLatin1String("look."))) << rawValue(look).toStdString();
        EXPECT_FALSE(macTitle(look).startsWith(QLatin1String("look."))) << rawValue(look).toStdString();
    }
}

TEST(EditAdjustments, EmptyObjectIsTheDefault) { EXPECT_EQ(decode("{}"), EditAdjustments::defaultValue()); }

// Six old keys each held one number, which becomes the luminance of a mixer band. Cyan goes to the
// band called aqua; orange and violet have no old key and stay at their defaults.
TEST(EditAdjustments, LegacySelectiveKeysOnlyWithoutMixer) {
    const EditAdjustments legacy = decode(R"({"selectiveCyan": 0.3, "selectiveRed": -0.2})");
    ColorMixer expected;
    expected.aqua.luminance = 0.3;
    expected.red.luminance = -0.2;
    EXPECT_EQ(legacy.colorMixer, expected);

    // Six different numbers, so that two bands swapped in the mapping would show up.
    const EditAdjustments all = decode(R"({"selectiveRed": 0.1, "selectiveYellow": 0.2, "selectiveGreen": 0.3,
        "selectiveCyan": 0.4, "selectiveBlue": 0.5, "selectiveMagenta": 0.6})");
    EXPECT_EQ(all.colorMixer.red.luminance, 0.1);
    EXPECT_EQ(all.colorMixer.yellow.luminance, 0.2);
    EXPECT_EQ(all.colorMixer.green.luminance, 0.3);
    EXPECT_EQ(all.colorMixer.aqua.luminance, 0.4);
    EXPECT_EQ(all.colorMixer.blue.luminance, 0.5);
    EXPECT_EQ(all.colorMixer.magenta.luminance, 0.6);
    EXPECT_EQ(all.colorMixer.orange, ColorMixerBand{});
    EXPECT_EQ(all.colorMixer.violet, ColorMixerBand{});

    // A colorMixer key switches the old keys off entirely. The text under selectiveRed would be a
    // type mismatch if it were read, so a successful decode shows that it is skipped and not
    // merely overruled.
    QJsonObject withMixer = obj(R"({"selectiveCyan": 0.3, "selectiveRed": "not even a number"})");
    ColorMixer mixer;
    mixer.violet.hue = 0.5;
    withMixer.insert(QLatin1String("colorMixer"), mixer.toJson());
    const auto decoded = EditAdjustments::fromJson(withMixer);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->colorMixer, mixer);

    // Old keys are read but not written: saving a converted record moves its values into
    // colorMixer for good.
    const QJsonObject encoded = legacy.toJson();
    for (const QString& key : encoded.keys()) EXPECT_FALSE(key.startsWith(QLatin1String("selective")));
}

// Reading pulls the strength into 0 to 35 instead of failing: 50 becomes 35 and -3 becomes 0. A
// missing key means 4, which is why 4 itself can be left out on writing.
TEST(EditAdjustments, WaveletStrengthIsClampedAndWrittenOnlyWhenNot4) {
    struct Case {
        const char* json;
        double expected;
    };
    const Case cases[] = {
        {R"({"waveletDenoiseStrength": 50})", 35}, {R"({"waveletDenoiseStrength": -3})", 0},
        {R"({})", 4},                              {R"({"waveletDenoiseStrength": 35})", 35},
        {R"({"waveletDenoiseStrength": 0})", 0},   {R"({"waveletDenoiseStrength": 1e308})", 35},
        {R"({"waveletDenoiseStrength": 7.5})", 7.5},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.json).waveletDenoiseStrength, c.expected) << c.json;

    EditAdjustments a;
    EXPECT_FALSE(a.toJson().contains(QLatin1String("waveletDenoiseStrength")));
    EXPECT_EQ(throughText(a), a);
    a.waveletDenoiseStrength = 0;
    EXPECT_EQ(a.toJson().value(QLatin1String("waveletDenoiseStrength")).toDouble(), 0);
}

// The ratio belongs to the free aspect alone. With no cropAspect key the aspect takes its default,
// which is not free, so a lone cropFreeAspect of 1.5 is dropped without an error.
TEST(EditAdjustments, FreeRatioIsKeptOnlyForFreeAspect) {
    struct Case {
        const char* json;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {R"({"cropFreeAspect": 1.5})", std::nullopt},
        {R"({"cropAspect": "square", "cropFreeAspect": 1.5})", std::nullopt},
        {R"({"cropAspect": "original", "cropFreeAspect": 1.5})", std::nullopt},
        {R"({"cropAspect": "free", "cropFreeAspect": 1.5})", 1.5},
        {R"({"cropAspect": "free"})", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.json).cropFreeAspect, c.expected) << c.json;

    // Such a record does not come back equal to itself, so code that compares a record with its
    // saved copy must expect this difference.
    EditAdjustments square;
    square.cropAspect = CropAspectRatio::square;
    square.cropFreeAspect = 0.75;  // held in memory, dropped on the way through a file
    const auto back = throughText(square);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->cropFreeAspect);
    EXPECT_EQ(back->cropAspect, CropAspectRatio::square);
}

// This enumeration is lenient where look, frameStyle and the others are strict: an unknown name, a
// name in the wrong case or null reads as no method. A value of another JSON type is still an
// error.
TEST(EditAdjustments, UnknownLiveDenoiseMethodReadsAsNone) {
    struct Case {
        const char* json;
        std::optional<LiveDenoiseMethod> expected;
    };
    const Case cases[] = {
        {R"({"liveDenoiseMethod": "wavelet"})", LiveDenoiseMethod::wavelet},
        {R"({"liveDenoiseMethod": "smoothing"})", LiveDenoiseMethod::smoothing},
        {R"({"liveDenoiseMethod": "bilateral"})", std::nullopt},
        {R"({"liveDenoiseMethod": "Wavelet"})", std::nullopt},
        {R"({"liveDenoiseMethod": null})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const Case& c : cases) {
        const EditAdjustments a = decode(c.json);
        EXPECT_EQ(a.liveDenoiseMethod, c.expected) << c.json;
        // An unknown name is not preserved: once read as none, its key is missing from the next
        // save.
        EXPECT_EQ(a.toJson().contains(QLatin1String("liveDenoiseMethod")), c.expected.has_value()) << c.json;
    }
}

// Zoom has to exceed 1.001 and an offset has to exceed 0.001 in size, so slider noise does not
// count as a crop. The free aspect counts only with a ratio, while square and 9x16 count by
// themselves.
TEST(EditAdjustments, CropActiveBoundaries) {
    struct Case {
        CropAspectRatio aspect;
        std::optional<double> freeAspect;
        double zoom, offsetX, offsetY;
        bool active;
    };
    using C = CropAspectRatio;
    // Each limit has a row exactly on it and one just past it: 1.001 is inactive and 1.0011
    // active. Zoom 0.5 is inactive too, so the zoom is compared with an upper limit and not by its
    // distance from 1.
    const Case cases[] = {
        {C::original, {}, 1, 0, 0, false},
        {C::free, {}, 1, 0.001, -0.001, false},
        {C::free, 1.5, 1, 0, 0, true},
        {C::original, 1.5, 1, 0, 0, false},  // a ratio means nothing without the free aspect
        {C::original, {}, 1.001, 0, 0, false},
        {C::original, {}, 1.0011, 0, 0, true},
        {C::original, {}, 1, 0.0011, 0, true},
        {C::original, {}, 1, 0, -0.0011, true},
        {C::original, {}, 0.5, 0, 0, false},
        {C::square, {}, 1, 0, 0, true},
        {C::ratio9x16, {}, 1, 0, 0, true},
    };
    for (const Case& c : cases) {
        EditAdjustments a;
        a.cropAspect = c.aspect;
        a.cropFreeAspect = c.freeAspect;
        a.cropZoom = c.zoom;
        a.cropOffsetX = c.offsetX;
        a.cropOffsetY = c.offsetY;
        EXPECT_EQ(a.isCropActive(), c.active) << rawValue(c.aspect).toStdString() << " zoom " << c.zoom << " offsets "
                                              << c.offsetX << "," << c.offsetY;
    }
}

// Records compare without any tolerance, down into the nested mixer and lens blur, so a difference
// of 1e-12 makes two records unequal.
TEST(EditAdjustments, EqualityIsExact) {
    const EditAdjustments base;
    EditAdjustments a;
    a.exposure = 1e-12;
    EXPECT_NE(a, base);
    a = base;
    a.colorMixer.magenta.luminance = 1e-12;
    EXPECT_NE(a, base);
    a = base;
    a.lensBlur.flashHotspotY = 0.5;
    EXPECT_NE(a, base);
    a = base;
    a.lutID = QUuid();
    EXPECT_NE(a, base);  // a present (even null) identifier differs from none
    a = base;
    // NaN is unequal to itself, and so is a record that holds one. A shortcut in the comparison
    // that returns true for the same address would break this.
    a.exposure = std::nan("");
    EXPECT_NE(a, a);
    EXPECT_EQ(everythingEdited(), everythingEdited());
}

// The target's geometry is set to values that differ from the source's, so that a copied field
// cannot pass unnoticed. The frame is copied although hasGeometryEdits counts it.
TEST(EditAdjustments, CopyToneAndColorLeavesGeometry) {
    const EditAdjustments source = everythingEdited();
    EditAdjustments target;
    target.rotationDegrees = 270;
    target.cropAspect = CropAspectRatio::ratio3x2;
    target.cropOffsetY = 0.05;
    const EditAdjustments before = target;
    target.copyToneAndColor(source);

    // Starting from the source means that a field added to the record is expected to be copied
    // unless it is put back below.
    EditAdjustments expected = source;  // everything from the source...
    expected.rotationDegrees = before.rotationDegrees;  // ...except the nine geometry fields
    expected.straightenDegrees = before.straightenDegrees;
    expected.flipHorizontal = before.flipHorizontal;
    expected.flipVertical = before.flipVertical;
    expected.cropAspect = before.cropAspect;
    expected.cropZoom = before.cropZoom;
    expected.cropOffsetX = before.cropOffsetX;
    expected.cropOffsetY = before.cropOffsetY;
    expected.cropFreeAspect = before.cropFreeAspect;
    EXPECT_EQ(target, expected);
    EXPECT_EQ(target.lensBlur, source.lensBlur);
    EXPECT_EQ(target.lutID, source.lutID);

    // The editor's clipboard: the default record with the tone and colour copied in.
    EditAdjustments clipboard;
    // The source has a free crop with ratio 1.5 and zoom 1.5, either of which would make the crop
    // active here if it came across.
    clipboard.copyToneAndColor(source);
    EXPECT_FALSE(clipboard.isCropActive());
    EXPECT_EQ(clipboard.rotationDegrees, 0);
}

// One bad value fails the whole record, and the error gives its key as a dotted path for nested
// objects, such as lensBlur.bokehStyle. Nothing is converted between types: "0.5" is no number and
// 1 is no bool.
TEST(EditAdjustments, BadInputIsAnErrorNamingTheKey) {
    struct Case {
        const char* json;
        const char* key;
        JsonDecodeError::Kind kind;
    };
    using K = JsonDecodeError::Kind;
    // A wrong JSON type is typeMismatch, a right type with an unknown content is invalidValue, and
    // a missing band is valueNotFound. An identifier has to be the plain hyphenated form; the
    // braced form, which QUuid::toString() gives by default, is refused.
    const Case cases[] = {
        {R"({"exposure": "0.5"})", "exposure", K::typeMismatch},
        {R"({"vibrance": true})", "vibrance", K::typeMismatch},
        {R"({"flipHorizontal": 1})", "flipHorizontal", K::typeMismatch},
        {R"({"cropFreeAspect": "3:2", "cropAspect": "free"})", "cropFreeAspect", K::typeMismatch},
        {R"({"look": "desaturated"})", "look", K::invalidValue},
        {R"({"look": "Sepia"})", "look", K::invalidValue},
        {R"({"look": 3})", "look", K::typeMismatch},
        {R"({"filmGrain": "heavy"})", "filmGrain", K::invalidValue},
        {R"({"frameStyle": "polaroid"})", "frameStyle", K::invalidValue},
        {R"({"cropAspect": "16:9"})", "cropAspect", K::invalidValue},
        {R"({"liveDenoiseMethod": 1})", "liveDenoiseMethod", K::typeMismatch},
        {R"({"lutID": "{6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f}"})", "lutID", K::invalidValue},
        {R"({"lutID": "6f1c2d3e-4a5b-4c6d-8e9f"})", "lutID", K::invalidValue},
        {R"({"lutID": "6f1c2d3e4a5b4c6d8e9f0a1b2c3d4e5f"})", "lutID", K::invalidValue},
        {R"({"lutID": "6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5g"})", "lutID", K::invalidValue},
        {R"({"lutID": 42})", "lutID", K::typeMismatch},
        {R"({"colorMixer": []})", "colorMixer", K::typeMismatch},
        {R"({"colorMixer": {"red": {"hue": 0, "saturation": 0, "luminance": 0}}})", "colorMixer.orange", K::valueNotFound},
        {R"({"selectiveCyan": "0.3"})", "selectiveCyan", K::typeMismatch},
        {R"({"lensBlur": "on"})", "lensBlur", K::typeMismatch},
        {R"({"lensBlur": {"subjectEmphasis": "high"}})", "lensBlur.subjectEmphasis", K::typeMismatch},
        {R"({"lensBlur": {"bokehStyle": "star"}})", "lensBlur.bokehStyle", K::invalidValue},
    };
    for (const Case& c : cases) {
        const auto decoded = EditAdjustments::fromJson(obj(c.json));
        // Has to be fatal, because error() may not be called on a result that holds a value.
        ASSERT_FALSE(decoded) << c.json;
        EXPECT_EQ(decoded.error().key, QLatin1String(c.key)) << c.json;
        EXPECT_EQ(decoded.error().kind, c.kind) << c.json;
    }

    // A full mixer that lacks only "violet".
    QJsonObject mixer = ColorMixer{}.toJson();
    // A mixer needs all its bands once it is present. The mixer with only red above fails at
    // orange; this one gets past the others and fails at violet.
    mixer.remove(QLatin1String("violet"));
    const auto noViolet = EditAdjustments::fromJson(QJsonObject{{QStringLiteral("colorMixer"), mixer}});
    ASSERT_FALSE(noViolet);
    EXPECT_EQ(noViolet.error().key, QLatin1String("colorMixer.violet"));
}

// Identifiers are read in either case and compared by value. Apart from the wavelet strength,
// numbers such as the dot size are not limited on reading, so 1e308 arrives as it is.
TEST(EditAdjustments, ReadsStoredNamesAndIdentifiers) {
    const EditAdjustments a = decode(R"({"look": "dokument", "lutID": "6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F",
        "ditherDotSize": 1e308, "rotationDegrees": -1e308})");
    EXPECT_EQ(a.look, PhotoLook::dokument);
    ASSERT_TRUE(a.lutID);
    EXPECT_EQ(*a.lutID, QUuid::fromString(QStringLiteral("6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f")));
    EXPECT_EQ(a.ditherDotSize, 1e308);  // kept as read; users clamp before converting
    EXPECT_EQ(a.rotationDegrees, -1e308);
    // Written in upper case without braces, unlike the text QUuid produces by itself.
    EXPECT_EQ(a.toJson().value(QLatin1String("lutID")).toString(), QLatin1String("6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F"));
    EXPECT_EQ(a.toJson().value(QLatin1String("look")).toString(), QLatin1String("dokument"));
}

// Pins the exact set of keys, so adding or renaming a field has to be done here as well. The first
// list is written even for a default record.
TEST(EditAdjustments, EncodesExactlyTheCurrentKeys) {
    const QStringList always = {
        "exposure", "contrast", "highlights", "shadows", "blacks", "whites", "gamma", "warmth", "tint", "saturation",
        "vibrance", "colorMixer", "look", "lookIntensity", "ditherDotSize", "vignette", "filmGrain",
        "filmGrainStrength", "frameStyle", "frameThickness", "denoise", "clarity", "sharpen", "lensBlur",
        "rotationDegrees", "straightenDegrees", "flipHorizontal", "flipVertical", "cropAspect", "cropZoom",
        "cropOffsetX", "cropOffsetY"};
    QStringList expected = always;
    // QJsonObject::keys() returns the keys sorted, so the expected list has to be sorted before
    // comparing, and again after the additions.
    expected.sort();
    EXPECT_EQ(EditAdjustments{}.toJson().keys(), expected);

    // These four appear only when there is something to say: an identifier, a method, a strength
    // other than 4, or a ratio with the free aspect.
    expected << "lutID" << "liveDenoiseMethod" << "waveletDenoiseStrength" << "cropFreeAspect";
    expected.sort();
    EXPECT_EQ(everythingEdited().toJson().keys(), expected);
}

TEST(EditAdjustments, RoundTripsThroughText) {
    std::vector<EditAdjustments> records = {EditAdjustments{}, EditAdjustments::gentleCleanPreset(), everythingEdited()};
    EditAdjustments extreme;
    extreme.exposure = 1e308;
    extreme.contrast = -1e-300;
    // As a double this is 0.30000000000000004, which needs 17 significant digits, so a writer that
    // rounds to fewer would fail here.
    extreme.tint = 0.1 + 0.2;  // not a short decimal
    extreme.waveletDenoiseStrength = 35;
    extreme.liveDenoiseMethod = LiveDenoiseMethod::smoothing;
    // No cropFreeAspect goes with it, because that would be dropped and the records would differ.
    extreme.cropAspect = CropAspectRatio::ratio16x9;
    extreme.lensBlur.flashHotspotX = 0.9;
    extreme.lensBlur.hasManualFocus = true;
    records.push_back(extreme);
    EditAdjustments looks;
    looks.look = PhotoLook::gentleClean;
    looks.frameStyle = PhotoFrameStyle::white;
    looks.filmGrain = FilmGrainPreset::fine;
    looks.colorMixer.red = {-1, 1, -1};
    records.push_back(looks);

    for (const EditAdjustments& record : records) {
        const auto back = throughText(record);
        ASSERT_TRUE(back) << back.error().message().toStdString();
        EXPECT_EQ(*back, record) << QJsonDocument(record.toJson()).toJson().constData();
    }
}

// The control holds a pointer to a member and no record. The record is passed in on each call,
// which is why a const control can still set a value.
TEST(AdjustmentControl, ReadsAndWritesItsField) {
    const AdjustmentControl control{QStringLiteral("gamma"), QStringLiteral("Midtones"), {-1, 1}, 0.01,
                                    &EditAdjustments::gamma, QStringLiteral("circle.lefthalf.filled")};
    EditAdjustments a;
    control.setValue(a, 0.25);
    EXPECT_EQ(a.gamma, 0.25);
    EXPECT_EQ(control.value(a), 0.25);
    EditAdjustments expected;
    expected.gamma = 0.25;
    EXPECT_EQ(a, expected);  // no other field moved
}

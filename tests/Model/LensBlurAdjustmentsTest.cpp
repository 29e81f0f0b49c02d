/*
 * Checks how lens blur settings are read from JSON and written back. Missing keys take defaults, a
 * missing manual focus flag is worked out from the focus point, and a wrong type or unknown name
 * is reported as an error carrying the key. Some legacy keys are still checked for type, although
 * their values are dropped and not written again.
 */
#include "Model/LensBlurAdjustments.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace quill;

namespace {
// Malformed text parses to an empty object, which decodes as the defaults, so a slip in a JSON
// literal shows up as unexpected default values and not as a parse error.
QJsonObject jsonObject(const char* json) { return QJsonDocument::fromJson(json).object(); }
}  // namespace

TEST(LensBlurAdjustments, EmptyObjectIsTheDefault) {
    const auto decoded = LensBlurAdjustments::fromJson({});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, LensBlurAdjustments::defaultValue());
    EXPECT_FALSE(decoded->hasManualFocus);
    EXPECT_TRUE(decoded->protectSubject);
}

TEST(LensBlurAdjustments, ManualFocusIsInferredOnlyWhenMissing) {
    struct Case {
        const char* json;
        bool expected;
    };
    // Focus counts as manual when either coordinate is clearly off the centre at 0.5: a distance
    // of 0.0009 is still centred, while 0.0011 is not. A flag that is present decides by itself,
    // even against a moved focus, and null is treated like a missing flag.
    const Case cases[] = {
        {R"({"focusX": 0.7})", true},
        {R"({"focusX": 0.5005})", false},
        {R"({"focusY": 0.4989})", true},
        {R"({"focusX": 0.5009, "focusY": 0.4991})", false},
        {R"({"focusX": 0.7, "hasManualFocus": false})", false},
        {R"({"hasManualFocus": true})", true},
        {R"({"focusX": 0.7, "hasManualFocus": null})", true},
    };
    for (const Case& c : cases) {
        const auto decoded = LensBlurAdjustments::fromJson(jsonObject(c.json));
        ASSERT_TRUE(decoded) << c.json;
        EXPECT_EQ(decoded->hasManualFocus, c.expected) << c.json;
    }
}

TEST(LensBlurAdjustments, ReadsPresentValuesAndIgnoresNumericLegacyKeys) {
    const auto decoded = LensBlurAdjustments::fromJson(jsonObject(R"({
        "protectSubject": false, "bokehStyle": "hexagonal", "exposureControl": "regions", "nearEV": -0.5,
        "nearFalloff": 0.3, "farFalloff": 2, "subjectEmphasis": 0.1, "backgroundEmphasis": -4})"));
    ASSERT_TRUE(decoded);
    // Starting from the defaults makes the comparison cover the keys left out of the JSON as well;
    // the four legacy numbers must leave no trace in the record.
    LensBlurAdjustments expected;
    expected.protectSubject = false;
    expected.bokehStyle = LensBokehStyle::hexagonal;
    expected.exposureControl = LensExposureControl::regions;
    expected.nearEV = -0.5;
    EXPECT_EQ(*decoded, expected);
    for (const char* legacy : {"nearFalloff", "farFalloff", "subjectEmphasis", "backgroundEmphasis"})
        EXPECT_FALSE(decoded->toJson().contains(QLatin1String(legacy)));
}

TEST(LensBlurAdjustments, BadValuesAreErrorsNamingTheKey) {
    struct Case {
        const char* json;
        const char* key;
        JsonDecodeError::Kind kind;
    };
    using K = JsonDecodeError::Kind;
    // A value of the wrong JSON type is a typeMismatch, while a string that names no known choice
    // is an invalidValue. Booleans and numbers do not stand in for each other, and names are
    // case-sensitive, so "Flash" is refused.
    const Case cases[] = {
        {R"({"subjectEmphasis": "strong"})", "subjectEmphasis", K::typeMismatch},
        {R"({"nearFalloff": true})", "nearFalloff", K::typeMismatch},
        {R"({"amount": "0.5"})", "amount", K::typeMismatch},
        {R"({"protectSubject": 1})", "protectSubject", K::typeMismatch},
        {R"({"hasManualFocus": "yes"})", "hasManualFocus", K::typeMismatch},
        {R"({"flashHotspotX": [0.5]})", "flashHotspotX", K::typeMismatch},
        {R"({"bokehStyle": "star"})", "bokehStyle", K::invalidValue},
        {R"({"exposureControl": "Flash"})", "exposureControl", K::invalidValue},
        {R"({"exposureControl": 1})", "exposureControl", K::typeMismatch},
    };
    for (const Case& c : cases) {
        const auto decoded = LensBlurAdjustments::fromJson(jsonObject(c.json));
        ASSERT_FALSE(decoded) << c.json;
        EXPECT_EQ(decoded.error().key, QLatin1String(c.key)) << c.json;
        EXPECT_EQ(decoded.error().kind, c.kind) << c.json;
    }
}

TEST(LensBlurAdjustments, EncodesHotspotsOnlyWhenPlacedAndRoundTrips) {
    LensBlurAdjustments plain;
    plain.amount = 0.6;
    plain.focusX = 0.25;
    plain.hasManualFocus = true;
    const QJsonObject encoded = plain.toJson();
    // The count covers a record without hotspots, so a newly stored field must be counted here
    // too.
    EXPECT_EQ(encoded.size(), 15);
    EXPECT_FALSE(encoded.contains(QLatin1String("flashHotspotX")));
    EXPECT_FALSE(encoded.contains(QLatin1String("flashHotspotY")));

    LensBlurAdjustments flash = plain;
    flash.exposureControl = LensExposureControl::flash;
    flash.bokehStyle = LensBokehStyle::gaussian;
    flash.flashHotspotX = 0.1;
    // Zero is a placed position and must be written; only an unset hotspot is left out.
    flash.flashHotspotY = 0.0;
    flash.flashFalloff = 1e308;
    flash.hasManualFocus = false;  // explicit false must survive although the focus moved
    flash.protectSubject = false;

    // Each record passes through JSON text and not just a QJsonObject, so the written form of
    // numbers such as 1e308 has to read back exactly too.
    for (const LensBlurAdjustments& record : {LensBlurAdjustments{}, plain, flash}) {
        const QByteArray text = QJsonDocument(record.toJson()).toJson();
        const auto decoded = LensBlurAdjustments::fromJson(QJsonDocument::fromJson(text).object());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, record) << text.constData();
    }
    EXPECT_EQ(flash.toJson().value(QLatin1String("exposureControl")).toString(), QLatin1String("flash"));
}

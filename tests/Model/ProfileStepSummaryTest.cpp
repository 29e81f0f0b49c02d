/*
 * Checks the short texts shown for profile steps: the summary of a payload, the titles of kinds,
 * turns and scale modes, and the messages of failed runs. In the fixture L10n returns keys as
 * texts, so most expectations name keys and stay independent of wording. The last test runs
 * without the fixture, resets L10n itself and looks at the real texts. L10n's state is shared by
 * the whole process, so a test that changes it has to leave it reset.
 */
#include "Model/ProfileRunFailure.h"
#include "Model/ProfileStep.h"

#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Platform/RawValue.h"

#include <gtest/gtest.h>

using namespace quill;

namespace {

using P = ProfileStepPayload;
using S = ProfileScaleSpec;

// Texts equal their keys, so each expectation shows which key is used where.
class ProfileStepSummaryTest : public ::testing::Test {
protected:
    // The switch outlives the fixture object, so the destructor has to undo it; otherwise later
    // tests in the same process would see keys where they expect texts.
    ProfileStepSummaryTest() { L10n::setKeysAsTextsForTesting(true); }
    ~ProfileStepSummaryTest() override { L10n::resetForTesting(); }
};

// The step gets a throwaway identifier, as the expected texts depend on the payload alone.
QString summary(P::Value value) { return ProfileStep{QUuid::createUuid(), P{std::move(value)}}.summary(); }

TEST_F(ProfileStepSummaryTest, SummariesByPayload) {
    struct Case {
        P::Value payload;
        const char* expected;
    };
    // The rows fix the rounding. Look and film grain round halves up (12.5 gives 13%, 24.5 gives
    // 25%), while vignette takes the even neighbour: 12.5 gives 12%, 13.5 gives 14%. The 1e17 row
    // yields 1e19 percent, beyond a signed 64-bit integer. Dither shows its dot size, 2.5 as 3, in
    // place of the intensity, and sizes below 1 are shown as 1.
    const Case cases[] = {
        {P::DustScratch{}, "profileStep.dustScratch"},
        {P::BakeDenoise{}, "profileStep.bakeDenoise"},
        {P::BakeDeblur{}, "profileStep.bakeDeblur"},
        {P::FaceRestore{FaceRestoreModelID::gfpgan13, 3}, "faceModel.gfpgan13.title · 3×"},
        {P::Colorize{}, "profileStep.colorize"},
        {P::AutoWhiteBalance{}, "profile.summaryAutoWB"},
        {P::AutoEnhance{}, "profile.summaryAutoEnhance"},
        {P::Crop{CropAspectRatio::ratio3x2, true}, "3:2 · profileStep.locked"},
        {P::Crop{CropAspectRatio::original, false}, "crop.original · profileStep.unlocked"},
        {P::Rotate90{ProfileRotateTurn::ccw90}, "profileStep.rotateCCW90"},
        {P::Rotate90{ProfileRotateTurn::deg180}, "profileStep.rotate180"},
        {P::FlipHorizontal{}, "profileStep.flipHorizontal"},
        {P::FlipVertical{}, "profileStep.flipVertical"},
        {P::Look{PhotoLook::sepia, 0.125, 2}, "look.sepiaMac · 13%"},
        {P::Look{PhotoLook::sepia, 0, 2}, "look.sepiaMac · 0%"},
        {P::Look{PhotoLook::dokument, 0.5, 2}, "look.desaturatedMac · 50%"},
        {P::Look{PhotoLook::dither, 0.85, 2.5}, "look.ditherMac · adjust.ditherDotSize 3"},
        {P::Look{PhotoLook::mono, 1e17, 2}, "look.monoMac · 10000000000000000000%"},
        {P::LUT{QUuid::createUuid(), QStringLiteral("Kodak 2383")}, "Kodak 2383"},
        {P::LUT{QUuid::createUuid(), QString()}, "profileStep.lut"},
        {P::FilmGrain{FilmGrainPreset::off, 0.4}, "adjust.filmGrainOff"},
        {P::FilmGrain{FilmGrainPreset::medium, 0.245}, "adjust.filmGrainMedium · 25%"},
        {P::Vignette{0.125}, "12%"},
        {P::Vignette{0.135}, "14%"},
        {P::Vignette{-0.3}, "-30%"},
        {P::Scale{S{S::Dimensions{0, 900, ScaleFitMode::fit}}}, "1×900 · profileStep.scaleModeFit"},
        {P::Scale{S{S::Dimensions{1600, 1200, ScaleFitMode::fill}}}, "1600×1200 · profileStep.scaleModeFill"},
        {P::Scale{S{S::LongEdge{2048}}}, "geometry.outputSizeModeLongEdge · 2048"},
        {P::Scale{S{S::ShortEdge{-5}}}, "geometry.outputSizeModeShortEdge · 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(summary(c.payload), QString::fromUtf8(c.expected)) << c.expected;
}

TEST_F(ProfileStepSummaryTest, TitlesAndFailureMessages) {
    for (const ProfileStepKind kind : allCases<ProfileStepKind>()) {
        using K = ProfileStepKind;
        // Raw values double as key endings. Four kinds take their key from another prefix; a kind
        // added to the enum is checked here against "profileStep." unless it is listed below.
        QString expected = QStringLiteral("profileStep.") + rawValue(kind);
        if (kind == K::autoWhiteBalance || kind == K::autoEnhance) expected = QStringLiteral("profile.") + rawValue(kind);
        if (kind == K::filmGrain || kind == K::vignette) expected = QStringLiteral("adjust.") + rawValue(kind);
        EXPECT_EQ(title(kind), expected);
    }
    EXPECT_EQ(title(ProfileRotateTurn::cw90), QStringLiteral("profileStep.rotateCW90"));
    EXPECT_EQ(title(ScaleFitMode::fill), QStringLiteral("profileStep.scaleModeFill"));

    EXPECT_EQ(ProfileRunFailure::colorizeUnavailable().message(), QStringLiteral("colorize.unavailable"));
    EXPECT_EQ(ProfileRunFailure::colorizeFailed().message(), QStringLiteral("colorize.colorizeFailed"));

    // Key mode has to go off first, as this check needs a text with a placeholder to fill.
    L10n::setKeysAsTextsForTesting(false);
    L10n::setTableForTesting({{QStringLiteral("profileStep.lutMissing"), QStringLiteral("LUT “%1” is missing.")}});
    // The name itself contains "%2". It must come through untouched, so the name may not be
    // scanned for placeholders after it is inserted.
    EXPECT_EQ(ProfileRunFailure::lutMissing(QStringLiteral("Teal %2 Orange")).message(),
              QStringLiteral("LUT “Teal %2 Orange” is missing."));
}

// Every text these rows need has an English text of its own.
TEST(ProfileStepTexts, EnglishTextsExist) {
    // No fixture runs here, so the test clears key mode and any test table itself.
    L10n::resetForTesting();
    const auto translated = [](const QString& text, const char* key) {
        EXPECT_FALSE(text.isEmpty()) << key;
        EXPECT_NE(text, QString::fromUtf8(key)) << key;
    };
    for (const ProfileStepKind kind : allCases<ProfileStepKind>()) translated(title(kind), "kind title");
    for (const ProfileRotateTurn turn : allCases<ProfileRotateTurn>()) translated(title(turn), "rotate title");
    for (const ScaleFitMode mode : allCases<ScaleFitMode>()) translated(title(mode), "scale mode title");
    for (const FaceRestoreModelID model : allCases<FaceRestoreModelID>()) translated(title(model), "face model title");
    translated(ProfileRunFailure::colorizeUnavailable().message(), "colorize.unavailable");
    translated(ProfileRunFailure::colorizeFailed().message(), "colorize.colorizeFailed");
    // Checks both halves of the substitution: the name arrives and no placeholder is left over.
    const QString missing = L10n::profileStepLutMissing(QStringLiteral("Kodak 2383"));
    EXPECT_TRUE(missing.contains(QStringLiteral("Kodak 2383"))) << missing.toStdString();
    EXPECT_FALSE(missing.contains(QStringLiteral("%1")));
}

}  // namespace

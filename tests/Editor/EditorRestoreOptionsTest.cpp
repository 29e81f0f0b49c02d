/*
 * Checks the texts and choices derived from the restore options: the fingerprint of a run's
 * settings, the digest of disabled faces inside it, the neural denoise to apply and the title of
 * the restore button. The fingerprint tests call the free functions with hand-built
 * configurations, then go through the model to see which of its state is used. The option tests
 * walk a table with a new editor per row, so no row inherits settings from the one before.
 */
#include "EditorTestSupport.h"

#include "Editor/RestoreFingerprint.h"
#include "Inpainting/DisabledFacesDigest.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <string>

using namespace quill;
using namespace quill::test;

namespace {

RestoreConfiguration configuration(RestoreFaceMode mode, FaceRestoreModelID model, int scale, bool esrgan,
                                   double blend) {
    RestoreConfiguration c;
    c.faceMode = mode;
    c.faceModel = model;
    c.scale = scale;
    c.useRealESRGAN = esrgan;
    c.esrganBlend = blend;
    return c;
}

// A comma as decimal separator everywhere a formatter could look: the C locale,
// the C++ global locale and Qt's default locale.
class GermanNumbers {
public:
    // Members are initialised in their declared order: the C locale's name and Qt's default are
    // read first, and previousGlobal_ comes last because its initialiser already installs the
    // comma locale and keeps the one it replaced. The new locale owns the facet and deletes it.
    GermanNumbers() : previousGlobal_(std::locale::global(std::locale(std::locale::classic(), new Comma))) {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        std::setlocale(LC_ALL, "de_DE.UTF-8");  // only where that locale is installed
    }
    ~GermanNumbers() {
        std::setlocale(LC_ALL, previousC_.c_str());
        QLocale::setDefault(previousQt_);
        std::locale::global(previousGlobal_);
    }

private:
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // Copied into a string because a later setlocale call may overwrite the buffer behind the
    // returned pointer.
    std::string previousC_ = std::setlocale(LC_ALL, nullptr);
    QLocale previousQt_;
    std::locale previousGlobal_;
};

// The fields are face mode, face model, digest of the disabled faces, denoise method, strength,
// scale, ESRGAN as 1 or 0, and blend. Strength and blend have four decimals, so 0.7 reads 0.7000,
// with a point even here. No disabled faces leave an empty field, hence the double bar.
TEST(RestoreFingerprint, TheExamplesComeOutTheSameUnderACommaLocaleAndWhateverTheDeblurMode) {
    const GermanNumbers german;
    const DenoiseSettings neural{DenoiseBakeMethod::neural, 10};
    auto faces = configuration(RestoreFaceMode::gfpgan(FaceRestoreModelID::gfpgan13), FaceRestoreModelID::gfpgan13,
                               2, true, 0.7);
    EXPECT_EQ(restoreFingerprint(neural, faces), QStringLiteral("gfpgan13|gfpgan13||neural|10.0000|2|1|0.7000"));
    // The text must stay as it was: two configurations that differ in nothing but the deblur share
    // a fingerprint.
    faces.deblurMode = RestoreDeblurMode::reds;
    EXPECT_EQ(restoreFingerprint(neural, faces), QStringLiteral("gfpgan13|gfpgan13||neural|10.0000|2|1|0.7000"));

    const DenoiseSettings wavelet{DenoiseBakeMethod::wavelet, 3};
    const auto off = configuration(RestoreFaceMode::off(), FaceRestoreModelID::gfpgan12, 1, false, 0.7);
    EXPECT_EQ(restoreFingerprint(wavelet, off), QStringLiteral("off|gfpgan12||wavelet|3.0000|1|0|0.7000"));

    auto protect = configuration(RestoreFaceMode::protect(), FaceRestoreModelID::gfpgan14, 4, true, 0.25);
    protect.disabledFaces = {{0.1, 0.2, 0.3, 0.4}};
    EXPECT_EQ(restoreFingerprint(DenoiseSettings{std::nullopt, 10}, protect),
              QStringLiteral("protect|gfpgan14|") + jsonSHA256Hex(protect.disabledFaces) +
                  QStringLiteral("|off|10.0000|4|1|0.2500"));
}

TEST(RestoreFingerprint, TheDisabledFaceDigestIsEmptyForNoFacesElseAFixedLowercaseHexText) {
    EXPECT_EQ(jsonSHA256Hex({}), QString());
    // SHA-256 of [{"x":0.1,"y":0.2,"width":0.3,"height":0.4},{"x":0.5,"y":0,"width":0.125,"height":0.25}]
    EXPECT_EQ(jsonSHA256Hex({{0.1, 0.2, 0.3, 0.4}, {0.5, 0, 0.125, 0.25}}),
              QStringLiteral("098de25f9a719230a6488efb88111138af9f8ded6ef350a299ffa76fc4ffde4d"));
    // The same digest is asked for again under the comma locale: were 0.1 written as 0,1 into the
    // JSON, the hash would change.
    const GermanNumbers german;
    EXPECT_EQ(jsonSHA256Hex({{0.1, 0.2, 0.3, 0.4}, {0.5, 0, 0.125, 0.25}}),
              QStringLiteral("098de25f9a719230a6488efb88111138af9f8ded6ef350a299ffa76fc4ffde4d"));
    EXPECT_EQ(jsonSHA256Hex({{0.1, 0.2, std::nan(""), 0.4}}), QString());  // JSON cannot hold it
}

// Without arguments, restoreFingerprint() reads the committed denoise and the pending faces, model
// and scale. The test sets neither ESRGAN nor the blend, so the final 1|0.7000 is what a new
// editor starts with.
TEST(RestoreFingerprint, TheModelFillsInTheCommittedDenoiseAndThePendingSettings) {
    auto editor = EditorViewModel::create();
    editor->setFaceMode(RestoreFaceMode::gfpgan(FaceRestoreModelID::gfpgan12));
    editor->setSelectedFaceModel(FaceRestoreModelID::gfpgan12);
    editor->setRestoreScaleChoice(2);
    editor->setCommittedDenoise({DenoiseBakeMethod::wavelet, 4});
    editor->setPendingDisabledFaces(std::vector<SidecarDisabledFace>{{0.5, 0.5, 0.1, 0.1}});
    const QString digest = jsonSHA256Hex({{0.5, 0.5, 0.1, 0.1}});
    EXPECT_EQ(editor->restoreFingerprint(),
              QStringLiteral("gfpgan12|gfpgan12|") + digest + QStringLiteral("|wavelet|4.0000|2|1|0.7000"));
    // With arguments it uses those alone: neither the gfpgan12 choice nor the pending disabled
    // face set above shows up.
    EXPECT_EQ(editor->restoreFingerprint(DenoiseSettings{DenoiseBakeMethod::neural, 12.5}, test::restoreConfiguration(1)),
              QStringLiteral("protect|gfpgan14||neural|12.5000|1|1|0.7000"));
}

// An empty result means there is nothing to bake, while settings without a method ask for the
// committed denoise to be removed. Below strength 1 the latter is expected for a baked neural
// denoise, and nothing for a wavelet or none. From 1 up, neural must be selected or committed, and
// the strength is capped, so 50 becomes 35. Neural 10 over a baked neural 10 gives nothing, but
// without the bake it gives neural 10 again.
TEST(EditorRestoreOptions, SelectedDenoiseSettings) {
    struct Case {
        const char* name;
        bool selected;
        double strength;
        DenoiseSettings committed;
        bool baked;
        std::optional<DenoiseSettings> expected;
    };
    const DenoiseSettings none{std::nullopt, 10};
    const DenoiseSettings neural10{DenoiseBakeMethod::neural, 10};
    const DenoiseSettings wavelet4{DenoiseBakeMethod::wavelet, 4};
    const Case cases[] = {
        {"below 1 removes a committed neural denoise", false, 0.5, neural10, true, DenoiseSettings{std::nullopt, 10}},
        {"below 1 with a wavelet committed", true, 0.5, wavelet4, true, std::nullopt},
        {"strength 50 selected, nothing committed", true, 50, none, false, DenoiseSettings{DenoiseBakeMethod::neural, 35}},
        {"neither selected nor committed", false, 20, wavelet4, true, std::nullopt},
        {"neither selected nor committed, below 1", false, 0.2, none, false, std::nullopt},
        {"already baked at this strength", true, 10, neural10, true, std::nullopt},
        {"committed neural at another strength", false, 14, neural10, true, DenoiseSettings{DenoiseBakeMethod::neural, 14}},
        {"committed neural but not baked", false, 10, neural10, false, DenoiseSettings{DenoiseBakeMethod::neural, 10}},
        {"selected over a wavelet bake", true, 8, wavelet4, true, DenoiseSettings{DenoiseBakeMethod::neural, 8}},
        {"NaN strength", true, std::nan(""), none, false, std::nullopt},
    };
    for (const Case& c : cases) {
        auto editor = EditorViewModel::create();
        editor->setNeuralDenoiseSelected(c.selected);
        editor->setNeuralDenoiseStrength(c.strength);
        editor->setCommittedDenoise(c.committed);
        editor->setDenoiseBakeApplied(c.baked);
        EXPECT_EQ(editor->selectedDenoiseSettings(), c.expected) << c.name;
    }
}

// Faces count when the mode is gfpgan and a detected face is enabled. Faces at ×1 keep the
// faces-only title although deblur is on; the deblur title appears when there are neither faces
// nor an upscale, and without a deblur too there is no title.
TEST(EditorRestoreOptions, RestoreButtonTitle) {
    const auto gfpgan = RestoreFaceMode::gfpgan(FaceRestoreModelID::gfpgan14);
    struct Case {
        const char* name;
        RestoreFaceMode mode;
        bool faceEnabled;
        int scale;
        RestoreDeblurMode deblur;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"faces and upscale", gfpgan, true, 4, RestoreDeblurMode::off, L10n::restoreButtonWithScale(4)},
        {"faces only", gfpgan, true, 1, RestoreDeblurMode::gopro, L10n::text("restore.buttonFacesOnly")},
        {"all faces off, upscale", gfpgan, false, 2, RestoreDeblurMode::off, L10n::restoreButtonUpscaleOnly(2)},
        {"protect, upscale", RestoreFaceMode::protect(), true, 2, RestoreDeblurMode::off,
         L10n::restoreButtonUpscaleOnly(2)},
        {"protect, deblur", RestoreFaceMode::protect(), true, 1, RestoreDeblurMode::reds, L10n::text("restore.deblurBake")},
        {"all faces off, scale 1, no deblur", gfpgan, false, 1, RestoreDeblurMode::off, std::nullopt},
        {"off, nothing", RestoreFaceMode::off(), true, 1, RestoreDeblurMode::off, std::nullopt},
    };
    for (const Case& c : cases) {
        auto editor = EditorViewModel::create();
        editor->setFaceMode(c.mode);
        editor->setDetectedFaces({{QUuid::createUuid(), QRectF(0, 0, 10, 10), c.faceEnabled}});
        editor->setRestoreScaleChoice(c.scale);
        editor->setDeblurMode(c.deblur);
        EXPECT_EQ(editor->restoreButtonTitleForModes(), c.expected) << c.name;
    }
    // The rows above compare L10n with L10n, so a missing entry would pass there; these lines
    // check against fixed text.
    EXPECT_EQ(L10n::restoreButtonWithScale(4), QStringLiteral("Restore and Upscale ×4"));
    EXPECT_NE(L10n::text("restore.buttonFacesOnly"), QStringLiteral("restore.buttonFacesOnly"));  // has a text
    EXPECT_NE(L10n::text("restore.deblurBake"), QStringLiteral("restore.deblurBake"));
}

}  // namespace

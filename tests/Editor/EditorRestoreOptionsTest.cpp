#include "EditorTestSupport.h"

#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quill;
using namespace quill::test;

namespace {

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
    EXPECT_EQ(L10n::restoreButtonWithScale(4), QStringLiteral("Restore and Upscale ×4"));
    EXPECT_NE(L10n::text("restore.buttonFacesOnly"), QStringLiteral("restore.buttonFacesOnly"));  // has a text
    EXPECT_NE(L10n::text("restore.deblurBake"), QStringLiteral("restore.deblurBake"));
}

}  // namespace

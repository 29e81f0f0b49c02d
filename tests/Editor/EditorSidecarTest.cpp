/*
 * Tests applying a loaded sidecar document to the editor: which restore modes, models, bakes and
 * crop result, and which choices are also saved as user settings. Each test builds a document,
 * changes the fields it is about, applies it and compares the editor's state and the saved
 * settings. Older flags and newer named fields can both be present, so several tests fix which one
 * wins. Applying a document must leave the editor without unsaved changes, even when the active
 * profile overrides the crop.
 */
#include "EditorTestSupport.h"
#include "Support/TestSupport.h"

#include "Platform/L10n.h"
#include "Platform/UserDefaults.h"
#include "Restoration/DeblurChoices.h"
#include "Restoration/FaceRestoreModels.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quill;
using namespace quill::test;

namespace {

// Must stay where it was built: the profile callback holds its address, so a copied or moved
// fixture would leave the editor reading the old object.
struct SidecarEditor {
    IsolatedEnvironment environment;
    std::shared_ptr<FakeModelCatalog> models = std::make_shared<FakeModelCatalog>();
    std::shared_ptr<FakeEditorOperations> operations = std::make_shared<FakeEditorOperations>();
    std::optional<EditProfile> activeProfile;
    std::shared_ptr<EditorViewModel> editor;

    SidecarEditor() {
        // The fake catalog offers these models, so the names used in the documents below refer to
        // models that it lists.
        models->faceModels = {FaceRestoreModelID::gfpgan12, FaceRestoreModelID::gfpgan13, FaceRestoreModelID::gfpgan14};
        models->deblurModels = {DeblurModelID::gopro, DeblurModelID::reds};
        EditorServices services;
        services.models = models;
        services.operations = operations;
        // Reads the member at call time, so a test can set or change activeProfile after the
        // editor exists and the next applySidecar sees it.
        services.activeProfile = [this] { return activeProfile; };
        editor = EditorViewModel::create(services);
    }
    std::optional<QString> saved(const char* key) { return environment.defaults().string(QString::fromUtf8(key)); }
};

// A base document with an exposure and a crop aspect that the tests can recognise after applying.
// Tests add only the fields they are about.
EditSidecarDocument document() {
    EditSidecarDocument d;
    d.sourceFileName = QStringLiteral("photo.jpg");
    d.adjustments.exposure = 0.4;
    d.adjustments.cropAspect = CropAspectRatio::ratio3x2;
    return d;
}

TEST(EditorApplySidecar, TheLegacyDeblurFlagChoosesTheNamedModelAndSavesIt) {
    SidecarEditor s;
    EditSidecarDocument d = document();
    d.includeDeblurBake = true;
    d.selectedDeblurModelRaw = QStringLiteral("reds");
    s.editor->applySidecar(d, false);
    EXPECT_EQ(s.editor->deblurMode(), RestoreDeblurMode::reds);
    EXPECT_EQ(s.saved(kDeblurModelSettingKey), QStringLiteral("reds"));
    // The legacy flag only selects the restore run's deblur mode. A bake to replay comes from
    // deblurBakeApplied, which is not set here.
    EXPECT_FALSE(s.editor->pendingDeblurBakeFromSidecar());
}

TEST(EditorApplySidecar, AFaceModeNamingAModelWinsOverTheSelectedModel) {
    SidecarEditor s;
    EditSidecarDocument d = document();
    // The two fields disagree on purpose: gfpgan13 from the mode must reach the editor, the saved
    // setting and the label, and gfpgan12 must be dropped.
    d.restoreFaceModeRaw = QStringLiteral("gfpgan13");
    d.selectedFaceModelRaw = QStringLiteral("gfpgan12");
    s.editor->applySidecar(d, false);
    EXPECT_EQ(s.editor->selectedFaceModel(), FaceRestoreModelID::gfpgan13);
    EXPECT_EQ(s.editor->faceRestoreModel(), FaceRestoreModelID::gfpgan13);
    EXPECT_EQ(s.editor->faceMode(), RestoreFaceMode::gfpgan(FaceRestoreModelID::gfpgan13));
    EXPECT_EQ(s.saved(kFaceRestoreModelDefaultsKey), QStringLiteral("gfpgan13"));
    EXPECT_EQ(s.editor->faceEngineLabel(), title(FaceRestoreModelID::gfpgan13));
}

TEST(EditorApplySidecar, WithoutAFaceModeAndTheLegacyFlagOffFacesAreOffAndTheLabelStays) {
    SidecarEditor s;
    s.editor->setFaceEngineLabel(QStringLiteral("before"));
    EditSidecarDocument d = document();
    d.includeFaceRestore = false;
    s.editor->applySidecar(d, false);
    EXPECT_EQ(s.editor->faceMode(), RestoreFaceMode::off());
    EXPECT_EQ(s.editor->faceEngineLabel(), QStringLiteral("before"));
}

TEST(EditorApplySidecar, CommittedDenoiseFromTheDocument) {
    struct Case {
        const char* name;
        bool include;
        std::optional<DenoiseBakeMethod> method;
        std::optional<double> strength;
        DenoiseSettings expected;
    };
    // The strength is limited in both directions: 50 becomes 35, even when no bake is included,
    // and -3 becomes 0. A missing strength depends on the method, 20 for neural and 4 for wavelet,
    // and a missing method with the flag set means neural.
    const Case cases[] = {
        {"not included, strength 50", false, std::nullopt, 50, {std::nullopt, 35}},
        {"included, nothing named", true, std::nullopt, std::nullopt, {DenoiseBakeMethod::neural, 20}},
        {"wavelet without strength", true, DenoiseBakeMethod::wavelet, std::nullopt, {DenoiseBakeMethod::wavelet, 4}},
        {"negative strength", true, DenoiseBakeMethod::neural, -3, {DenoiseBakeMethod::neural, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SidecarEditor s;
        EditSidecarDocument d = document();
        d.includeDenoiseBake = c.include;
        d.denoiseBakeMethod = c.method;
        d.denoiseBakeStrength = c.strength;
        s.editor->applySidecar(d, false);
        EXPECT_EQ(s.editor->committedDenoise(), c.expected);
    }
}

TEST(EditorApplySidecar, PendingBakesOnlyForFlagsThatAreSet) {
    SidecarEditor s;
    EditSidecarDocument d = document();
    // A fingerprint and a softness alone do not mean that a bake took place. The softness is still
    // taken over, but nothing becomes pending until inpaintApplied is set below.
    d.inpaintMaskFingerprint = QStringLiteral("abc");
    d.inpaintEdgeSoftness = 0.35;
    s.editor->applySidecar(d, false);
    EXPECT_FALSE(s.editor->pendingInpaintBakeFromSidecar());
    EXPECT_EQ(s.editor->inpaintEdgeSoftness(), 0.35);
    d.inpaintApplied = true;
    d.colorizeApplied = true;
    d.deblurBakeApplied = true;
    d.selectedDeblurModelRaw = QStringLiteral("gopro");
    d.deblurRegionModeRaw = QStringLiteral("subject");
    s.editor->applySidecar(d, false);
    EXPECT_TRUE(s.editor->pendingInpaintBakeFromSidecar());
    EXPECT_TRUE(s.editor->pendingColorizeBakeFromSidecar());
    EXPECT_TRUE(s.editor->pendingDeblurBakeFromSidecar());
    // The model and region go to the saved settings as well, so the deblur tool's choices match
    // the bake that is waiting to be replayed.
    EXPECT_EQ(s.saved(kDeblurModelSettingKey), QStringLiteral("gopro"));
    EXPECT_EQ(s.saved(kDeblurRegionSettingKey), QStringLiteral("subject"));
}

TEST(EditorApplySidecar, EndsCleanWithTheDocumentsEditsAndTheProfilesCropLock) {
    SidecarEditor s;
    // The original image is set first because applying the document also starts a face count,
    // whose task is checked below.
    s.editor->setOriginalImage(QImage(8, 8, QImage::Format_RGBA8888));
    EditSidecarDocument d = document();
    d.restoreScaleChoice = 2;
    d.disabledFaces = std::vector<SidecarDisabledFace>{{0.1, 0.2, 0.3, 0.4}};
    s.editor->applySidecar(d, false);
    EXPECT_EQ(s.editor->adjustments(), d.adjustments);
    EXPECT_EQ(s.editor->restoreScaleChoice(), 2);
    EXPECT_EQ(s.editor->pendingDisabledFaces(), d.disabledFaces);
    ASSERT_TRUE(s.editor->appliedRestoreConfiguration());
    // The scale and the disabled faces go into the applied configuration as well as the editor's
    // own state, so the restored choices do not look like a change still to be run.
    const RestoreConfiguration& applied = *s.editor->appliedRestoreConfiguration();
    EXPECT_EQ(applied.scale, 2);
    EXPECT_EQ(applied.disabledFaces, *d.disabledFaces);
    EXPECT_FALSE(s.editor->hasUnsavedChanges());
    ASSERT_TRUE(s.editor->faceCountTask().isValid());
    // Let the count finish before the same editor is given further documents.
    EXPECT_TRUE(waitUntil([&] { return s.editor->faceCountTask().isFinished(); }));

    EditProfile square;
    square.steps.push_back({QUuid::createUuid(), {ProfileStepPayload::Crop{CropAspectRatio::square, true}}});
    s.activeProfile = square;
    // The document still asks for 3x2, but the profile's locked square wins. That replacement must
    // not count as a user's edit, so the editor stays clean.
    s.editor->applySidecar(d, false);
    EXPECT_EQ(s.editor->adjustments().cropAspect, CropAspectRatio::square);
    EXPECT_FALSE(s.editor->hasUnsavedChanges());
    // An unlocked crop step leaves the document's aspect.
    s.activeProfile->steps[0].payload = {ProfileStepPayload::Crop{CropAspectRatio::square, false}};
    s.editor->applySidecar(d, false);
    EXPECT_EQ(s.editor->adjustments().cropAspect, CropAspectRatio::ratio3x2);
}

}  // namespace

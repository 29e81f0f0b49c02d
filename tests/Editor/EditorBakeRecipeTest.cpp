/*
 * Tests the texts and digests that identify a baked result, and how a cached result is put back
 * into the editor. A sidecar, the editor before a replay and the editor after it each yield a
 * recipe, and the signatures must agree for a stored image to be found again. The tests build up
 * from the digest of switched-off faces, through the restore fingerprint and the recipe made from
 * a document, to applyCachedBake, which turns a recipe back into editor flags. RecipeEditor
 * supplies an editor with fake models, operations and face detection, and with settings of its
 * own.
 */
#include "EditorTestSupport.h"
#include "Support/TestSupport.h"

#include "Editor/RestoreFingerprint.h"
#include "Editor/SidecarBakeRecipe.h"
#include "Inpainting/DisabledFacesDigest.h"
#include "Inpainting/SHA256HexText.h"
#include "Platform/UserDefaults.h"
#include "Restoration/DeblurChoices.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quill;
using namespace quill::test;

namespace {

struct RecipeEditor {
    // First member, so the isolated settings exist before the editor is created and outlast it.
    IsolatedEnvironment environment;
    std::shared_ptr<FakeModelCatalog> models = std::make_shared<FakeModelCatalog>();
    std::shared_ptr<FakeEditorOperations> operations = std::make_shared<FakeEditorOperations>();
    std::shared_ptr<FakeFaceDetector> faces = std::make_shared<FakeFaceDetector>();
    std::shared_ptr<EditorViewModel> editor;

    RecipeEditor() {
        // Several models are on offer, so a test can tell a saved or recorded choice from a mere
        // default.
        models->faceModels = {FaceRestoreModelID::gfpgan12, FaceRestoreModelID::gfpgan13, FaceRestoreModelID::gfpgan14};
        models->deblurModels = {DeblurModelID::gopro, DeblurModelID::reds};
        EditorServices services;
        services.models = models;
        services.operations = operations;
        services.faceDetector = faces;
        services.activeProfile = [] { return std::optional<EditProfile>(); };
        editor = EditorViewModel::create(services);
    }
};

// A flat bitmap for cache payloads; the tests check its size, not its pixels.
Bitmap grey(int width, int height) {
    Bitmap bitmap = *Bitmap::allocate(width, height);
    std::fill(bitmap.mutableBits(), bitmap.mutableBits() + bitmap.byteCount(), std::uint8_t(128));
    return bitmap;
}

TEST(DisabledFacesDigest, OneCanonicalJsonFormAndItsDigest) {
    // The values are picked for their number formats: 1 is written without a decimal point, 1e-7
    // becomes 1e-07, and a third keeps its 16 digits. Key order and the lack of spaces matter too,
    // because the digest is taken over these exact bytes.
    const std::vector<SidecarDisabledFace> faces{{0.1, 0.25, 1, 1e-7}, {0, 0.5, 0.3333333333333333, 2}};
    const QByteArray expected =
        R"([{"x":0.1,"y":0.25,"width":1,"height":1e-07},{"x":0,"y":0.5,"width":0.3333333333333333,"height":2}])";
    EXPECT_EQ(canonicalDisabledFacesJson(faces), expected);
    EXPECT_EQ(jsonSHA256Hex(faces), sha256Hex(expected));
    // SHA-256 gives 32 bytes, which makes 64 hex digits.
    EXPECT_EQ(jsonSHA256Hex(faces).size(), 64);
    // Shortest round trip: every double reads back exactly, so nearby values differ.
    EXPECT_NE(jsonSHA256Hex({{0.1, 0, 0, 0}}), jsonSHA256Hex({{std::nextafter(0.1, 1.0), 0, 0, 0}}));
    // No faces gives the empty text rather than the digest of an empty JSON list, so "none
    // switched off" has one form.
    EXPECT_EQ(jsonSHA256Hex({}), QString());
    // JSON cannot hold these: no encoding, the empty text.
    EXPECT_EQ(canonicalDisabledFacesJson({{std::numeric_limits<double>::quiet_NaN(), 0, 0, 0}}), std::nullopt);
    EXPECT_EQ(jsonSHA256Hex({{0, std::numeric_limits<double>::infinity(), 0, 0}}), QString());
}

// Pins the exact text, since a change in field order or number format would make equal settings
// look different. The fields are face mode, face model, faces digest, denoise method, denoise
// strength, scale, the useRealESRGAN flag as 1 or 0, and the blend. Strength and blend take four
// decimals, so 10 becomes 10.0000.
TEST(RestoreFingerprint, EightFieldsJoinedByBars) {
    RestoreConfiguration c;
    c.faceMode = RestoreFaceMode::gfpgan(FaceRestoreModelID::gfpgan13);
    c.faceModel = FaceRestoreModelID::gfpgan13;
    c.scale = 2;
    c.deblurMode = RestoreDeblurMode::reds;  // not part of it
    EXPECT_EQ(restoreFingerprint({DenoiseBakeMethod::neural, 10}, c),
              QStringLiteral("gfpgan13|gfpgan13||neural|10.0000|2|1|0.7000"));
    // The face model stays in the text even though protect does not use it, so changing the model
    // alone still changes the fingerprint.
    c.faceMode = RestoreFaceMode::protect();
    c.useRealESRGAN = false;
    c.esrganBlend = 0.25;
    c.disabledFaces = {{0.1, 0.2, 0.3, 0.4}};
    // Without a method the field reads "off", yet the strength is still written: 4.5 gives 4.5000.
    EXPECT_EQ(restoreFingerprint({std::nullopt, 4.5}, c),
              QStringLiteral("protect|gfpgan13|%1|off|4.5000|2|0|0.2500").arg(jsonSHA256Hex(c.disabledFaces)));
}

// A document may hold a list of faces, an empty list or no list at all. The last two must give the
// same fingerprint, otherwise the same photo would get two recipes depending on how its sidecar
// was written.
TEST(SidecarBakeRecipe, FacesFingerprintIsTheOneDigestAndEmptyEqualsAbsent) {
    RecipeEditor r;
    EditSidecarDocument d;
    const std::vector<SidecarDisabledFace> faces{{0.1, 0.2, 0.3, 0.4}};
    d.disabledFaces = faces;
    EXPECT_EQ(sidecarBakeRecipe(d, *r.models).disabledFacesFingerprint, jsonSHA256Hex(faces));
    d.disabledFaces = std::vector<SidecarDisabledFace>{};
    const QString empty = sidecarBakeRecipe(d, *r.models).disabledFacesFingerprint;
    d.disabledFaces = std::nullopt;
    EXPECT_EQ(empty, QString());
    EXPECT_EQ(sidecarBakeRecipe(d, *r.models).disabledFacesFingerprint, empty);
}

TEST(SidecarBakeRecipe, FieldsFromTheDocumentAlone) {
    RecipeEditor r;
    r.models->saved = FaceRestoreModelID::gfpgan12;
    (void)r.environment.defaults().set(QString::fromUtf8(kDeblurModelSettingKey), QStringLiteral("reds"));
    EditSidecarDocument d;
    // Set without a strength, so the recipe has to supply its own: the 4 expected below.
    d.includeDenoiseBake = true;
    d.denoiseBakeMethod = DenoiseBakeMethod::wavelet;
    d.includeFaceRestore = true;  // legacy flag: gfpgan with the saved model
    d.deblurBakeApplied = true;   // the deblur tool, mode off: the saved deblur model
    d.inpaintMaskFingerprint = QStringLiteral("f00d");
    d.restoreScaleChoice = 3;
    const AIBakeDiskCache::Recipe recipe = sidecarBakeRecipe(d, *r.models);
    EXPECT_TRUE(recipe.includeDenoiseBake);
    EXPECT_EQ(recipe.denoiseBakeStrength, 4);
    EXPECT_EQ(recipe.denoiseBakeMethod, DenoiseBakeMethod::wavelet);
    // Stays false because this flag stands for deblurring within the restore; the tool's deblur is
    // carried by deblurBakeApplied, though it fills in the model name as well.
    EXPECT_FALSE(recipe.includeDeblurBake);
    EXPECT_EQ(recipe.selectedDeblurModelRaw, QStringLiteral("reds"));
    // The document names neither a face mode nor a model, so both come from the saved model.
    EXPECT_EQ(recipe.faceModeRaw, QStringLiteral("gfpgan12"));
    EXPECT_EQ(recipe.selectedFaceModelRaw, QStringLiteral("gfpgan12"));
    EXPECT_EQ(recipe.restoreScaleChoice, 3);
    EXPECT_TRUE(recipe.deblurBakeApplied);
    EXPECT_EQ(recipe.deblurRegionModeRaw, QStringLiteral("full"));
    EXPECT_FALSE(recipe.inpaintApplied);
    EXPECT_EQ(recipe.inpaintMaskFingerprint, QString());  // only with inpaintApplied
    EXPECT_EQ(recipe.inpaintEdgeSoftness, 0.2);
    // The scale asked for is 3, but it is carried by restoreScaleChoice; superResScale remains 1
    // in a recipe made from a document.
    EXPECT_EQ(recipe.superResScale, 1);
}

// The recipe a sidecar describes must sign like the one the editor looks up before
// replaying and the one it stores once the bakes are applied; otherwise reopening a
// photo never finds its stored result.
TEST(SidecarBakeRecipe, SignsLikeTheEditorsLookupAndStoredRecipes) {
    struct Case {
        const char* name;
        std::function<void(EditSidecarDocument&)> edit;
    };
    const std::vector<std::uint8_t> mask = [] {
        std::vector<std::uint8_t> bytes(16 * 12, 0);
        // With rows of 16, these are the last two pixels of row 1 (columns 14 and 15). The canvas
        // and the fingerprint in the inpainting case are both made from this one array.
        bytes[30] = bytes[31] = 255;
        return bytes;
    }();
    const Case cases[] = {
        {"faces, neural denoise, upscale, switched-off faces",
         [](EditSidecarDocument& d) {
             d.includeFaceRestore = true;
             d.restoreFaceModeRaw = QStringLiteral("gfpgan13");
             d.selectedFaceModelRaw = QStringLiteral("gfpgan13");
             d.includeDenoiseBake = true;
             d.denoiseBakeStrength = 12;
             d.restoreScaleChoice = 2;
             d.esrganBlend = 0.55;
             d.disabledFaces = std::vector<SidecarDisabledFace>{{0.1, 0.2, 0.3, 0.4}};
         }},
        {"restore deblur with inpainting and colourisation",
         [&mask](EditSidecarDocument& d) {
             d.restoreDeblurModeRaw = QStringLiteral("gopro");
             d.includeDeblurBake = true;
             d.inpaintApplied = true;
             d.inpaintEdgeSoftness = 0.45;
             // The fingerprint is the digest of the raw mask bytes, 16 * 12 = 192 of them. It has
             // to equal what the editor works out from its own canvas.
             d.inpaintMaskFingerprint = sha256Hex(QByteArray(reinterpret_cast<const char*>(mask.data()), mask.size()));
             d.colorizeApplied = true;
         }},
        {"the deblur tool on a subject",
         [](EditSidecarDocument& d) {
             d.deblurBakeApplied = true;
             d.selectedDeblurModelRaw = QStringLiteral("reds");
             d.deblurRegionModeRaw = QStringLiteral("subject");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecipeEditor r;
        EditSidecarDocument d;
        d.sourceFileName = QStringLiteral("photo.jpg");
        c.edit(d);
        r.editor->applySidecar(d, false);
        // Set in all three cases, also where the sidecar has no inpainting: a mask that is merely
        // present must not alter the signature.
        r.editor->setInpaintMaskCanvas(InpaintMaskCanvas::create(16, 12, mask));
        const QString expected = AIBakeDiskCache::recipeSignature(sidecarBakeRecipe(d, *r.models));
        // Taken while the bakes are still pending, as in the lookup before a replay.
        EXPECT_EQ(AIBakeDiskCache::recipeSignature(r.editor->bakeRecipe(false)), expected);

        // The bakes applied, as the replay leaves them.
        const auto& config = *r.editor->appliedRestoreConfiguration();
        // Only a gfpgan mode leaves faces restored, so this is true for the first case and false
        // for the other two.
        r.editor->setFaceRestoreApplied(config.faceMode.kind() == RestoreFaceMode::Kind::gfpgan);
        r.editor->setDenoiseBakeApplied(d.includeDenoiseBake);
        r.editor->setSuperResScale(config.scale);
        // True for either kind of deblur, whereas the next flag is true for the tool alone. Mixing
        // them up would make the restore deblur and the tool deblur sign alike.
        r.editor->setDeblurBakeApplied(d.includeDeblurBake || d.deblurBakeApplied.value_or(false));
        r.editor->setToolDeblurApplied(d.deblurBakeApplied.value_or(false));
        r.editor->setInpaintApplied(d.inpaintApplied.value_or(false));
        r.editor->setColorizeApplied(d.colorizeApplied.value_or(false));
        // A replay that has run leaves nothing pending, so the recipe below must rest on the
        // applied flags alone.
        r.editor->setPendingInpaintBakeFromSidecar(false);
        r.editor->setPendingColorizeBakeFromSidecar(false);
        r.editor->setPendingDeblurBakeFromSidecar(false);
        EXPECT_EQ(AIBakeDiskCache::recipeSignature(r.editor->appliedBakeRecipe()), expected);
    }
}

TEST(EditorApplyCachedBake, InstallsTheImageWithTheRecordedFlags) {
    RecipeEditor r;
    // This and the visible mask are leftovers from earlier editing; installing the cached image
    // has to clear both.
    r.editor->setBackgroundRemoved(true);
    r.editor->setInpaintMaskVisible(true);
    AIBakeDiskCache::Payload payload;
    payload.image = grey(20, 10);
    // Below the smallest real scale, to show that the editor falls back to 1.
    payload.recipe.superResScale = 0;
    payload.recipe.inpaintApplied = true;
    payload.recipe.inpaintEdgeSoftness = 0.6;
    payload.recipe.colorizeApplied = true;
    payload.recipe.includeDeblurBake = true;
    ASSERT_TRUE(r.editor->applyCachedBake(payload));
    EXPECT_EQ(r.editor->superResScale(), 1);
    EXPECT_FALSE(r.editor->backgroundRemoved());
    EXPECT_TRUE(r.editor->inpaintApplied());
    EXPECT_EQ(r.editor->inpaintEdgeSoftness(), 0.6);
    EXPECT_FALSE(r.editor->inpaintMaskVisible());
    EXPECT_TRUE(r.editor->colorizeApplied());
    EXPECT_TRUE(r.editor->deblurBakeApplied());
    // The recipe records deblurring within the restore but not the tool, so deblurBakeApplied
    // alone is raised.
    EXPECT_FALSE(r.editor->toolDeblurApplied());
    ASSERT_TRUE(r.editor->fullCIImage());
    EXPECT_EQ(r.editor->fullCIImage()->extent(), (Rect{0, 0, 20, 10}));
    // Empty although a restore deblur is recorded: the recipe has no restored faces, baked denoise
    // or upscale that would make it a restore result.
    EXPECT_FALSE(r.editor->lastAppliedRestoreFingerprint());  // no restore result
    // Faces are detected anew for the installed image, and not necessarily before applyCachedBake
    // returns, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return r.faces->calls() >= 1; }));
}

TEST(EditorApplyCachedBake, ARestoreResultRecordsItsFingerprintAndAnImageWithoutPixelsChangesNothing) {
    RecipeEditor r;
    // The payload carries the denoise method but sets no strength, so the 6 in the expected
    // fingerprint comes from here.
    r.editor->setCommittedDenoise({DenoiseBakeMethod::wavelet, 6});
    AIBakeDiskCache::Payload payload;
    payload.recipe.superResScale = 2;
    payload.recipe.denoiseBakeApplied = true;
    payload.recipe.denoiseBakeMethod = DenoiseBakeMethod::wavelet;
    // The payload has no image yet. The call must refuse before touching any state, so that the
    // caller can treat it as a cache miss and run the bakes instead.
    EXPECT_FALSE(r.editor->applyCachedBake(payload));
    EXPECT_EQ(r.editor->superResScale(), 1);
    EXPECT_FALSE(r.editor->denoiseBakeApplied());
    EXPECT_FALSE(r.editor->fullCIImage());

    // The same recipe, now with pixels, is accepted, so the missing image was the only reason for
    // the refusal.
    payload.image = grey(8, 8);
    ASSERT_TRUE(r.editor->applyCachedBake(payload));
    EXPECT_EQ(r.editor->superResScale(), 2);
    EXPECT_EQ(r.editor->denoiseEngineLabel(), title(DenoiseBakeMethod::wavelet));
    // The fingerprint has to equal the one built from the committed denoise and the current
    // configuration, so that the editor recognises the cached image as the result of its present
    // settings.
    EXPECT_EQ(r.editor->lastAppliedRestoreFingerprint(),
              restoreFingerprint(DenoiseSettings{DenoiseBakeMethod::wavelet, 6}, r.editor->currentRestoreConfiguration()));
}

}  // namespace

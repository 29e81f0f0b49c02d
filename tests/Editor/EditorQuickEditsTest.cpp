/*
 * Covers edits made with a single command: auto-enhance, profile edit steps, reset, copy and paste
 * of tone and colour, rotate left and revert. A fixture loads a small ramp, puts known values into
 * the adjustments, runs one command and then checks the fields, the undo stack, the status key and
 * how often adjustmentsChanged fired. The tone and colour clipboard is shared by all editors in
 * the process, so the fixture clears it at both ends of its life. Expected auto-enhance values
 * come from calling the analysis directly.
 */
#include "EditorTestSupport.h"
#include "Support/TestSupport.h"

#include "Platform/Imaging/ImageHelpers.h"
#include "Render/AutoEnhance.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace quill;
using namespace quill::test;

namespace {

// A dim, low-contrast ramp: auto-enhance has something to correct.
QImage dimRamp(int width = 64, int height = 48) {
    QImage image(width, height, QImage::Format_RGBA8888);
    // At 64 × 48 red runs from 40 to 71 and green from 50 to 65, while blue stays at 45: dark,
    // narrow ranges with a slight colour cast.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixelColor(x, y, QColor(40 + x / 2, 50 + y / 3, 45, 255));
    return image;
}

struct QuickEditor {
    // Declared first, so it is set up before the editor and torn down after it.
    IsolatedEnvironment environment;
    std::optional<EditProfile> activeProfile;
    std::shared_ptr<EditorViewModel> editor;
    int adjustmentChanges = 0;

    explicit QuickEditor(bool withPhoto = true) {
        EditorServices services;
        services.operations = std::make_shared<FakeEditorOperations>();
        // Reads the member when asked, so a test may set activeProfile later. The captured pointer
        // means that the fixture must not be copied or moved.
        services.activeProfile = [this] { return activeProfile; };
        services.faceDetector = std::make_shared<FakeFaceDetector>();
        editor = EditorViewModel::create(services);
        QObject::connect(editor.get(), &EditorViewModel::adjustmentsChanged, [this] { ++adjustmentChanges; });
        if (withPhoto) {
            EditorViewModel::LoadRequest request;
            request.image = dimRamp();
            editor->loadImage(request);
            editor->setSourceImageURL(QDir(environment.root()).filePath(QStringLiteral("photo.jpg")));
        }
        // The clipboard outlives any one editor; without this, values copied in an earlier test
        // could be pasted here.
        EditorViewModel::clearToneColorClipboard();
        // Reset last, so that the changes caused by loading the photo are not counted.
        adjustmentChanges = 0;
    }
    ~QuickEditor() { EditorViewModel::clearToneColorClipboard(); }
    // An empty string stands for no message; tests that must tell that apart from an empty key
    // look at statusMessage() directly.
    QString status() const { return editor->statusMessage() ? editor->statusMessage()->key : QString(); }
    // Changes a copy and writes it back in one go, then clears the counter, so the count covers
    // only the command under test. It adds no undo entry either.
    void set(const std::function<void(EditAdjustments&)>& change) {
        EditAdjustments a = editor->adjustments();
        change(a);
        editor->setAdjustments(a);
        adjustmentChanges = 0;
    }
};

// The steps keep their order, which matters where a later step overrides an earlier one.
EditProfile quickProfileOf(std::vector<ProfileStepPayload::Value> payloads) {
    EditProfile profile;
    for (auto& value : payloads) profile.steps.push_back({QUuid::createUuid(), {std::move(value)}});
    return profile;
}

// Tone, colour, look, grain, frame, live denoise, detail and lens blur all away from their defaults.
void editToneAndColor(EditAdjustments& a) {
    a.exposure = 0.4, a.contrast = 0.1, a.saturation = -0.3, a.warmth = 0.2;
    a.colorMixer.red.hue = 0.5;
    a.lutID = QUuid::createUuid();
    a.look = PhotoLook::sepia, a.lookIntensity = 0.6;
    a.filmGrain = FilmGrainPreset::fine, a.filmGrainStrength = 0.4;
    a.vignette = 0.3;
    a.frameStyle = PhotoFrameStyle::white;
    a.denoise = 0.5, a.liveDenoiseMethod = LiveDenoiseMethod::wavelet, a.waveletDenoiseStrength = 9;
    a.clarity = 0.2, a.sharpen = 0.3;
    a.lensBlur.amount = 0.7;
}

// The angle is a parameter so that two editors can be given different geometry and a paste that
// mixes them up is noticed.
void editGeometry(EditAdjustments& a, double rotation) {
    a.rotationDegrees = rotation;
    a.straightenDegrees = 2;
    a.flipHorizontal = true;
    a.cropAspect = CropAspectRatio::square;
    a.cropZoom = 1.5;
}

}  // namespace

TEST(EditorAutoEnhance, WritesTheTenSuggestedValuesAsOneUndoableStep) {
    QuickEditor q;
    // Contrast, highlights and saturation are not among the suggested fields and must survive.
    // Warmth and tint are, and start far off so that overwriting them shows.
    q.set([](EditAdjustments& a) {
        a.contrast = 0.2, a.highlights = -0.4, a.saturation = 0.3;
        a.warmth = 0.9, a.tint = -0.9;
    });
    // Repeats the analysis on the same input: the preview image limited to 1600, with the editor's
    // face count. If the command measured another image, the values would differ.
    const AutoEnhanceSuggestion expected =
        analyzeAutoEnhance(downscaled(*q.editor->previewCIImage(), 1600), q.editor->faceCount());
    // Guards the checks below: with an empty suggestion they could pass without auto-enhance
    // having done anything.
    ASSERT_NE(expected, AutoEnhanceSuggestion{});

    q.editor->autoEnhance(std::nullopt, true);

    const EditAdjustments& a = q.editor->adjustments();
    EXPECT_EQ(a.exposure, expected.exposure);
    EXPECT_EQ(a.warmth, expected.warmth);
    EXPECT_EQ(a.tint, expected.tint);
    EXPECT_EQ(a.shadows, expected.shadows);
    EXPECT_EQ(a.blacks, expected.blacks);
    EXPECT_EQ(a.whites, expected.whites);
    EXPECT_EQ(a.gamma, expected.gamma);
    EXPECT_EQ(a.vibrance, expected.vibrance);
    EXPECT_EQ(a.clarity, expected.clarity);
    EXPECT_EQ(a.sharpen, expected.sharpen);
    EXPECT_EQ(a.contrast, 0.2);
    EXPECT_EQ(a.highlights, -0.4);
    EXPECT_EQ(a.saturation, 0.3);
    // One signal for each field that really changes, so at most ten; a suggestion equal to the
    // current value sends none.
    EXPECT_GT(q.adjustmentChanges, 1);  // field by field
    EXPECT_LE(q.adjustmentChanges, 10);
    EXPECT_EQ(q.status(), "status.autoEnhanced");
    ASSERT_EQ(q.editor->undoStack().size(), 1u);
    q.editor->undo();
    // A single undo restores the old warmth, so the separate field changes above belong to one
    // entry.
    EXPECT_EQ(q.editor->adjustments().warmth, 0.9);
}

TEST(EditorAutoEnhance, WithoutAnImageNothingHappens) {
    QuickEditor q(false);
    q.editor->autoEnhance(std::nullopt, true);
    EXPECT_TRUE(q.editor->undoStack().empty());
    EXPECT_EQ(q.editor->statusMessage(), std::nullopt);
    EXPECT_EQ(q.adjustmentChanges, 0);
}

TEST(EditorProfileEditSteps, StepsSetTheirFieldsOnTheDefaultAdjustments) {
    using P = ProfileStepPayload;
    const QUuid lut = QUuid::createUuid();
    struct Case {
        const char* name;
        EditProfile profile;
        // Applied to default adjustments to build the expected result, so a case names only the
        // fields its steps set.
        std::function<void(EditAdjustments&)> expected;
    };
    // The limits show in the numbers: dot size is held to 1 to 6, so 10 gives 6 and 0.5 gives 1;
    // grain strength is held to 0 to 1, so 1.5 gives 1 and -0.2 gives 0. Vignette passes through,
    // so 1.7 stays 1.7. A counter-clockwise turn is +90, a clockwise one -90, and turns do not add
    // up.
    const std::vector<Case> cases{
        {"rotate ccw90 alone", quickProfileOf({P::Rotate90{ProfileRotateTurn::ccw90}}),
         [](EditAdjustments& a) { a.rotationDegrees = 90; }},
        {"rotate cw90", quickProfileOf({P::Rotate90{ProfileRotateTurn::cw90}}),
         [](EditAdjustments& a) { a.rotationDegrees = -90; }},
        {"rotate deg180, the later turn wins",
         quickProfileOf({P::Rotate90{ProfileRotateTurn::cw90}, P::Rotate90{ProfileRotateTurn::deg180}}),
         [](EditAdjustments& a) { a.rotationDegrees = 180; }},
        {"the second look wins; dither is at full intensity; dot size 10 becomes 6",
         quickProfileOf({P::Look{PhotoLook::sepia, 0.4, 3}, P::Look{PhotoLook::dither, 0.3, 10}}),
         [](EditAdjustments& a) { a.look = PhotoLook::dither, a.lookIntensity = 1, a.ditherDotSize = 6; }},
        {"dot size 0.5 becomes 1", quickProfileOf({P::Look{PhotoLook::mono, 0.7, 0.5}}),
         [](EditAdjustments& a) { a.look = PhotoLook::mono, a.lookIntensity = 0.7, a.ditherDotSize = 1; }},
        {"grain clamped, vignette not, flips, crop and LUT",
         quickProfileOf({P::Crop{CropAspectRatio::square, true}, P::FlipHorizontal{}, P::FlipVertical{}, P::LUT{lut, "Film"},
                    P::FilmGrain{FilmGrainPreset::fine, 1.5}, P::Vignette{1.7}}),
         [lut](EditAdjustments& a) {
             a.cropAspect = CropAspectRatio::square, a.flipHorizontal = a.flipVertical = true;
             a.lutID = lut, a.filmGrain = FilmGrainPreset::fine, a.filmGrainStrength = 1, a.vignette = 1.7;
         }},
        {"negative grain strength gives 0", quickProfileOf({P::FilmGrain{FilmGrainPreset::fine, -0.2}}),
         [](EditAdjustments& a) { a.filmGrain = FilmGrainPreset::fine, a.filmGrainStrength = 0; }},
        {"analysis steps without an image", quickProfileOf({P::AutoWhiteBalance{}, P::AutoEnhance{}}),
         [](EditAdjustments&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuickEditor q;
        // Starts from an editor with tone, colour and geometry all edited, so a field that the
        // steps fail to reset shows up in the comparison.
        q.set([](EditAdjustments& a) {
            editToneAndColor(a);
            editGeometry(a, 90);
        });
        q.editor->applyProfileEditSteps(c.profile, std::nullopt);
        EditAdjustments expected;
        c.expected(expected);
        EXPECT_EQ(q.editor->adjustments(), expected);  // everything else at its default, the LUT cleared
        // Applying the steps records no undo entry, so a caller that wants the change undoable has
        // to register it.
        EXPECT_TRUE(q.editor->undoStack().empty());
        EXPECT_EQ(q.editor->statusMessage(), std::nullopt);
    }
}

TEST(EditorProfileEditSteps, AnalysisStepsMeasureTheGivenImageAndAutoEnhanceWinsWarmthAndTint) {
    using P = ProfileStepPayload;
    QuickEditor q;
    const Image analysis = *q.editor->fullCIImage();
    // White balance comes first, then auto-enhance, and both write warmth and tint; the values of
    // the later step are the ones that remain.
    q.editor->applyProfileEditSteps(quickProfileOf({P::AutoWhiteBalance{}, P::AutoEnhance{}}), analysis);
    // The face count is 0 here, as the profile steps are given an image but no faces.
    const AutoEnhanceSuggestion s = analyzeAutoEnhance(downscaled(analysis, 1600), 0);
    EXPECT_EQ(q.editor->adjustments().warmth, s.warmth);
    EXPECT_EQ(q.editor->adjustments().tint, s.tint);
    EXPECT_EQ(q.editor->adjustments().exposure, s.exposure);
    EXPECT_EQ(q.status(), "status.autoEnhanced");
    EXPECT_TRUE(q.editor->undoStack().empty());
}

TEST(EditorToneColor, ResetKeepsGeometryAndLiveDenoiseAndIsANoOpWithoutToneEdits) {
    QuickEditor q;
    // Live denoise is set along with the geometry: the reset must neither clear it nor take it for
    // a tone edit that makes a reset necessary.
    q.set([](EditAdjustments& a) {
        editGeometry(a, 270);
        a.denoise = 0.5, a.liveDenoiseMethod = LiveDenoiseMethod::wavelet, a.waveletDenoiseStrength = 9;
    });
    const EditAdjustments onlyGeometry = q.editor->adjustments();
    q.editor->resetToneColor();
    EXPECT_EQ(q.adjustmentChanges, 0);
    EXPECT_TRUE(q.editor->undoStack().empty());

    // Writes the same three denoise values that are already set (0.5, wavelet, 9), so the
    // comparison with onlyGeometry still holds after the reset.
    q.set([](EditAdjustments& a) { editToneAndColor(a); });
    q.editor->resetToneColor();
    EXPECT_EQ(q.editor->adjustments(), onlyGeometry);
    EXPECT_EQ(q.editor->undoStack().size(), 1u);
    EXPECT_EQ(q.editor->statusMessage(), std::nullopt);
}

TEST(EditorToneColor, PasteInAnotherEditorTakesToneAndColourAndKeepsItsOwnGeometry) {
    QuickEditor a;
    QuickEditor b;
    // Pasting with an empty clipboard gives a message but no undo entry, as nothing has changed.
    b.editor->pasteToneColor();
    EXPECT_EQ(b.status(), "status.toneColorClipboardEmpty");
    EXPECT_TRUE(b.editor->undoStack().empty());

    a.set([](EditAdjustments& x) {
        editToneAndColor(x);
        x.colorMixer = ColorMixer{};  // keeps the test fast: a mixed preview builds a colour lattice
        editGeometry(x, 90);
    });
    a.editor->copyToneColor();
    EXPECT_EQ(a.status(), "status.toneColorCopied");
    ASSERT_TRUE(EditorViewModel::toneColorClipboard());
    // The source was rotated by 90, so the 0 here shows that geometry is left out when copying and
    // not only when pasting.
    EXPECT_EQ(EditorViewModel::toneColorClipboard()->rotationDegrees, 0);  // the clipboard holds no geometry

    // Turned the opposite way from the first editor, so a rotation taken over by mistake would
    // read 90 and not -90.
    b.set([](EditAdjustments& x) { editGeometry(x, -90); });
    const EditAdjustments bGeometry = b.editor->adjustments();
    b.editor->pasteToneColor();
    EditAdjustments expected = bGeometry;
    // Builds the expectation with copyToneAndColor; the literal checks of rotation and lens blur
    // below do not depend on that helper.
    expected.copyToneAndColor(a.editor->adjustments());
    EXPECT_EQ(b.editor->adjustments(), expected);
    EXPECT_EQ(b.editor->adjustments().rotationDegrees, -90);
    EXPECT_EQ(b.editor->adjustments().lensBlur.amount, 0.7);
    EXPECT_EQ(b.status(), "status.toneColorApplied");
    EXPECT_EQ(b.editor->undoStack().size(), 1u);
}

TEST(EditorToneColor, CopyAndPasteNeedAPhoto) {
    QuickEditor empty(false);
    empty.editor->copyToneColor();
    EXPECT_FALSE(EditorViewModel::toneColorClipboard());
    empty.editor->pasteToneColor();
    // No message at all, although the clipboard is empty too: the check for a photo comes before
    // the check of the clipboard.
    EXPECT_EQ(empty.editor->statusMessage(), std::nullopt);
}

TEST(EditorRotateLeft, QuarterTurnsCycleAndEachIsOneUndoEntry) {
    QuickEditor q;
    // Each turn adds 90, and 270 + 90 wraps round to 0 instead of reaching 360.
    for (double expected : {90.0, 180.0, 270.0, 0.0}) {
        q.editor->rotateLeft();
        EXPECT_EQ(q.editor->adjustments().rotationDegrees, expected);
    }
    EXPECT_EQ(q.editor->undoStack().size(), 4u);
    // Negative angles, as a clockwise profile step leaves them, also gain 90: -180 becomes -90 and
    // is not rewritten as 270.
    for (const auto& [from, to] : {std::pair{-90.0, 0.0}, std::pair{-180.0, -90.0}}) {
        q.set([from](EditAdjustments& a) { a.rotationDegrees = from; });
        q.editor->rotateLeft();
        EXPECT_EQ(q.editor->adjustments().rotationDegrees, to);
    }
    EXPECT_EQ(q.editor->statusMessage(), std::nullopt);
}

TEST(EditorRotateLeft, TheCropFollowsThePhoto) {
    QuickEditor q;
    // The ratio turns with the picture: a 3:2 crop has to become 2:3, or it would frame a
    // different part of the photo after the turn.
    q.set([](EditAdjustments& a) { a.cropAspect = CropAspectRatio::ratio3x2; });
    q.editor->rotateLeft();
    EXPECT_EQ(q.editor->adjustments().cropAspect, CropAspectRatio::ratio2x3);
}

TEST(EditorRevert, BringsBackThePhotoAsOpenedAndDropsEveryEdit) {
    QuickEditor q;
    // Taken before any edit; its cache key later shows that the revert brings back this very image
    // and not an equal copy.
    const QImage original = q.editor->sessionOriginalImage();
    const QString path = *q.editor->sourceImageURL();
    q.set([](EditAdjustments& a) { editToneAndColor(a); });
    // Gives the revert something of every kind to drop: an undo entry here, then a bake flag and
    // the mark for a save in place.
    q.editor->registerAdjustmentUndo();
    q.editor->setColorizeApplied(true);
    q.editor->setDidSaveInPlaceSinceOpen(true);

    q.editor->revertToPreSave();

    EXPECT_EQ(q.editor->adjustments(), EditAdjustments{});
    EXPECT_FALSE(q.editor->hasAnyPixelBake());
    EXPECT_TRUE(q.editor->undoStack().empty());
    EXPECT_EQ(q.editor->sourceImageURL(), path);  // still the same photo
    EXPECT_EQ(q.editor->originalImage().cacheKey(), original.cacheKey());
    EXPECT_EQ(q.editor->sessionOriginalImage().cacheKey(), original.cacheKey());
    EXPECT_FALSE(q.editor->didSaveInPlaceSinceOpen());
    EXPECT_EQ(q.status(), "status.revertedToPreSave");
}

TEST(EditorRevert, WithoutARecordedOriginalOnlyTheAdjustmentsAreReset) {
    // No photo was loaded, so there is no session original to return to. The revert falls back to
    // resetting the adjustments and reports the plain reset status.
    QuickEditor q(false);
    q.set([](EditAdjustments& a) { a.exposure = 1; });
    q.editor->revertToPreSave();
    EXPECT_EQ(q.editor->adjustments(), EditAdjustments{});
    EXPECT_EQ(q.status(), "status.reset");
}

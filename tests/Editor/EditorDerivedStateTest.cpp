/*
 * Checks the state an EditorViewModel works out from what it holds: unsaved changes, pixel bakes,
 * face boxes, the chosen models and the lens-blur points. The dirty tests compare the current
 * values with the snapshot taken by markClean. The face tests follow boxes from the detection
 * extent to the working image, then through the crop to the output and on to the displayed size.
 * The last group calls carryLensBlurPoints and mapNormalizedSourcePoint directly, without an
 * editor.
 */
#include "EditorTestSupport.h"
#include "Support/TestSupport.h"

#include "Editor/LensBlurPointCarry.h"
#include "Platform/L10n.h"
#include "Render/GeometryMapping.h"
#include "Render/GeometryStage.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace quill;
using namespace quill::test;

namespace {

QImage shownImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(Qt::gray);
    return image;
}

// Sets an original image first, since an editor without a photo never reports changes, then takes
// the clean snapshot against which the tests make their change.
std::shared_ptr<EditorViewModel> openedEditor() {
    auto editor = EditorViewModel::create();
    editor->setOriginalImage(shownImage(40, 30));
    editor->markClean();
    return editor;
}

// Mapped boxes pass through floating-point scaling and shifting, so each side is compared with a
// small tolerance instead of exactly.
void expectRect(const QRectF& actual, const QRectF& expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-6);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-6);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-6);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-6);
}

// ---- dirty tracking ----

TEST(EditorDirtyTracking, NoPhotoIsNeverDirty) {
    auto editor = EditorViewModel::create();
    // The same flag makes an opened photo dirty in the next test; here there is no photo whose
    // changes could be lost.
    editor->setFaceRestoreApplied(true);
    EXPECT_FALSE(editor->hasUnsavedChanges());
}

// Changes one value at a time on a fresh, clean editor, so a value left out of the comparison
// shows up under its own name.
TEST(EditorDirtyTracking, EachCleanValueCounts) {
    using Change = std::function<void(EditorViewModel&)>;
    const std::pair<const char*, Change> changes[] = {
        {"adjustments",
         [](EditorViewModel& e) {
             e.setAdjustments([] {
                 EditAdjustments a;
                 a.vignette = 0.2;
                 return a;
             }());
         }},
        {"faceRestoreApplied", [](EditorViewModel& e) { e.setFaceRestoreApplied(true); }},
        {"denoiseBakeApplied", [](EditorViewModel& e) { e.setDenoiseBakeApplied(true); }},
        {"committedDenoise method",
         [](EditorViewModel& e) {
             e.setCommittedDenoise({DenoiseBakeMethod::wavelet, 10});
         }},
        {"deblurBakeApplied", [](EditorViewModel& e) { e.setDeblurBakeApplied(true); }},
        {"superResScale", [](EditorViewModel& e) { e.setSuperResScale(2); }},
        {"backgroundRemoved", [](EditorViewModel& e) { e.setBackgroundRemoved(true); }},
        {"inpaintApplied", [](EditorViewModel& e) { e.setInpaintApplied(true); }},
        {"colorizeApplied", [](EditorViewModel& e) { e.setColorizeApplied(true); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        auto editor = openedEditor();
        // Guards the starting point: without it, an editor that was always dirty would pass the
        // check after the change.
        EXPECT_FALSE(editor->hasUnsavedChanges());
        change(*editor);
        EXPECT_TRUE(editor->hasUnsavedChanges());
        QSignalSpy clean(editor.get(), &EditorViewModel::cleanSnapshotChanged);
        // Saves the changed value as the new reference, so the same state now reads as clean, and
        // announces the snapshot once.
        editor->markClean();
        EXPECT_FALSE(editor->hasUnsavedChanges());
        EXPECT_EQ(clean.count(), 1);
    }
}

TEST(EditorDirtyTracking, DenoiseStrengthAndNaN) {
    auto editor = EditorViewModel::create();
    editor->setOriginalImage(shownImage(4, 4));
    editor->setCommittedDenoise({DenoiseBakeMethod::neural, 12});
    editor->markClean();
    editor->setCommittedDenoise({DenoiseBakeMethod::neural, 10});
    // The baked strength belongs to the comparison, not just the method.
    EXPECT_TRUE(editor->hasUnsavedChanges());  // same method, strength 10 against a clean 12

    const double nan = std::numeric_limits<double>::quiet_NaN();
    editor->setCommittedDenoise({DenoiseBakeMethod::neural, nan});
    editor->markClean();
    // Since NaN is unequal to itself, even a snapshot taken this very moment differs from the
    // current state, and markClean cannot make the photo clean.
    EXPECT_TRUE(editor->hasUnsavedChanges());  // a NaN strength never equals itself
}

TEST(EditorDirtyTracking, RestoreSettingsToolsAndFacesLeaveThePhotoClean) {
    auto editor = openedEditor();
    EditAdjustments moved;
    moved.exposure = 0.3;
    editor->setAdjustments(moved);
    EXPECT_TRUE(editor->hasUnsavedChanges());
    // Dirtiness comes from comparing values and not from remembering that something was edited, so
    // returning to the default is enough to be clean again.
    editor->setAdjustments(EditAdjustments::defaultValue());  // slider moved back
    EXPECT_FALSE(editor->hasUnsavedChanges());

    // None of the following writes changes what would be saved: they are choices for later
    // operations, view state or detection results. Adding one of them to the snapshot would break
    // this test.
    editor->setRestoreScaleChoice(4);
    editor->setFaceMode(RestoreFaceMode::off());
    editor->setDeblurMode(RestoreDeblurMode::reds);
    editor->setToolDeblurApplied(true);
    editor->setRestoreBakeOnCanvas(true);
    editor->setSelectedTool(EditorTool::inpaint);
    editor->setInpaintMaskVisible(false);
    editor->setDetectedFaces({{QUuid::createUuid(), QRectF(1, 1, 2, 2), false}});
    EXPECT_FALSE(editor->hasUnsavedChanges());
}

TEST(EditorDerivedState, PixelBakes) {
    auto editor = EditorViewModel::create();
    EXPECT_FALSE(editor->hasAnyPixelBake());
    // These two flags describe intermediate results and do not count as a bake on their own; an
    // upscale by 2 does.
    editor->setToolDeblurApplied(true);
    editor->setRestoreBakeOnCanvas(true);
    EXPECT_FALSE(editor->hasAnyPixelBake());
    editor->setSuperResScale(2);
    EXPECT_TRUE(editor->hasAnyPixelBake());
}

TEST(EditorDerivedState, ShownImageExtentIsIntegralAndPrefersTheFullImage) {
    auto editor = EditorViewModel::create();
    EXPECT_FALSE(editor->shownImageExtent());
    editor->setPreviewCIImage(imageOfExtent(0.5, 0, 10.2, 8));
    // The extent runs from x 0.5 to 10.7 and is widened outwards to whole pixels, 0 to 11, which
    // gives width 11 rather than the 10 that rounding the width would give.
    EXPECT_EQ(editor->shownImageExtent(), (Rect{0, 0, 11, 8}));
    editor->setFullCIImage(imageOfSize(20, 16));
    EXPECT_EQ(editor->shownImageExtent(), (Rect{0, 0, 20, 16}));
}

// ---- faces ----

struct FaceScene {
    // Prepares an editor with one enabled face inside the crop and one disabled face outside it,
    // so that leaving a face out and switching it off can be told apart.
    std::shared_ptr<EditorViewModel> editor = EditorViewModel::create();
    QUuid inside = QUuid::createUuid();
    QUuid outside = QUuid::createUuid();

    // A 1600×1200 working image; faces detected on a half-size copy. A 16:9 crop
    // keeps rows 150…1050: the second face (rows 20…120) lies wholly below it.
    FaceScene() {
        editor->setFullCIImage(imageOfSize(1600, 1200));
        // Half the working size, so the boxes must be doubled before any cropping: {50, 10, 50,
        // 50} becomes {100, 20, 100, 100}.
        editor->setFaceDetectionExtent(QRectF(0, 0, 800, 600));
        editor->setDetectedFaces(
            {{inside, QRectF(350, 250, 100, 100), true}, {outside, QRectF(50, 10, 50, 50), false}});
        EditAdjustments crop;
        crop.cropAspect = CropAspectRatio::ratio16x9;
        editor->setAdjustments(crop);
    }
};

// With the geometry tool the whole photo is on screen, so the crop is ignored and both faces are
// returned, including the disabled one. Only the enabled count leaves that one out.
TEST(EditorFaces, GeometryToolMapsIntoTheUncroppedPhoto) {
    FaceScene scene;
    scene.editor->setSelectedTool(EditorTool::geometry);
    const auto faces = scene.editor->facesInOutputSpace();
    ASSERT_EQ(faces.size(), 2u);
    expectRect(faces[0].boundingBox, QRectF(700, 500, 200, 200));  // rescaled to the working image
    expectRect(faces[1].boundingBox, QRectF(100, 20, 100, 100));
    EXPECT_EQ(faces[1].id, scene.outside);
    EXPECT_FALSE(faces[1].isEnabled);
    EXPECT_EQ(scene.editor->enabledFaceCount(), 1);
}

TEST(EditorFaces, CompareModeMapsIntoTheCroppedOutput) {
    FaceScene scene;
    scene.editor->setSelectedTool(EditorTool::geometry);
    scene.editor->setIsComparing(true);
    const auto faces = scene.editor->facesInOutputSpace();
    ASSERT_EQ(faces.size(), 1u);  // the face outside the crop is left out
    EXPECT_EQ(faces[0].id, scene.inside);
    // The doubled box starts at y 500. The crop begins at row 150, so it lands at 350, while x
    // stays 700 because the crop keeps the full width.
    expectRect(faces[0].boundingBox, QRectF(700, 350, 200, 200));
}

TEST(EditorFaces, AReducedPreviewImageDoesNotShrinkTheFaces) {
    // Faces live in working-image pixels, like the overlay's reference size: a
    // preview image at half size must not put them into its own coordinates.
    auto editor = EditorViewModel::create();
    editor->setFullCIImage(imageOfSize(1600, 1200));
    editor->setPreviewCIImage(imageOfSize(800, 600));
    editor->setFaceDetectionExtent(QRectF(0, 0, 1600, 1200));
    editor->setDetectedFaces({{QUuid::createUuid(), QRectF(400, 200, 100, 80), true}});
    expectRect(editor->facesInOutputSpace().at(0).boundingBox, QRectF(400, 200, 100, 80));
    expectRect(editor->facesForOverlay().at(0).boundingBox, QRectF(400, 200, 100, 80));
}

// Without a detection extent there is no scale to apply, so the boxes, ids and enabled flags come
// back exactly as they were set.
TEST(EditorFaces, NoDetectionReturnsTheFacesAsDetected) {
    auto editor = EditorViewModel::create();
    const std::vector<SelectableFace> faces{{QUuid::createUuid(), QRectF(1, 2, 3, 4), true}};
    editor->setDetectedFaces(faces);
    EXPECT_EQ(editor->facesInOutputSpace(), faces);
    EXPECT_EQ(editor->facesForOverlay(), faces);
}

TEST(EditorFaces, OverlayBoxesFollowTheDisplayedPreview) {
    auto editor = EditorViewModel::create();
    editor->setFullCIImage(imageOfSize(1600, 1200));
    editor->setFaceDetectionExtent(QRectF(0, 0, 1600, 1200));
    editor->setDetectedFaces({{QUuid::createUuid(), QRectF(400, 200, 100, 80), true}});

    // The file says 1600×1300, so the output's aspect differs from the 800×600
    // preview by more than 0.02: the preview's size is shown, half the rendering.
    PhotoFileInfo info;
    // 1600/1300 is about 1.23 and 800/600 about 1.33, a difference of 0.10 and well over the limit
    // of 0.02.
    info.pixelWidth = 1600;
    info.pixelHeight = 1300;
    editor->setSourceFileInfo(info);
    editor->setPreviewImage(shownImage(800, 600));
    ASSERT_EQ(editor->displayPixelSize(), (Size{800, 600}));
    // Shown at 800 instead of 1600 pixels, every coordinate is halved, for example x from 400 to
    // 200.
    expectRect(editor->facesForOverlay().at(0).boundingBox, QRectF(200, 100, 50, 40));

    // A difference of 0.1 % or less leaves the boxes alone.
    info.pixelHeight = 1200;
    editor->setSourceFileInfo(info);
    // Against the file's 1600 × 1200 the scales are off by about 0.06 % and 0.08 %, both under the
    // limit, so the boxes can be compared for exact equality.
    editor->setFullCIImage(imageOfSize(1601, 1201));
    editor->setPreviewImage(QImage());
    ASSERT_EQ(editor->displayPixelSize(), (Size{1600, 1200}));
    EXPECT_EQ(editor->facesForOverlay(), editor->facesInOutputSpace());
}

// ---- installed models ----

TEST(EditorModelCatalog, AGoneFaceModelIsReplacedAndDeblurSwitchedOff) {
    auto catalog = std::make_shared<FakeModelCatalog>();
    catalog->faceModels = {FaceRestoreModelID::gfpgan13};
    catalog->deblurModels = {DeblurModelID::reds};
    // Created after the catalog is filled, so the editor starts with the only installed face
    // model. The catalog is shared, and later changes to it reach the editor through
    // faceModelCatalogDidChange.
    auto editor = EditorViewModel::create(withModels(catalog));
    ASSERT_EQ(editor->selectedFaceModel(), FaceRestoreModelID::gfpgan13);
    editor->setFaceMode(RestoreFaceMode::gfpgan(FaceRestoreModelID::gfpgan13));
    // A label the editor would not produce by itself, so that an unnecessary update in the next
    // step would be noticed.
    editor->setFaceEngineLabel(QStringLiteral("custom"));
    QSignalSpy generation(editor.get(), &EditorViewModel::faceModelCatalogGenerationChanged);

    editor->faceModelCatalogDidChange();  // still available: untouched
    EXPECT_EQ(editor->faceModelCatalogGeneration(), 1);
    EXPECT_EQ(editor->faceEngineLabel(), QStringLiteral("custom"));

    struct Case {
        std::set<FaceRestoreModelID> available;
        std::optional<FaceRestoreModelID> saved;
        FaceRestoreModelID chosen;
        QString label;
    };
    // The saved model wins if it is installed. In the second row the saved 14 is missing and, once
    // 13 is erased, 12 is the only one left. With nothing installed the saved 12 is ignored, the
    // choice is 14 and the label names the classic engine.
    const Case cases[] = {
        {{FaceRestoreModelID::gfpgan12, FaceRestoreModelID::gfpgan14},
         FaceRestoreModelID::gfpgan12,
         FaceRestoreModelID::gfpgan12,
         title(FaceRestoreModelID::gfpgan12)},
        {{FaceRestoreModelID::gfpgan13, FaceRestoreModelID::gfpgan12},
         FaceRestoreModelID::gfpgan14,
         FaceRestoreModelID::gfpgan12,
         title(FaceRestoreModelID::gfpgan12)},
        {{}, FaceRestoreModelID::gfpgan12, FaceRestoreModelID::gfpgan14, L10n::text("engine.classic")},
    };
    for (const auto& c : cases) {
        // Starts every row from the same selection, which the erase below then removes from the
        // catalog. Without it the previous row's replacement would be the starting point.
        editor->setSelectedFaceModel(FaceRestoreModelID::gfpgan13);
        catalog->faceModels = c.available;
        catalog->faceModels.erase(FaceRestoreModelID::gfpgan13);  // the selected model is gone
        catalog->saved = c.saved;
        editor->faceModelCatalogDidChange();
        EXPECT_EQ(editor->selectedFaceModel(), c.chosen);
        EXPECT_EQ(editor->faceRestoreModel(), c.chosen);
        EXPECT_EQ(editor->faceEngineLabel(), c.label);
        EXPECT_EQ(editor->faceMode(), RestoreFaceMode::gfpgan(FaceRestoreModelID::gfpgan13));  // not touched
    }
    // One call before the table and three in it: the generation advances on every notice, even if
    // no model had to be replaced.
    EXPECT_EQ(generation.count(), 4);
    EXPECT_EQ(L10n::text("engine.classic"), QStringLiteral("Classic"));

    editor->setDeblurMode(RestoreDeblurMode::reds);
    editor->faceModelCatalogDidChange();
    EXPECT_EQ(editor->deblurMode(), RestoreDeblurMode::reds);
    // The catalog holds only the reds model, so this mode has nothing to run with and the next
    // notice switches it to off, while reds survived the same notice above.
    editor->setDeblurMode(RestoreDeblurMode::gopro);
    editor->faceModelCatalogDidChange();
    EXPECT_EQ(editor->deblurMode(), RestoreDeblurMode::off);
}

// ---- lens-blur points ----

EditAdjustments withManualFocus(double x, double y) {
    EditAdjustments a;
    // The blur has to be on, because the points of a photo without lens blur are not carried.
    a.lensBlur.amount = 0.5;
    a.lensBlur.focusX = x;
    a.lensBlur.focusY = y;
    a.lensBlur.hasManualFocus = true;
    return a;
}

// The reference-source point under a normalised output point of `a`.
std::optional<Point> sourceUnder(const EditAdjustments& a, double x, double y) {
    // The frame enlarges the output, so the size and the mapping must be given the same flag.
    // Normalised y counts from the top and the image from the bottom: y 0.3 becomes 0.7 of the
    // height.
    const bool frame = a.frameStyle != PhotoFrameStyle::none;
    const Size out = geometryOutputSize({1000, 1000}, a, frame);
    return mapPointToSource(a, frame, {out.width * x, (1 - y) * out.height}, {0, 0, 1000, 1000});
}

// Compares the photo positions under the focus before and after the frame is added. The normalised
// focus has to change so that the spot it marks does not.
TEST(EditorLensBlurPoints, AFrameKeepsTheFocusOnTheSameSpotOfThePhoto) {
    const EditAdjustments previous = withManualFocus(0.25, 0.3);
    EditAdjustments updated = previous;
    updated.frameStyle = PhotoFrameStyle::white;
    carryLensBlurPoints(previous, updated);

    EXPECT_GT(updated.lensBlur.focusX, 0.25);  // moved towards the centre by the border
    EXPECT_GT(updated.lensBlur.focusY, 0.3);
    const auto before = sourceUnder(previous, 0.25, 0.3);
    const auto after = sourceUnder(updated, updated.lensBlur.focusX, updated.lensBlur.focusY);
    // Either mapping may yield no point, and both are dereferenced below.
    ASSERT_TRUE(before && after);
    EXPECT_NEAR(after->x, before->x, 1e-6);
    EXPECT_NEAR(after->y, before->y, 1e-6);
    EXPECT_TRUE(updated.lensBlur.hasManualFocus);
}

TEST(EditorLensBlurPoints, TheHotspotMovesAndAnOffCentreFocusBecomesManual) {
    EditAdjustments previous;
    previous.frameStyle = PhotoFrameStyle::white;
    // Being off centre is treated as a deliberate choice, so carrying the point marks it as
    // manual.
    previous.lensBlur.focusX = 0.7;  // off centre but not marked manual
    previous.lensBlur.flashHotspotX = 0.5;
    previous.lensBlur.flashHotspotY = 0.3;
    EditAdjustments updated = previous;
    updated.frameStyle = PhotoFrameStyle::none;
    carryLensBlurPoints(previous, updated);
    EXPECT_TRUE(updated.lensBlur.hasManualFocus);
    EXPECT_GT(updated.lensBlur.focusX, 0.7);  // without the border the spot lies further out
    // x lies on the centre line and stays there when the border goes. y 0.3 lies above the centre
    // and moves further away from it.
    EXPECT_NEAR(*updated.lensBlur.flashHotspotX, 0.5, 1e-9);
    EXPECT_LT(*updated.lensBlur.flashHotspotY, 0.3);
}

// Covers a thickness change too small to matter and a new frame while the blur is off. Both must
// leave the points exactly equal, with no rounding from a needless mapping.
TEST(EditorLensBlurPoints, NothingMovesWithoutAReason) {
    // A thickness change of 0.00005.
    EditAdjustments framed = withManualFocus(0.25, 0.3);
    framed.frameStyle = PhotoFrameStyle::white;
    EditAdjustments thicker = framed;
    thicker.frameThickness += 0.00005;
    carryLensBlurPoints(framed, thicker);
    EXPECT_EQ(thicker.lensBlur, framed.lensBlur);

    // A frame on a photo whose lens blur is off.
    const EditAdjustments off;
    EditAdjustments withFrame = off;
    withFrame.frameStyle = PhotoFrameStyle::black;
    carryLensBlurPoints(off, withFrame);
    EXPECT_EQ(withFrame.lensBlur, off.lensBlur);
}

TEST(EditorLensBlurPoints, MapNormalizedSourcePoint) {
    const EditAdjustments plain;
    // Coordinates outside 0…1 are clamped first: 1.2 becomes 1 and -0.1 becomes 0.
    EXPECT_EQ(mapNormalizedSourcePoint({1.2, -0.1}, plain, {0, 0, 100, 100}), (Point{1, 0}));
    // An extent one pixel wide is too small to map into, so there is no result.
    EXPECT_FALSE(mapNormalizedSourcePoint({0.5, 0.5}, plain, {0, 0, 1, 100}));

    EditAdjustments flipped;
    flipped.flipHorizontal = true;
    const auto p = mapNormalizedSourcePoint({0.2, 0.3}, flipped, {0, 0, 100, 100});
    ASSERT_TRUE(p);
    // The horizontal flip mirrors x, 1 - 0.2 = 0.8, and leaves y alone.
    EXPECT_NEAR(p->x, 0.8, 1e-9);
    EXPECT_NEAR(p->y, 0.3, 1e-9);
}

}  // namespace

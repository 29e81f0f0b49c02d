/*
 * Tests what happens on disk and in the editor when an open photo is saved: the edits go to a
 * sidecar file, the painted inpaint mask to a mask file, and a failed save is reported and leaves
 * the photo dirty. A fixture puts a placeholder photo in a temporary folder and derives its
 * companion paths; a test then opens it, edits, runs the save coroutine to its end and reads the
 * files back. What a save does depends on state set beforehand: the loaded photo's path, the
 * document-ready mark and the mask disk policy. Later tests cover building the document, a moved
 * photo and closing.
 */
#include "EditorTestSupport.h"
#include "Support/TestSupport.h"

#include "Inpainting/InpaintMaskFiles.h"
#include "Restoration/DeblurChoices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>

#include <gtest/gtest.h>

using namespace quill;
using namespace quill::test;

namespace {

// Runs a save to its end on the event loop.
bool saved(QCoro::Task<bool> task) {
    std::optional<bool> result;
    // The lambda captures nothing and takes the task by value: a coroutine keeps its parameters in
    // its own frame, but not the lambda object that started it. The result goes out by reference,
    // so it has to outlive the run.
    auto run = [](QCoro::Task<bool> t, std::optional<bool>& out) -> QCoro::Task<> { out = co_await t; };
    auto running = run(std::move(task), result);
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
    // A save that never finishes yields false as well as the failed expectation above, so a test
    // that expects false still fails on a hang.
    return result.value_or(false);
}

// The members are initialised in declaration order, and later ones use earlier ones: the photo's
// path needs the folder, and the sidecar and mask paths need the photo. Keep that order when
// adding fields.
struct SavingEditor {
    IsolatedEnvironment environment;
    TempDir folder;
    QString photo = folder.file(QStringLiteral("photo.jpg"));
    // Two names are possible for a sidecar. Saves write the first; the second is an older name
    // that is still removed when the edits go back to neutral.
    QString sidecar = EditSidecarDocument::candidateURLs(photo)[0];
    QString legacySidecar = EditSidecarDocument::candidateURLs(photo)[1];
    QString mask = inpaintMaskFileURLs(photo)[0];
    std::shared_ptr<FakeModelCatalog> models = std::make_shared<FakeModelCatalog>();
    std::shared_ptr<EditorViewModel> editor;

    SavingEditor() {
        models->deblurModels = {DeblurModelID::gopro, DeblurModelID::reds};
        EditorServices services;
        services.models = models;
        services.operations = std::make_shared<FakeEditorOperations>();
        services.activeProfile = [] { return std::optional<EditProfile>(); };
        editor = EditorViewModel::create(services);
        // The bytes are never decoded here, since open() supplies the pixels from memory. The file
        // has to exist all the same, because a save for a photo that is gone writes nothing.
        EXPECT_TRUE(writeFile(photo, "not really a jpeg"));
    }
    // The check is installed through a free function and not on the editor, so without this reset
    // a refusal set by one test would carry over into the next.
    ~SavingEditor() { setMaskFolderAccessCheckForTesting(nullptr); }

    // The photo loaded and its (absent) sidecar applied: ready to save.
    void open(bool ready = true) {
        EditorViewModel::LoadRequest request;
        request.image = QImage(32, 24, QImage::Format_RGBA8888);
        request.image.fill(Qt::darkCyan);
        editor->loadImage(request);
        editor->setSourceImageURL(photo);
        // With ready false the photo is loaded and named but its document is not marked as
        // applied, which is the state in which a save must leave the files alone.
        if (ready) editor->markDocumentReady();
    }
    // Changes only the exposure and keeps the other adjustments. The default 0.5 makes the photo
    // dirty; 0 brings it back to neutral, for which a save deletes the sidecars instead of writing
    // one.
    void edit(double exposure = 0.5) {
        EditAdjustments a = editor->adjustments();
        a.exposure = exposure;
        editor->setAdjustments(a);
    }
    // One byte per pixel, 32 * 24 = 768, matching the image from open(). A single nonzero byte is
    // enough for the canvas to count as painted; the tests use create(32, 24) without bytes for an
    // unpainted one.
    std::shared_ptr<InpaintMaskCanvas> paintedCanvas() {
        std::vector<std::uint8_t> bytes(32 * 24, 0);
        bytes[40] = 255;
        return InpaintMaskCanvas::create(32, 24, std::move(bytes));
    }
    // Reads the sidecar back from disk. If none can be loaded, a default document is returned, so
    // a test fails on the compared values and not on an empty optional.
    EditSidecarDocument stored() { return EditSidecarDocument::load(photo).document.value_or(EditSidecarDocument{}); }
};

TEST(EditorSaveSidecar, WritesTheEditsAndLeavesThePhotoClean) {
    SavingEditor s;
    s.open();
    s.edit();
    ASSERT_TRUE(s.editor->hasUnsavedChanges());
    EXPECT_TRUE(saved(s.editor->saveSidecar(s.photo, std::nullopt)));
    EXPECT_FALSE(s.editor->hasUnsavedChanges());
    const EditSidecarDocument d = s.stored();
    EXPECT_EQ(d.adjustments.exposure, 0.5);
    EXPECT_EQ(d.sourceFileName, QStringLiteral("photo.jpg"));
    EXPECT_EQ(d.pixelWidth, 32);
    EXPECT_EQ(d.pixelHeight, 24);
    EXPECT_TRUE(d.sourceModificationDate.has_value());

    s.edit(0);  // back to neutral: both sidecars go
    // The first save wrote only the current name, so a copy is placed under the older one to show
    // that a neutral save removes both.
    ASSERT_TRUE(writeFile(s.legacySidecar, readFile(s.sidecar)));
    EXPECT_TRUE(saved(s.editor->saveSidecar(s.photo, std::nullopt)));
    EXPECT_FALSE(QFile::exists(s.sidecar));
    EXPECT_FALSE(QFile::exists(s.legacySidecar));
}

// Leaving a photo whose open has not completed (its fast preview, a failed open)
// must not write the editor's state, which may still be another photo's, over
// this photo's files; nor may a save name a photo that is not the one loaded.
TEST(EditorSaveSidecar, WritesNothingBeforeTheDocumentIsReadyOrForAnotherPhoto) {
    SavingEditor s;
    ASSERT_TRUE(writeFile(s.sidecar, "{ \"stored\": true }"));
    ASSERT_TRUE(writeFile(s.mask, "stored mask"));
    s.open(false);
    s.editor->setInpaintMaskDiskPolicy(InpaintMaskDiskPolicy::mirrorCanvas);  // no canvas: would delete the mask
    // The save reports true although it wrote nothing: skipping is not a failure, so a caller
    // leaving the photo is not held up.
    EXPECT_TRUE(saved(s.editor->saveSidecar(s.photo, std::nullopt)));
    EXPECT_EQ(readFile(s.sidecar), QByteArray("{ \"stored\": true }"));
    EXPECT_EQ(readFile(s.mask), QByteArray("stored mask"));

    // From here the document is ready and dirty, so only the mismatch between the requested photo
    // and the loaded one can stop the save.
    s.editor->markDocumentReady();
    const QString other = s.folder.file(QStringLiteral("other.jpg"));
    s.edit();
    EXPECT_TRUE(saved(s.editor->saveSidecar(other, std::nullopt)));
    EXPECT_FALSE(QFile::exists(EditSidecarDocument::candidateURLs(other)[0]));
    EXPECT_FALSE(QFile::exists(EditSidecarDocument::candidateURLs(other)[1]));
    EXPECT_EQ(s.editor->sourceImageURL(), s.photo);

    s.open(false);  // a new photo loads: not ready until its sidecar is applied
    EXPECT_FALSE(s.editor->isDocumentReady());
    s.editor->markDocumentReady();
    s.editor->closeSession();
    EXPECT_FALSE(s.editor->isDocumentReady());
}

// A photo deleted on disk while it was open: saving it leaves no companion file
// for a name that is gone (and removes none a restored photo would want back).
TEST(EditorSaveSidecar, APhotoWhoseFileWasRemovedGetsNoSidecarOrMask) {
    SavingEditor s;
    s.open();
    s.editor->setInpaintMaskDiskPolicy(InpaintMaskDiskPolicy::mirrorCanvas);
    s.editor->setInpaintMaskCanvas(s.paintedCanvas());
    s.edit();
    // Removed only after the editor holds edits and a painted mask, so both files would otherwise
    // be due for writing.
    ASSERT_TRUE(QFile::remove(s.photo));
    EXPECT_TRUE(saved(s.editor->saveSidecar(s.photo, std::nullopt)));
    EXPECT_FALSE(QFile::exists(s.sidecar));
    EXPECT_FALSE(QFile::exists(s.legacySidecar));
    EXPECT_FALSE(QFile::exists(s.mask));
    EXPECT_FALSE(QDir(QFileInfo(s.sidecar).path()).exists()) << "a companion folder was made for nothing";
}

TEST(EditorSaveSidecar, AFailedSidecarWriteIsReportedAndKeepsThePhotoDirtyAndTheFilesAsTheyWere) {
    SavingEditor s;
    // Placed before the save so that the test can tell a failed write that keeps the old file from
    // one that truncates or replaces it.
    ASSERT_TRUE(writeFile(s.sidecar, "{ \"stored\": true }"));
    s.open();
    s.edit(std::numeric_limits<double>::quiet_NaN());  // a value the sidecar cannot hold
    s.editor->setInpaintMaskCanvas(s.paintedCanvas());
    s.editor->setInpaintMaskDiskPolicy(InpaintMaskDiskPolicy::mirrorCanvas);
    // The sidecar is written before the mask, so this failure ends the save early. The painted
    // canvas with mirrorCanvas would otherwise have produced a mask file.
    EXPECT_FALSE(saved(s.editor->saveSidecar(s.photo, std::nullopt)));
    ASSERT_TRUE(s.editor->statusMessage().has_value());
    EXPECT_EQ(s.editor->statusMessage()->key, QStringLiteral("status.saveFailed"));
    EXPECT_TRUE(s.editor->hasUnsavedChanges());
    EXPECT_EQ(readFile(s.sidecar), QByteArray("{ \"stored\": true }"));
    EXPECT_FALSE(QFile::exists(s.mask));  // the mask is not saved after a failed sidecar
}

TEST(EditorSaveSidecar, TheMaskFileFollowsTheDiskPolicy) {
    SavingEditor s;
    s.open();
    s.edit();
    ASSERT_TRUE(writeFile(s.mask, "stored mask"));
    // unknown: the stored mask stays whatever the canvas holds
    s.editor->setInpaintMaskCanvas(InpaintMaskCanvas::create(32, 24));
    s.editor->setInpaintMaskDiskPolicy(InpaintMaskDiskPolicy::unknown);
    EXPECT_TRUE(saved(s.editor->saveSidecar(s.photo, std::nullopt)));
    EXPECT_EQ(readFile(s.mask), QByteArray("stored mask"));
    // mirrorCanvas with paint: written
    const auto canvas = s.paintedCanvas();
    s.editor->setInpaintMaskCanvas(canvas);
    s.editor->setInpaintMaskDiskPolicy(InpaintMaskDiskPolicy::mirrorCanvas);
    EXPECT_TRUE(saved(s.editor->saveSidecar(s.photo, std::nullopt)));
    const auto read = readInpaintMaskFile(s.photo);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->bytes, canvas->bytes());
    // mirrorCanvas without paint: deleted
    s.editor->setInpaintMaskCanvas(InpaintMaskCanvas::create(32, 24));
    // The policy is still mirrorCanvas from the step before; only the canvas changed. The same
    // policy therefore writes or deletes depending on whether there is paint.
    EXPECT_TRUE(saved(s.editor->saveSidecar(s.photo, std::nullopt)));
    EXPECT_FALSE(QFile::exists(s.mask));
}

TEST(EditorSaveSidecar, AFailedMaskWriteIsReportedAndThePhotoStaysDirty) {
    SavingEditor s;
    s.open();
    s.edit();
    const std::vector<std::uint8_t> storedBytes(32 * 24, 255);
    // The stored mask has to be written before the access check below is installed, or this write
    // would be refused too. Its bytes are all 255 while the new canvas has just one such byte, so
    // an overwrite would show.
    ASSERT_TRUE(writeInpaintMaskFile(s.photo, 32, 24, storedBytes).has_value());
    const QByteArray stored = readFile(s.mask);
    // the hidden folder holds a mask and may not be changed: the mask cannot be saved
    setMaskFolderAccessCheckForTesting([](const QString&) { return false; });
    s.editor->setInpaintMaskCanvas(s.paintedCanvas());
    s.editor->setInpaintMaskDiskPolicy(InpaintMaskDiskPolicy::mirrorCanvas);
    EXPECT_FALSE(saved(s.editor->saveSidecar(s.photo, std::nullopt)));
    ASSERT_TRUE(s.editor->statusMessage().has_value());
    EXPECT_EQ(s.editor->statusMessage()->key, QStringLiteral("status.saveFailed"));
    EXPECT_TRUE(s.editor->hasUnsavedChanges());
    EXPECT_EQ(readFile(s.mask), stored);
}

TEST(EditorMakeSidecarDocument, RecordsBakesNotYetReplayedAndTellsTheTwoDeblursApart) {
    SavingEditor s;
    s.open();
    // The pending flags stand for bakes named by a loaded sidecar but not yet run again. They must
    // be written out as applied, or saving before the replay would lose them.
    s.editor->setPendingInpaintBakeFromSidecar(true);
    s.editor->setPendingColorizeBakeFromSidecar(true);
    s.editor->setInpaintMaskCanvas(s.paintedCanvas());
    EditSidecarDocument d = s.editor->makeSidecarDocument(s.photo, std::nullopt);
    EXPECT_EQ(d.inpaintApplied, true);
    EXPECT_EQ(d.colorizeApplied, true);
    EXPECT_EQ(d.inpaintMaskFingerprint, s.editor->inpaintMaskFingerprint());
    // A bake that did not happen is left out of the document, not stored as false.
    EXPECT_FALSE(d.deblurBakeApplied.has_value());

    // the deblur tool's bake: its own flag and region, the mode stays off
    saveDeblurRegion(DeblurRegionMode::subject);
    s.editor->setToolDeblurApplied(true);
    d = s.editor->makeSidecarDocument(s.photo, std::nullopt);
    EXPECT_EQ(d.deblurBakeApplied, true);
    EXPECT_EQ(d.deblurRegionModeRaw, QStringLiteral("subject"));
    EXPECT_EQ(d.restoreDeblurModeRaw, QStringLiteral("off"));
    EXPECT_FALSE(d.includeDeblurBake);
    ASSERT_TRUE(d.selectedDeblurModelRaw.has_value());

    // the restore run's deblur stage
    s.editor->setToolDeblurApplied(false);
    s.editor->setDeblurMode(RestoreDeblurMode::reds);
    // With no applied restore configuration, the document takes the deblur mode from the editor's
    // current choice, so reds shows up as both the mode and the model. The deblur tool's own flag
    // and region are absent.
    s.editor->setAppliedRestoreConfiguration(std::nullopt);
    d = s.editor->makeSidecarDocument(s.photo, std::nullopt);
    EXPECT_TRUE(d.includeDeblurBake);
    EXPECT_EQ(d.restoreDeblurModeRaw, QStringLiteral("reds"));
    EXPECT_EQ(d.selectedDeblurModelRaw, QStringLiteral("reds"));
    EXPECT_FALSE(d.deblurBakeApplied.has_value());
    EXPECT_FALSE(d.deblurRegionModeRaw.has_value());

    // protect keeps the face model
    s.editor->setFaceMode(RestoreFaceMode::protect());
    // The protect mode names no model, so the chosen one is stored in its own field and survives a
    // reload, while includeFaceRestore stays false.
    s.editor->setSelectedFaceModel(FaceRestoreModelID::gfpgan13);
    d = s.editor->makeSidecarDocument(s.photo, std::nullopt);
    EXPECT_EQ(d.restoreFaceModeRaw, QStringLiteral("protect"));
    EXPECT_EQ(d.selectedFaceModelRaw, QStringLiteral("gfpgan13"));
    EXPECT_FALSE(d.includeFaceRestore);
}

TEST(EditorSourceFileMoved, FollowsOnlyTheOpenPhoto) {
    SavingEditor s;
    s.open();
    PhotoFileInfo info;
    info.fileName = QStringLiteral("photo.jpg");
    s.editor->setSourceFileInfo(info);
    // The moved file is not the open one, so the editor keeps its path.
    s.editor->sourceFileMoved(s.folder.file(QStringLiteral("other.jpg")), s.folder.file(QStringLiteral("x.jpg")));
    EXPECT_EQ(s.editor->sourceImageURL(), s.photo);
    const QString moved = s.folder.file(QStringLiteral("sub/renamed.jpg"));
    // The same photo spelled with an extra "/./": the paths have to be compared in normalised
    // form, as plain string equality would miss the move. The target is never created, so only the
    // editor's path and file name follow.
    s.editor->sourceFileMoved(s.folder.path() + QStringLiteral("/./photo.jpg"), moved);
    EXPECT_EQ(s.editor->sourceImageURL(), moved);
    EXPECT_EQ(s.editor->sourceFileInfo()->fileName, QStringLiteral("renamed.jpg"));
}

TEST(EditorCloseSession, LeavesTheEditorEmptyAndCleanAndTheFilesAlone) {
    SavingEditor s;
    ASSERT_TRUE(writeFile(s.mask, "stored mask"));
    s.open();
    s.edit();
    s.editor->setColorizeApplied(true);
    s.editor->setInpaintMaskCanvas(s.paintedCanvas());
    s.editor->setInpaintMaskDiskPolicy(InpaintMaskDiskPolicy::mirrorCanvas);
    s.editor->setDeblurMode(RestoreDeblurMode::gopro);
    // Closing must change the session id, so that work started for the old photo can be told apart
    // from work for the next.
    const QUuid session = s.editor->loadSession();
    s.editor->closeSession();
    EXPECT_NE(s.editor->loadSession(), session);
    EXPECT_TRUE(s.editor->originalImage().isNull());
    EXPECT_FALSE(s.editor->fullCIImage().has_value());
    EXPECT_FALSE(s.editor->sourceImageURL().has_value());
    EXPECT_FALSE(s.editor->colorizeApplied());
    EXPECT_EQ(s.editor->inpaintMaskCanvas(), nullptr);
    // The policy has to be reset along with the canvas: mirrorCanvas with no canvas means that the
    // mask file is to be deleted.
    EXPECT_EQ(s.editor->inpaintMaskDiskPolicy(), InpaintMaskDiskPolicy::unknown);
    EXPECT_FALSE(s.editor->hasUnsavedChanges());
    EXPECT_EQ(s.editor->deblurMode(), RestoreDeblurMode::gopro);  // the panel's choice stays
    EXPECT_EQ(readFile(s.mask), QByteArray("stored mask"));
    EXPECT_TRUE(saved(s.editor->saveSidecar(s.photo, std::nullopt)));  // nothing open: nothing written
    EXPECT_FALSE(QFile::exists(s.sidecar));
}

}  // namespace

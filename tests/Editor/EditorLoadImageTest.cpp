/*
 * Checks what loading a photo resets, keeps and starts in the editor, and how a finished working
 * image is put on show. LoadingEditor supplies fake operations, a fake face detector and an
 * exchangeable active profile, and can bring the editor into a state with edits, bakes and a
 * restore still running. Tests load over such a state and compare sessions, tasks, images and mask
 * files before and after. A load starts a new session unless its request says otherwise, and that
 * decides whether the source URL and the mask files on disk survive.
 */
#include "EditorRenderTestSupport.h"
#include "EditorTestSupport.h"
#include "Support/TestSupport.h"

#include "Editor/ShownImages.h"
#include "Inpainting/InpaintMaskFiles.h"
#include "Platform/L10n.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quill;
using namespace quill::test;

namespace {

QImage photo(int width, int height, QColor colour = Qt::darkCyan) {
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(colour);
    return image;
}

EditorViewModel::LoadRequest loadOf(const QImage& image) {
    EditorViewModel::LoadRequest request;
    request.image = image;
    return request;
}

struct LoadingEditor {
    std::shared_ptr<FakeEditorOperations> operations = std::make_shared<FakeEditorOperations>();
    std::shared_ptr<FakeFaceDetector> faces = std::make_shared<FakeFaceDetector>();
    // Read through the callback given to the editor, so a test can set it after the editor was
    // created and the next load sees it.
    std::optional<EditProfile> activeProfile;
    std::shared_ptr<EditorViewModel> editor;
    std::shared_ptr<Gate> restoreGate = std::make_shared<Gate>();

    ~LoadingEditor() { restoreGate->release(); }  // lets the held restore end
    LoadingEditor() {
        EditorServices services;
        services.operations = operations;
        services.faceDetector = faces;
        // Captures this, so the fixture must stay where it was built for as long as the editor may
        // ask.
        services.activeProfile = [this] { return activeProfile; };
        editor = EditorViewModel::create(services);
    }
    // A photo with edits, bakes, history and a restore run in progress.
    TaskHandle makeBusyAndDirty() {
        editor->loadImage(loadOf(photo(64, 48)));
        EditAdjustments a;
        a.exposure = 1;
        // The undo step takes the adjustments as they are before the change, so it comes ahead of
        // setAdjustments.
        editor->pushAdjustmentUndo(editor->adjustments());
        editor->setAdjustments(a);
        editor->setSuperResScale(2);
        editor->setFaceRestoreApplied(true);
        editor->setColorizeApplied(true);
        editor->setLastAIPixelBake(AIPixelBakeKind::colorize);
        editor->setInpaintMaskCanvas(InpaintMaskCanvas::create(64, 48));
        auto gate = restoreGate;
        // The task ignores its token and ends only once the gate opens. After a cancellation it is
        // therefore still running, which shows that a load does not wait for it.
        TaskHandle restore = TaskHandle::start([gate](CancellationToken) -> QCoro::Task<> { co_await gate->wait(); });
        editor->setRestoreTask(restore);
        editor->setIsProcessing(true);
        editor->setRestoreProgress(0.4);
        // Returned so that a test can still ask the task whether it was cancelled after the editor
        // has let go of its own handle.
        return restore;
    }
};

TEST(EditorLoadImage, ALoadEndsCleanAndStopsTheRunningRestoreAtOnce) {
    LoadingEditor l;
    const TaskHandle restore = l.makeBusyAndDirty();
    // Makes sure that the state really was dirty; without this the clean state found after the
    // load would prove nothing.
    ASSERT_TRUE(l.editor->hasUnsavedChanges());
    const QUuid before = l.editor->loadSession();
    l.editor->loadImage(loadOf(photo(80, 60)));
    EXPECT_TRUE(restore.isCancelled());
    EXPECT_FALSE(l.editor->restoreTask().isValid());
    EXPECT_FALSE(l.editor->isProcessing());
    EXPECT_EQ(l.editor->restoreProgress(), std::nullopt);
    EXPECT_NE(l.editor->loadSession(), before);
    EXPECT_FALSE(l.editor->hasUnsavedChanges());
    EXPECT_TRUE(l.editor->undoStack().empty());
    EXPECT_TRUE(l.editor->redoStack().empty());
    EXPECT_EQ(l.editor->adjustments(), EditAdjustments{});
    EXPECT_EQ(l.editor->superResScale(), 1);
    EXPECT_FALSE(l.editor->hasAnyPixelBake());
    EXPECT_EQ(l.editor->lastAIPixelBake(), std::nullopt);
    EXPECT_EQ(l.editor->inpaintMaskCanvas(), nullptr);
    // The size differs from the 64 × 48 of the busy photo, so this extent can only come from the
    // new one.
    EXPECT_EQ(l.editor->fullCIImage()->extent(), Rect(0, 0, 80, 60));
    EXPECT_EQ(l.editor->denoiseEngineLabel(), L10n::text("engine.classic"));
}

TEST(EditorLoadImage, NotShowingImmediatelyKeepsThePreviewAndRendersNothing) {
    LoadingEditor l;
    const QImage shown = photo(10, 10, Qt::red);
    l.editor->setPreviewImage(shown);
    auto request = loadOf(photo(80, 60));
    request.showImmediately = false;
    const auto session = l.editor->previewSession();
    l.editor->loadImage(request);
    // Copies of a QImage that share their pixels have the same cache key, so equal keys mean the
    // very same picture, not just a similar one.
    EXPECT_EQ(l.editor->previewImage().cacheKey(), shown.cacheKey());
    EXPECT_FALSE(l.editor->previewTask().isValid());
    EXPECT_EQ(l.editor->previewSession(), session + 1);  // only the invalidation

    // Shown at once: the photo itself is the first picture shown, whether or not
    // the render that follows it has already come back.
    request.showImmediately = true;
    // Every picture shown is recorded as it comes, because a later render may already have
    // replaced the first by the time of the checks.
    std::vector<qint64> shownKeys;
    QObject::connect(l.editor.get(), &EditorViewModel::previewImageChanged,
                     [&] { shownKeys.push_back(l.editor->previewImage().cacheKey()); });
    l.editor->loadImage(request);
    ASSERT_FALSE(shownKeys.empty());
    EXPECT_EQ(shownKeys.front(), request.image.cacheKey());
    // Either the render is still under way, or it has delivered and a second picture was recorded.
    EXPECT_TRUE(l.editor->previewTask().isValid() || shownKeys.size() > 1);
}

TEST(EditorLoadImage, TheProfileRunsOnlyWithAnActiveProfileWhileFacesAreAlwaysCounted) {
    LoadingEditor l;
    auto request = loadOf(photo(80, 60));
    // The request asks for the profile in both loads; what changes between them is whether one is
    // active.
    request.applyActiveProfile = true;
    l.editor->loadImage(request);
    EXPECT_FALSE(l.editor->profileTask().isValid());
    EXPECT_TRUE(l.editor->faceCountTask().isValid());
    // The detector is called some time after the load returns, so the count is awaited rather than
    // read at once.
    EXPECT_TRUE(waitUntil([&] { return l.faces->calls() == 1; }));

    EditProfile profile;
    profile.name = QStringLiteral("Archive");
    l.activeProfile = profile;
    l.editor->loadImage(request);
    EXPECT_TRUE(l.editor->profileTask().isValid());
    ASSERT_TRUE(waitUntil([&] { return l.editor->profileTask().isFinished(); }));
    EXPECT_EQ(l.editor->statusMessage(), StatusMessage("status.profileApplied", {QStringLiteral("Archive")}));
    // Adjustments made by the profile belong to the freshly opened state and do not count as the
    // user's edits.
    EXPECT_FALSE(l.editor->hasUnsavedChanges());
}

TEST(EditorLoadImage, AReloadKeepsTheSessionAndDeletesTheMaskFiles) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("photo.png"));
    LoadingEditor l;
    auto first = loadOf(photo(80, 60));
    first.originalFileData = QByteArray("original bytes");
    l.editor->loadImage(first);
    l.editor->setSourceImageURL(path);
    const std::vector<std::uint8_t> mask(80 * 60, 255);
    ASSERT_TRUE(writeInpaintMaskFile(path, 80, 60, mask));
    // Confirms that the mask file can be read, so that its absence after the reload means it was
    // deleted.
    ASSERT_TRUE(readInpaintMaskFile(path));

    // Another colour and another QImage, so the session's original can be told from the reloaded
    // picture by its cache key.
    auto reload = loadOf(photo(80, 60, Qt::yellow));
    // Keeps the session: the URL and the original image and bytes stay, while the stored mask,
    // painted for the replaced pixels, goes.
    reload.startsNewSession = false;
    l.editor->loadImage(reload);
    EXPECT_EQ(l.editor->sourceImageURL(), path);
    EXPECT_EQ(l.editor->sessionOriginalImage().cacheKey(), first.image.cacheKey());
    EXPECT_EQ(l.editor->sessionOriginalFileData(), QByteArray("original bytes"));
    EditorViewModel::waitForMaskWrites();  // the delete is queued on the companion-file writer
    EXPECT_FALSE(readInpaintMaskFile(path));
    EXPECT_EQ(l.editor->inpaintMaskDiskPolicy(), InpaintMaskDiskPolicy::mirrorCanvas);

    // A new session clears the URL first: nothing is deleted, the policy is unknown.
    ASSERT_TRUE(writeInpaintMaskFile(path, 80, 60, mask));
    // The same size as before, so the mask file's survival is due to the new session, not to a
    // mismatch in size.
    l.editor->loadImage(loadOf(photo(80, 60)));
    EXPECT_EQ(l.editor->sourceImageURL(), std::nullopt);
    EXPECT_TRUE(readInpaintMaskFile(path));
    EXPECT_EQ(l.editor->inpaintMaskDiskPolicy(), InpaintMaskDiskPolicy::unknown);
}

TEST(EditorLoadImage, AnImageWithoutPixelsFailsAndLeavesNothingOfThePreviousPhoto) {
    LoadingEditor l;
    l.makeBusyAndDirty();
    // Attached after the editor was made busy, so it counts the signals of the failing load alone.
    QSignalSpy clean(l.editor.get(), &EditorViewModel::cleanSnapshotChanged);
    l.editor->loadImage(loadOf(QImage()));
    EXPECT_EQ(l.editor->statusMessage(), StatusMessage("status.fileLoadFailed"));
    // A text that differs from its key shows that the message has an entry in the string table.
    EXPECT_NE(L10n::text("status.fileLoadFailed"), QStringLiteral("status.fileLoadFailed"));
    EXPECT_EQ(l.editor->adjustments(), EditAdjustments{});
    EXPECT_TRUE(l.editor->undoStack().empty());
    EXPECT_EQ(l.editor->fullCIImage(), std::nullopt);
    EXPECT_EQ(l.editor->previewCIImage(), std::nullopt);
    EXPECT_EQ(l.editor->importedFullCI(), std::nullopt);
    EXPECT_EQ(l.editor->importedPreviewCI(), std::nullopt);
    EXPECT_EQ(clean.count(), 0);
    EXPECT_FALSE(l.editor->faceCountTask().isValid());
    // So nothing can be exported from the photo shown before.
    const auto exported = QCoro::waitFor(l.editor->renderForExport());
    // Stops here if an image was exported after all, since error() below may be read only when
    // there is none.
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error().kind, ExportRenderError::Kind::noWorkingImage);
}

TEST(EditorLoadImage, PreviewsWorkOnAProxyOfAtMost2560Pixels) {
    LoadingEditor l;
    auto request = loadOf(QImage());
    request.image = photo(40, 30);
    // The working image, not the 40 × 30 picture, sets the size. Its offset of (5, 7) must be gone
    // afterwards: all extents below start at the origin.
    request.workingImage = gradientImage(3200, 1600).translated(5, 7);
    l.editor->loadImage(request);
    EXPECT_EQ(l.editor->fullCIImage()->extent(), Rect(0, 0, 3200, 1600));
    EXPECT_EQ(l.editor->importedFullCI()->extent(), Rect(0, 0, 3200, 1600));
    // The longer side is brought to 2560, a factor of 2560 / 3200 = 0.8, which makes the height
    // 1600 × 0.8 = 1280.
    EXPECT_EQ(l.editor->previewCIImage()->extent(), Rect(0, 0, 2560, 1280));
    EXPECT_EQ(l.editor->importedPreviewCI()->extent(), Rect(0, 0, 2560, 1280));
    // A small photo is its own proxy.
    l.editor->loadImage(loadOf(photo(80, 60)));
    EXPECT_TRUE(l.editor->previewCIImage()->isSameAs(*l.editor->fullCIImage()));
}

TEST(EditorPresentWorkingImage, InstallsTheImageAtTheOriginWithAMaskOfTheRightSizeOnly) {
    LoadingEditor l;
    l.editor->loadImage(loadOf(photo(80, 60)));
    const auto canvas = InpaintMaskCanvas::create(80, 60);
    l.editor->setInpaintMaskCanvas(canvas);
    const auto session = l.editor->previewSession();

    // One byte short: 4799 instead of the 80 × 60 = 4800 a mask needs. The image is installed all
    // the same, moved from (12, −3) to the origin, and the canvas in use stays.
    l.editor->presentWorkingImage(gradientImage(80, 60).translated(12, -3),
                                  std::vector<std::uint8_t>(80 * 60 - 1, 255));
    EXPECT_EQ(l.editor->fullCIImage()->extent(), Rect(0, 0, 80, 60));
    EXPECT_EQ(l.editor->inpaintMaskCanvas(), canvas);  // wrong count: ignored
    EXPECT_EQ(l.editor->previewImage().size(), QSize(80, 60));
    EXPECT_GT(l.editor->previewSession(), session);

    // With exactly one byte for each pixel the mask is taken in as a new canvas, and its paint is
    // published at once.
    l.editor->presentWorkingImage(gradientImage(80, 60), std::vector<std::uint8_t>(80 * 60, 255));
    ASSERT_NE(l.editor->inpaintMaskCanvas(), canvas);
    EXPECT_TRUE(l.editor->inpaintMaskCanvas()->hasPaint());
    EXPECT_TRUE(l.editor->hasInpaintMask());
    EXPECT_EQ(l.editor->inpaintMaskDiskPolicy(), InpaintMaskDiskPolicy::mirrorCanvas);
}

}  // namespace

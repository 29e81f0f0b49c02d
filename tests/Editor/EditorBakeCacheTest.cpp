/*
 * Tests how the editor stores finished bakes in the disk cache and how it replays the bakes a
 * sidecar asks for when a photo is opened again. CacheEditor joins an EditorViewModel to
 * ReplayOperations, which stands in for the AI work by presenting flat images, raising the applied
 * flags and logging its calls. A typical test applies a sidecar, paints a mask if inpainting is
 * wanted, then replays: the editor either installs a cached image or runs the bakes and stores
 * their result. The cache belongs to the isolated environment, so two editors given the same
 * environment share entries.
 */
#include "EditorTestSupport.h"
#include "Support/TestSupport.h"

#include "Editor/SidecarBakeRecipe.h"
#include "Inpainting/AIBakeDiskCache.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace quill;
using namespace quill::test;

namespace {

QImage photo(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(Qt::darkCyan);
    return image;
}

// Sets every byte to the same value, so the result needs no real picture data. The size must be
// one that allocate() can serve, because its result is dereferenced directly.
Image pixels(int width, int height, std::uint8_t value) {
    Bitmap bitmap = *Bitmap::allocate(width, height);
    std::fill(bitmap.mutableBits(), bitmap.mutableBits() + bitmap.byteCount(), value);
    return Image::fromBitmap(bitmap);
}

// Bakes as the editor operations commit them, recorded in order: each installs a
// new working image and sets its flag. The restore may wait at a gate and may leave
// isProcessing raised (another operation started meanwhile).
class ReplayOperations final : public EditorOperations {
public:
    // Filled on entry, before any wait, so a restore that later turns out stale is listed too. The
    // word in brackets shows that the replay or marksProcessing argument was true.
    std::vector<QString> calls;
    // Null lets the restore run straight through; a closed gate holds it in mid-flight so that a
    // test can change the editor meanwhile.
    std::shared_ptr<Gate> restoreGate;
    bool restoreLeavesProcessing = false;

    QCoro::Task<RestoreRunOutcome> runRestore(std::shared_ptr<EditorViewModel> editor,
                                              RestoreRunRequest request) override {
        calls.push_back(request.replay ? QStringLiteral("restore(replay)") : QStringLiteral("restore"));
        // Remembered before the wait, because a photo loaded during it changes the editor's
        // session and the comparison below needs the old value.
        const QUuid session = editor->loadSession();
        editor->setIsProcessing(true);
        // The local copy keeps the gate alive across the suspension, even if the test replaces
        // restoreGate.
        if (auto gate = restoreGate) co_await gate->wait();
        editor->setIsProcessing(restoreLeavesProcessing);
        // A changed session means the result belongs to a photo that is no longer open, so nothing
        // is painted and no flag is raised.
        if (editor->loadSession() != session) co_return RestoreRunOutcome::stale;
        bake(*editor, 10);
        // Raised whatever the request asked for: a restore that only upscales also reports faces
        // as restored here.
        editor->setFaceRestoreApplied(true);
        editor->setRestoreBakeOnCanvas(true);
        co_return RestoreRunOutcome::committed;
    }
    QCoro::Task<> runInpaint(std::shared_ptr<EditorViewModel> editor, bool replay) override {
        calls.push_back(replay ? QStringLiteral("inpaint(replay)") : QStringLiteral("inpaint"));
        bake(*editor, 20);
        editor->setInpaintApplied(true);
        co_return;
    }
    QCoro::Task<> runColorizeBake(std::shared_ptr<EditorViewModel> editor, bool marksProcessing) override {
        calls.push_back(marksProcessing ? QStringLiteral("colorize(marks)") : QStringLiteral("colorize"));
        bake(*editor, 30);
        editor->setColorizeApplied(true);
        co_return;
    }
    QCoro::Task<> applyDeblurBake(std::shared_ptr<EditorViewModel> editor, bool marksProcessing) override {
        calls.push_back(marksProcessing ? QStringLiteral("deblur(marks)") : QStringLiteral("deblur"));
        bake(*editor, 40);
        // The deblur tool raises both flags: toolDeblurApplied tells it apart from a deblur done
        // as part of the restore, while deblurBakeApplied covers either.
        editor->setToolDeblurApplied(true);
        editor->setDeblurBakeApplied(true);
        co_return;
    }
    QCoro::Task<> applyProfile(std::shared_ptr<EditorViewModel>, const EditProfile&) override { co_return; }

private:
    // Keeps the size of the current working image, so an image must be loaded before any operation
    // runs; the extent is read through the optional without a check.
    static void bake(EditorViewModel& editor, std::uint8_t value) {
        const Rect extent = editor.fullCIImage()->extent();
        editor.presentWorkingImage(pixels(int(extent.width), int(extent.height), value));
    }
};

struct CacheEditor {
    // Declared first so that it is built before the editor and released after it; members are
    // destroyed in reverse order.
    std::shared_ptr<IsolatedEnvironment> environment;
    std::shared_ptr<FakeModelCatalog> models = std::make_shared<FakeModelCatalog>();
    std::shared_ptr<ReplayOperations> operations = std::make_shared<ReplayOperations>();
    // Replaces the disk lookup when set; left empty, lookups go to the real cache of the
    // environment.
    std::function<std::optional<AIBakeDiskCache::Payload>(const QString&, const AIBakeDiskCache::Recipe&)> lookup;
    // Counts lookups made by the editor through its services. cached() asks the disk cache
    // directly and so does not disturb the count.
    int lookups = 0;
    std::shared_ptr<EditorViewModel> editor;
    QString path;

    // A second editor may share the first one's settings and cache.
    explicit CacheEditor(std::shared_ptr<IsolatedEnvironment> shared = std::make_shared<IsolatedEnvironment>())
        : environment(std::move(shared)) {
        models->faceModels = {FaceRestoreModelID::gfpgan14};
        EditorServices services;
        services.models = models;
        services.operations = operations;
        services.activeProfile = [] { return std::optional<EditProfile>(); };
        // Captures this, so a CacheEditor must stay where it was built: a copy would share an
        // editor that still calls into the first object.
        services.lookupBake = [this](const QString& p, const AIBakeDiskCache::Recipe& r) {
            ++lookups;
            return lookup ? lookup(p, r) : AIBakeDiskCache::lookup(p, r);
        };
        editor = EditorViewModel::create(services);
        // Derived from the environment's root, so a second editor sharing the environment gets the
        // same path and can find what the first one stored.
        path = QDir(environment->root()).filePath(QStringLiteral("photo.jpg"));
        EditorViewModel::LoadRequest load;
        load.image = photo(16, 12);
        editor->loadImage(load);
        editor->setSourceImageURL(path);
    }
    // Opens the photo with this sidecar, as opening does before the replay.
    void applySidecar(const std::function<void(EditSidecarDocument&)>& edit) {
        // The baseline asks for no bake: face restore is off and the face mode is protect. The
        // edit then switches on just what a test needs, so the logged calls can be compared as a
        // whole list.
        EditSidecarDocument d;
        d.sourceFileName = QStringLiteral("photo.jpg");
        d.includeFaceRestore = false;
        d.restoreFaceModeRaw = QStringLiteral("protect");
        edit(d);
        editor->applySidecar(d, false);
    }
    void paintMask() {
        std::vector<std::uint8_t> bytes(16 * 12, 0);
        // One marked pixel is enough to make the mask count as painted. With rows of 16, index 40
        // is column 8 of row 2 (2 * 16 + 8).
        bytes[40] = 255;
        editor->setInpaintMaskCanvas(InpaintMaskCanvas::create(16, 12, bytes));
        // Brings the editor's has-mask state into line with the canvas set just before.
        editor->updateHasInpaintMask();
    }
    // Blocks until the replay ends, so it cannot be used with a closed restoreGate: nobody would
    // be left to release it. Such a test starts replayPendingBakes() itself.
    void replay() { QCoro::waitFor(editor->replayPendingBakes()); }
    // Looks up the recipe of the bakes now applied, under the path of this fixture rather than the
    // editor's, so it still works after a test clears the editor's photo path.
    bool cached() const { return AIBakeDiskCache::lookup(path, editor->appliedBakeRecipe()).has_value(); }
    bool cacheIsEmpty() const {
        const auto folder = AIBakeDiskCache::cacheDirectory();
        // Files with "index" in their name do not count as stored results. The cache is empty if
        // they are all the JSON files there are: one index file gives 1 == 1, while an index plus
        // one entry gives 1 against 2. A missing folder is empty as well.
        return !folder || QDir(*folder).entryList({QStringLiteral("*.json")}, QDir::Files).filter(QStringLiteral("index")).size() ==
                              QDir(*folder).entryList({QStringLiteral("*.json")}, QDir::Files).size();
    }
};

// Starts each case from a colourised photo that would be stored and changes one thing, so a
// refusal can be traced to that change. The denoise cases fix the threshold: a committed strength
// of 1 that is not baked yet blocks storing, 0.5 counts as no denoise, and 12 is fine once its
// bake is applied.
TEST(EditorStoreBakeInCache, EachGuardStoresNothing) {
    struct Case {
        const char* name;
        std::function<void(EditorViewModel&)> edit;
        bool stores;
    };
    const Case cases[] = {
        {"a colourised photo", [](EditorViewModel&) {}, true},
        {"no pixel bake", [](EditorViewModel& e) { e.setColorizeApplied(false); }, false},
        {"a cut-out", [](EditorViewModel& e) { e.setBackgroundRemoved(true); }, false},
        {"a committed denoise not baked yet",
         [](EditorViewModel& e) { e.setCommittedDenoise({DenoiseBakeMethod::neural, 1}); }, false},
        {"a committed denoise below 1", [](EditorViewModel& e) { e.setCommittedDenoise({DenoiseBakeMethod::neural, 0.5}); },
         true},
        {"a committed denoise baked",
         [](EditorViewModel& e) {
             e.setCommittedDenoise({DenoiseBakeMethod::neural, 12});
             e.setDenoiseBakeApplied(true);
         },
         true},
        {"no photo path", [](EditorViewModel& e) { e.setSourceImageURL(std::nullopt); }, false},
        {"no working image", [](EditorViewModel& e) { e.setFullCIImage(std::nullopt); }, false},
        {"one pixel wide", [](EditorViewModel& e) { e.setFullCIImage(pixels(1, 12, 9)); }, false},
        {"a render that fails", [](EditorViewModel& e) { e.setFullCIImage(imageOfSize(200000, 200000)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per case, with its own environment, so an entry stored by one case cannot
        // satisfy the lookup of the next.
        CacheEditor s;
        s.editor->setColorizeApplied(true);
        c.edit(*s.editor);
        s.editor->storeBakeInCache();
        EXPECT_EQ(s.cached(), c.stores);
    }
}

// The working image during the decode is the fast preview: stored, it would later
// be taken for the full-size result.
TEST(EditorStoreBakeInCache, NothingIsStoredWhileTheFullImageIsStillDecoding) {
    CacheEditor s;
    s.editor->setColorizeApplied(true);
    auto gate = std::make_shared<Gate>();
    // The task stays unfinished until the gate opens, which is how the editor sees a decode still
    // in progress.
    s.editor->setFileDecodeTask(TaskHandle::start([gate](CancellationToken) -> QCoro::Task<> { co_await gate->wait(); }));
    s.editor->storeBakeInCache();
    EXPECT_FALSE(s.cached());
    gate->release();
    // The same call with nothing else changed now stores, which shows that the running decode was
    // the sole obstacle.
    s.editor->storeBakeInCache();
    EXPECT_TRUE(s.cached());
}

// Covers the full round trip: a first replay misses the cache, runs all four bakes and stores the
// outcome, then a second editor takes that outcome from the cache. This works only if the recipe
// made from the applied flags matches the one looked up while the bakes are still pending.
TEST(EditorReplayPendingBakes, RunsRestoreInpaintColorizeDeblurInOrderThenStoresAndMarksClean) {
    CacheEditor s;
    s.applySidecar([](EditSidecarDocument& d) {
        d.restoreFaceModeRaw = QStringLiteral("gfpgan14");
        d.inpaintApplied = true;
        d.colorizeApplied = true;
        d.deblurBakeApplied = true;
    });
    s.paintMask();
    s.replay();
    EXPECT_EQ(s.operations->calls, (std::vector<QString>{QStringLiteral("restore(replay)"), QStringLiteral("inpaint(replay)"),
                                                         QStringLiteral("colorize(marks)"), QStringLiteral("deblur(marks)")}));
    EXPECT_FALSE(s.editor->pendingInpaintBakeFromSidecar());
    EXPECT_FALSE(s.editor->pendingColorizeBakeFromSidecar());
    EXPECT_FALSE(s.editor->pendingDeblurBakeFromSidecar());
    // Replaying restores what the sidecar already records, so it must not leave the photo looking
    // edited.
    EXPECT_FALSE(s.editor->hasUnsavedChanges());
    EXPECT_TRUE(s.cached());

    // Opening again finds the result: nothing runs, the stored image comes back.
    CacheEditor again(s.environment);
    again.applySidecar([](EditSidecarDocument& d) {
        d.restoreFaceModeRaw = QStringLiteral("gfpgan14");
        d.inpaintApplied = true;
        d.colorizeApplied = true;
        d.deblurBakeApplied = true;
    });
    // The same mask as before, so that the mask fingerprint in the recipe agrees with the stored
    // one.
    again.paintMask();
    again.replay();
    // The flags checked below can therefore come only from the cached recipe, since no operation
    // ran to raise them.
    EXPECT_TRUE(again.operations->calls.empty());
    EXPECT_TRUE(again.editor->inpaintApplied());
    EXPECT_TRUE(again.editor->colorizeApplied());
    EXPECT_TRUE(again.editor->toolDeblurApplied());
    EXPECT_FALSE(again.editor->pendingInpaintBakeFromSidecar());
    EXPECT_FALSE(again.editor->hasUnsavedChanges());
}

// Guards the early exit: with no bake pending, opening a photo costs no cache access.
TEST(EditorReplayPendingBakes, NothingToReplayLooksNothingUp) {
    CacheEditor s;
    s.applySidecar([](EditSidecarDocument&) {});
    s.replay();
    EXPECT_EQ(s.lookups, 0);
    EXPECT_TRUE(s.operations->calls.empty());
}

// No mask is painted here, so inpainting has nothing to fill. The pending flag must still go, or
// the photo would keep asking for a bake that cannot run.
TEST(EditorReplayPendingBakes, APendingInpaintWithAnEmptyMaskIsClearedWithoutRunning) {
    CacheEditor s;
    s.applySidecar([](EditSidecarDocument& d) { d.inpaintApplied = true; });
    s.replay();
    EXPECT_TRUE(s.operations->calls.empty());
    EXPECT_FALSE(s.editor->pendingInpaintBakeFromSidecar());
}

TEST(EditorReplayPendingBakes, ACachedImageThatCannotBeUsedIsAMissAndTheBakesRun) {
    CacheEditor s;
    s.lookup = [](const QString&, const AIBakeDiskCache::Recipe& recipe) {
        // The recipe matches but the bitmap holds no pixels, so the lookup succeeds and it is
        // installing the image that fails.
        return std::optional<AIBakeDiskCache::Payload>(AIBakeDiskCache::Payload{Bitmap{}, recipe});
    };
    s.applySidecar([](EditSidecarDocument& d) { d.colorizeApplied = true; });
    s.replay();
    // One lookup: the failed hit leads on to the bakes and is not tried again.
    EXPECT_EQ(s.lookups, 1);
    EXPECT_EQ(s.operations->calls, std::vector<QString>{QStringLiteral("colorize(marks)")});
    EXPECT_TRUE(s.editor->colorizeApplied());
    EXPECT_FALSE(s.editor->hasUnsavedChanges());
}

TEST(EditorReplayPendingBakes, AStepSkippedWhileAnotherOperationRunsKeepsItsBakeForTheSidecar) {
    CacheEditor s;
    s.operations->restoreLeavesProcessing = true;  // another operation took over meanwhile
    s.applySidecar([](EditSidecarDocument& d) {
        // A scale of 2 is enough to call for a restore, although the face mode stays protect.
        d.restoreScaleChoice = 2;
        d.inpaintApplied = true;
        d.colorizeApplied = true;
    });
    s.paintMask();
    s.replay();
    EXPECT_EQ(s.operations->calls, std::vector<QString>{QStringLiteral("restore(replay)")});
    EXPECT_TRUE(s.editor->pendingInpaintBakeFromSidecar());
    EXPECT_TRUE(s.editor->pendingColorizeBakeFromSidecar());
    // The sidecar still records both skipped bakes, although neither is applied, so a save at this
    // point would not lose them. The mask fingerprint has to survive for the same reason.
    EXPECT_TRUE(s.editor->sidecarRecordsInpaint());
    EXPECT_TRUE(s.editor->sidecarRecordsColorize());
    EXPECT_FALSE(s.editor->inpaintMaskFingerprint().isEmpty());
}

TEST(EditorReplayPendingBakes, ANewOpenDuringTheRestoreStopsTheOldReplay) {
    CacheEditor s;
    s.operations->restoreGate = std::make_shared<Gate>();
    s.applySidecar([](EditSidecarDocument& d) {
        d.restoreFaceModeRaw = QStringLiteral("gfpgan14");
        d.colorizeApplied = true;
    });
    // Started without waiting: the task runs up to the closed gate and comes back suspended, which
    // leaves room to open another photo in the middle of the restore.
    auto replay = s.editor->replayPendingBakes();
    EditorViewModel::LoadRequest other;
    other.image = photo(16, 12);
    s.editor->loadImage(other);
    EditAdjustments edited;
    edited.exposure = 0.5;
    // Gives the new photo an unsaved edit, so that an old replay marking the editor clean would be
    // noticed.
    s.editor->setAdjustments(edited);
    s.operations->restoreGate->release();
    QCoro::waitFor(std::move(replay));
    // The colourise step was pending in the old sidecar and must not run on the new photo once the
    // restore reports stale.
    EXPECT_EQ(s.operations->calls, std::vector<QString>{QStringLiteral("restore(replay)")});
    EXPECT_TRUE(s.editor->hasUnsavedChanges());  // not marked clean
    EXPECT_TRUE(s.cacheIsEmpty());
}

TEST(EditorReplayPendingBakes, WithoutAPhotoPathTheBakesRun) {
    CacheEditor s;
    s.editor->setSourceImageURL(std::nullopt);
    s.applySidecar([](EditSidecarDocument& d) { d.colorizeApplied = true; });
    s.replay();
    // Without a path there is no key to look up, so the cache is passed over while the bake itself
    // still runs.
    EXPECT_EQ(s.lookups, 0);
    EXPECT_EQ(s.operations->calls, std::vector<QString>{QStringLiteral("colorize(marks)")});
}

}  // namespace

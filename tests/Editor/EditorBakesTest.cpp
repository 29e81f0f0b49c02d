/*
 * Runs the editor's four AI bakes (colourise, cut-out, deblur, denoise) and checks what each
 * leaves behind: status key, pixels, flags, undo stack, processing flag and result cache. Most
 * tests build a fresh BakeEditor, whose fake models answer as the test tells them, start a bake
 * coroutine, wait for it with run and then read the editor. Tests that must act in the middle of a
 * bake hold the gate first, start the bake, wait until the model call has entered, act, release,
 * and only then wait for the end. The last two tests use model files installed in the test's
 * resources instead of the fakes.
 */
#include "EditorTestSupport.h"
#include "Support/TestSupport.h"

#include "Editor/AIBakeModels.h"
#include "Inpainting/AIBakeDiskCache.h"
#include "Platform/L10n.h"
#include "Restoration/DeblurChoices.h"
#include "Restoration/ModelBakeFixtures.h"
#include "Restoration/ModelLocations.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace quill;
using namespace quill::test;

namespace {

// Makes a bitmap of one colour, four bytes per pixel in R, G, B, A order. Each row is reached
// through mutableRow, so nothing is assumed about padding between rows; within a row, pixel 3
// starts at byte 12. The allocation is dereferenced at once, so the size must be one that can be
// allocated.
Bitmap filled(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    Bitmap bitmap = *Bitmap::allocate(width, height);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap.mutableRow(row) + 4 * x;
            p[0] = r, p[1] = g, p[2] = b, p[3] = a;
        }
    return bitmap;
}

// Stand-ins for the models: each call passes the gate, then answers as told. A
// colourisation paints the photo orange; a cut-out keeps the left half; a deblur
// and a denoise paint it white.
class FakeBakeModels final : public AIBakeModels {
public:
    // Only cutOut tells noModel apart from the other refusals. The remaining methods treat every
    // value but succeed alike.
    enum class Answer { succeed, fail, notApplied, noModel };
    // The switches are atomic because the model calls run off the test thread: a held call waits
    // at the gate while the test thread goes on.
    std::atomic<bool> colorizeInstalled{true};
    std::atomic<bool> denoiseInstalled{true};
    std::atomic<Answer> answer{Answer::succeed};
    std::atomic<bool> segmentationFails{false};
    std::atomic<bool> peopleOnly{false};
    // Counts subjectMask calls, including those that fail; mutable because that method is const.
    mutable std::atomic<int> segmentations{0};
    PoolGate gate;

    bool isColorizeAvailable() const override { return colorizeInstalled; }
    bool isNeuralDenoiseAvailable() const override { return denoiseInstalled; }
    std::expected<Bitmap, ColorizeRunError> colorize(const Bitmap& photo) const override {
        // The gate comes before the answer is read, so an answer set while the call is held is the
        // one that counts.
        gate.pass();
        if (answer != Answer::succeed) return std::unexpected(ColorizeRunError{ColorizeError::inferenceFailed});
        return filled(photo.width(), photo.height(), 230, 120, 20);
    }
    std::expected<Image, RemovalError> cutOut(const Image& image) const override {
        gate.pass();
        if (answer == Answer::noModel) return std::unexpected(RemovalError::unavailable);
        // This is the "no subject found" outcome, reached with fail. The editor chooses between
        // two messages for it, depending on isSubjectModelPeopleOnly.
        if (answer != Answer::succeed) return std::unexpected(RemovalError::noForeground);
        const Rect e = image.extent();
        // A fully transparent image of the input's size lies under the kept half, so the result
        // keeps the full extent. For a 32 by 24 photo the crop covers columns 0 to 15, and columns
        // 16 to 31 come out with alpha 0. The crop starts at 0, 0, so the input is expected to
        // have its origin there.
        const Image clear = Image::fromBitmap(filled(int(e.width), int(e.height), 0, 0, 0, 0));
        return image.cropped({0, 0, e.width / 2, e.height}).composited(clear);
    }
    std::expected<DeblurResult, DeblurError> deblur(const Image& image, DeblurModelID,
                                                    const CancellationToken& cancellation) const override {
        gate.pass();
        // Checked after the gate, so a cancel made while the call is held ends it by exception
        // instead of with a result.
        cancellation.throwIfCancelled();
        // A deblur that did not happen is not an error value here: it returns the input untouched
        // with the second member true. The editor has to look at that member to report a failure.
        // denoise below works the same way.
        if (answer != Answer::succeed) return DeblurResult{image, true};
        return DeblurResult{white(image), false};
    }
    bool isSubjectModelPeopleOnly() const override { return peopleOnly; }
    // Does not pass the gate, so holding the gate stops the deblur itself and not its
    // segmentation. The count goes up before the failure check, so a failed attempt is counted
    // too.
    std::expected<Image, SegmentationError> subjectMask(const Image& image) const override {
        ++segmentations;
        if (segmentationFails) return std::unexpected(SegmentationError::visionFailed);
        return white(image);
    }
    // The strength, the method and the token are ignored. A cancelled denoise therefore still
    // returns a complete white result, which the editor must throw away by itself.
    std::expected<DenoiseBakeResult, WaveletDenoise::RenderError> denoise(const Image& image, double, DenoiseBakeMethod,
                                                                          const CancellationToken&) const override {
        gate.pass();
        if (answer != Answer::succeed) return DenoiseBakeResult{image, true};
        return DenoiseBakeResult{white(image), false};
    }

    static Image white(const Image& like) {
        const Rect e = like.extent();
        return Image::fromBitmap(filled(int(e.width), int(e.height), 255, 255, 255));
    }
};

// The RGBA of one pixel of an image (x from the left, row from the top).
std::array<int, 4> pixelOf(const EditorViewModel& editor, const Image& image, int x, int row) {
    // The image is rendered through the editor's own pipeline first, since an image built from
    // crops and composites need not have bytes to read.
    const Image flat = editor.pipeline().renderCGImage(image);
    const Bitmap* bitmap = flat.backingBitmap();
    // No byte can be -1, so a failed render makes any comparison with an expected colour fail
    // instead of reading through a null pointer.
    if (!bitmap) return {-1, -1, -1, -1};
    const std::uint8_t* p = bitmap->row(row) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// An editor with a grey photo open and fake services, whose handles stay here so that a test can
// change the fakes after the editor exists. The environment is declared first, so it is set up
// before the editor and torn down after it. The signal handler captures this object's address, so
// it must not be copied or moved.
struct BakeEditor {
    IsolatedEnvironment environment;
    std::shared_ptr<FakeBakeModels> bakeModels = std::make_shared<FakeBakeModels>();
    std::shared_ptr<FakeModelCatalog> catalog = std::make_shared<FakeModelCatalog>();
    std::shared_ptr<EditorViewModel> editor;
    QString path;
    int processingChanges = 0;

    BakeEditor() {
        // Without a listed model deblurWithModel would refuse with "restore.deblurUnavailable";
        // tests of that refusal clear this list again.
        catalog->deblurModels = {DeblurModelID::gopro};
        EditorServices services;
        services.models = catalog;
        services.bakeModels = bakeModels;
        services.faceDetector = std::make_shared<FakeFaceDetector>();
        editor = EditorViewModel::create(services);
        // Counts changes, not states: an operation that raises the flag and lowers it again adds
        // 2.
        QObject::connect(editor.get(), &EditorViewModel::isProcessingChanged, [this] { ++processingChanges; });
        path = QDir(environment.root()).filePath(QStringLiteral("photo.jpg"));
        load();
    }
    // Opens a plain photo, and can be called again to replace the one that is open. No file is
    // written at the path; the tests use it to look up cached results.
    void load(int width = 32, int height = 24) {
        EditorViewModel::LoadRequest request;
        request.image = QImage(width, height, QImage::Format_RGBA8888);
        // Grey 90 differs from both the orange and the white that the fakes paint, so one pixel is
        // enough to tell whether a bake was applied.
        request.image.fill(QColor(90, 90, 90));
        editor->loadImage(request);
        editor->setSourceImageURL(path);
    }
    // With no message this is a null string, which Qt compares equal to "". Table rows with an
    // empty status thus expect no message at all.
    QString status() const { return editor->statusMessage() ? editor->statusMessage()->key : QString(); }
    // Needs an open photo, as the image is dereferenced unchecked.
    std::array<int, 4> workingPixel(int x = 0, int row = 0) const {
        return pixelOf(*editor, *editor->fullCIImage(), x, row);
    }
    // The lookup uses the recipe the editor has at this moment, so call it after the bake and
    // before an undo.
    bool cached() const { return AIBakeDiskCache::lookup(path, editor->appliedBakeRecipe()).has_value(); }
};

// Waits in a nested event loop, so that queued work on this thread, including the rest of the
// coroutine, can still run. Blocking the thread outright would leave such a bake stuck.
void run(QCoro::Task<> task) {
    QCoro::waitFor(std::move(task));
}

const std::array<int, 4> kGreyPixel{90, 90, 90, 255};
// FakeBakeModels has a static function of the same name; inside that class the name means the
// function, and in the tests it means this colour.
const std::array<int, 4> white{255, 255, 255, 255};

}  // namespace

// Each row breaks one or more conditions of a bake. The bake must give up before it raises
// processing, and must leave the photo, the undo stack and the bake flags as they were.
TEST(EditorBakes, RefusalsChangeNothingButTheStatus) {
    struct Case {
        const char* name;
        std::function<void(BakeEditor&)> setUp;
        std::function<QCoro::Task<>(EditorViewModel&)> bake;
        QString status;
    };
    const auto noPhoto = [](BakeEditor& b) { b.editor->closeSession(); };
    // An empty status marks a silent refusal, as for a command given while the editor is busy. A
    // photo 1 pixel wide is refused by colourise with the same key as no photo at all.
    const std::vector<Case> cases{
        {"colourise without a photo", noPhoto, [](EditorViewModel& e) { return e.colorizeWithModel(true); },
         "colorize.loadFailed"},
        {"cut-out without a photo", noPhoto, [](EditorViewModel& e) { return e.removeBackground(); },
         "status.backgroundRemovalFailed"},
        {"deblur without a photo", noPhoto, [](EditorViewModel& e) { return e.deblurWithModel(true); }, ""},
        {"denoise without a photo", noPhoto, [](EditorViewModel& e) { return e.runProfileDenoiseBake(); }, ""},
        {"denoise without a photo or model",
         [](BakeEditor& b) {
             // With both the photo and the model gone, the missing photo decides: the status stays
             // empty instead of becoming "restore.denoiseUnavailable".
             b.editor->closeSession();
             b.bakeModels->denoiseInstalled = false;
         },
         [](EditorViewModel& e) { return e.runProfileDenoiseBake(); }, ""},
        {"colourise model missing", [](BakeEditor& b) { b.bakeModels->colorizeInstalled = false; },
         [](EditorViewModel& e) { return e.colorizeWithModel(true); }, "colorize.unavailable"},
        {"deblur model missing", [](BakeEditor& b) { b.catalog->deblurModels.clear(); },
         [](EditorViewModel& e) { return e.deblurWithModel(true); }, "restore.deblurUnavailable"},
        {"denoise model missing", [](BakeEditor& b) { b.bakeModels->denoiseInstalled = false; },
         [](EditorViewModel& e) { return e.runProfileDenoiseBake(); }, "restore.denoiseUnavailable"},
        {"colourise of a one-pixel photo", [](BakeEditor& b) { b.load(1, 24); },
         [](EditorViewModel& e) { return e.colorizeWithModel(true); }, "colorize.loadFailed"},
        {"cut-out while busy", [](BakeEditor& b) { b.editor->setIsProcessing(true); },
         [](EditorViewModel& e) { return e.removeBackground(); }, ""},
        {"colourise command while busy", [](BakeEditor& b) { b.editor->setIsProcessing(true); },
         [](EditorViewModel& e) { return e.colorizeWithModel(true); }, ""},
        {"deblur command while busy", [](BakeEditor& b) { b.editor->setIsProcessing(true); },
         [](EditorViewModel& e) { return e.deblurWithModel(true); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BakeEditor b;
        c.setUp(b);
        // The baseline is taken after setUp, which may itself close or replace the photo or set
        // the processing flag. The image may be empty here.
        const auto image = b.editor->fullCIImage();
        const bool processing = b.editor->isProcessing();
        // setUp may have raised the flag, so its change must not be counted against the bake.
        b.processingChanges = 0;
        run(c.bake(*b.editor));
        EXPECT_EQ(b.status(), c.status);
        EXPECT_EQ(b.processingChanges, 0);  // never raised, not even for a moment
        // Compared with the earlier value and not with false, because the busy rows start with the
        // flag up and a refused command must not lower it.
        EXPECT_EQ(b.editor->isProcessing(), processing);
        EXPECT_EQ(b.editor->fullCIImage().has_value(), image.has_value());
        if (image) {
            EXPECT_TRUE(b.editor->fullCIImage()->isSameAs(*image));
        }
        EXPECT_TRUE(b.editor->undoStack().empty());
        EXPECT_FALSE(b.editor->hasAnyPixelBake());
    }
}

TEST(EditorBakes, EachBakeSetsItsFlagsAndOneUndoEntryOfItsKind) {
    struct Case {
        const char* name;
        std::function<QCoro::Task<>(EditorViewModel&)> bake;
        // Empty for a bake that makes no undo entry, which here is the denoise.
        std::optional<AIPixelBakeKind> kind;
        QString status;
        std::array<int, 4> pixel;
        std::function<bool(const EditorViewModel&)> flags;
        // The editor's own copy of the picture from before the bake, apart from the one in the
        // undo entry.
        std::function<std::optional<Image>(const EditorViewModel&)> before;
        bool raisesProcessing;
    };
    // The rebuild row passes false to deblurWithModel. It gives the same pixels, status and undo
    // entry as the command but leaves the processing flag alone, so that a surrounding operation
    // can own it.
    const std::vector<Case> cases{
        {"colourise",
         [](EditorViewModel& e) { return e.colorizeWithModel(true); },
         AIPixelBakeKind::colorize,
         "colorize.applied",
         {230, 120, 20, 255},
         [](const EditorViewModel& e) {
             // The stored colourised image and the working image must be the same one, and no
             // colourise from a sidecar may still be waiting.
             return e.colorizeApplied() && !e.pendingColorizeBakeFromSidecar() && e.colorizeFullCI() &&
                    e.colorizeFullCI()->isSameAs(*e.fullCIImage());
         },
         [](const EditorViewModel& e) { return e.preColorizeFullCI(); },
         true},
        {"cut-out",
         [](EditorViewModel& e) { return e.removeBackground(); },
         AIPixelBakeKind::cutout,
         "status.backgroundRemoved",
         {90, 90, 90, 255},
         [](const EditorViewModel& e) { return e.backgroundRemoved() && e.cutoutFullCI().has_value(); },
         [](const EditorViewModel& e) { return e.preCutoutFullCI(); },
         true},
        {"deblur", [](EditorViewModel& e) { return e.deblurWithModel(true); }, AIPixelBakeKind::deblur,
         "deblur.applied", white,
         [](const EditorViewModel& e) {
             return e.toolDeblurApplied() && e.deblurBakeApplied() && e.deblurFullCI().has_value() &&
                    e.deblurEngineLabel() == L10n::text("engine.coreML");
         },
         [](const EditorViewModel& e) { return e.preDeblurFullCI(); }, true},
        {"deblur from a rebuild", [](EditorViewModel& e) { return e.deblurWithModel(false); }, AIPixelBakeKind::deblur,
         "deblur.applied", white, [](const EditorViewModel& e) { return e.toolDeblurApplied(); },
         [](const EditorViewModel& e) { return e.preDeblurFullCI(); }, false},
        {"denoise", [](EditorViewModel& e) { return e.runProfileDenoiseBake(); }, std::nullopt,
         "status.denoiseProcessing", white,
         [](const EditorViewModel& e) {
             // The denoise must also refresh the preview, record the settings it used and name its
             // engine; its status stays the progress text.
             return e.denoiseBakeApplied() &&
                    e.committedDenoise() == DenoiseSettings{DenoiseBakeMethod::neural, 10.0} &&
                    e.denoiseEngineLabel() == title(DenoiseBakeMethod::neural) &&
                    e.previewCIImage()->isSameAs(*e.fullCIImage());
         },
         [](const EditorViewModel&) { return std::optional<Image>(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BakeEditor b;
        const Image original = *b.editor->fullCIImage();
        b.processingChanges = 0;
        run(c.bake(*b.editor));
        EXPECT_EQ(b.status(), c.status);
        EXPECT_EQ(b.workingPixel(), c.pixel);
        EXPECT_TRUE(c.flags(*b.editor));
        EXPECT_FALSE(b.editor->isProcessing());
        // Two changes mean the flag went up once and came down once. A flag left up would give 1.
        EXPECT_EQ(b.processingChanges, c.raisesProcessing ? 2 : 0);
        // Only a colourisation is kept in the AI result cache.
        EXPECT_EQ(b.cached(), c.kind == AIPixelBakeKind::colorize);
        // The rest checks the undo entry, which a denoise does not have.
        if (!c.kind) {
            EXPECT_TRUE(b.editor->undoStack().empty());
            continue;
        }
        // An assertion and not an expectation, because back() on an empty stack is undefined; the
        // next one likewise guards the pointer.
        ASSERT_EQ(b.editor->undoStack().size(), 1u);
        const auto* entry = b.editor->undoStack().back().pixelBakeValue();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->kind, *c.kind);
        EXPECT_EQ(b.editor->lastAIPixelBake(), c.kind);
        // Both saved pictures, the one in the undo entry and the one in the editor, must show the
        // photo before the bake. A picture taken too late would show the new colour, except in the
        // cut-out, whose left half stays grey.
        EXPECT_EQ(pixelOf(*b.editor, entry->before.image, 0, 0), kGreyPixel);
        EXPECT_EQ(pixelOf(*b.editor, *c.before(*b.editor), 0, 0), kGreyPixel);
        EXPECT_FALSE(entry->before.liveAdjustments || entry->before.downstream);

        // Undo and redo each take one step.
        b.editor->undo();
        EXPECT_FALSE(b.editor->hasAnyPixelBake());
        EXPECT_EQ(b.workingPixel(), kGreyPixel);
        // Redo must bring back the result and the kind, and put exactly one entry back on the undo
        // stack.
        b.editor->redo();
        EXPECT_TRUE(b.editor->hasAnyPixelBake());
        EXPECT_EQ(b.editor->lastAIPixelBake(), c.kind);
        EXPECT_EQ(b.workingPixel(), c.pixel);
        EXPECT_EQ(b.editor->undoStack().size(), 1u);
    }
}

TEST(EditorBakes, ACutOutKeepsTransparencyAndRebuildsAPaintedMaskOfTheSameSize) {
    struct Case {
        const char* name;
        int maskWidth;
        bool painted;
        bool rebuilt;
    };
    // The photo is 32 by 24, so a mask 32 wide fits it and one 16 wide does not. Only a mask that
    // both fits and has paint is rebuilt.
    for (const Case& c : {Case{"painted, same size", 32, true, true}, Case{"painted, other size", 16, true, false},
                          Case{"no paint", 32, false, false}}) {
        SCOPED_TRACE(c.name);
        BakeEditor b;
        std::vector<std::uint8_t> bytes(std::size_t(c.maskWidth) * 24, 0);
        // The mask has one byte per pixel, row after row, so byte 5 is column 5 of the top row.
        // One painted pixel is enough to count as paint.
        if (c.painted) bytes[5] = 255;
        auto canvas = InpaintMaskCanvas::create(c.maskWidth, 24, bytes);
        b.editor->setInpaintMaskCanvas(canvas);
        run(b.editor->removeBackground());
        EXPECT_EQ(b.workingPixel(31, 0)[3], 0);  // the right half is gone
        EXPECT_EQ(b.workingPixel(0, 0), kGreyPixel);   // the subject stays
        if (c.rebuilt) {
            ASSERT_TRUE(b.editor->inpaintMaskCanvas());
            // The rebuilt canvas is a new object with the same bytes: the paint survives, but
            // holders of the old canvas no longer have the current one.
            EXPECT_NE(b.editor->inpaintMaskCanvas(), canvas);
            EXPECT_EQ(b.editor->inpaintMaskCanvas()->bytes(), bytes);
            EXPECT_TRUE(b.editor->hasInpaintMask());
        } else {
            EXPECT_EQ(b.editor->inpaintMaskCanvas(), canvas);  // left alone
        }
    }
}

// One answer, fail, reaches the editor in two ways: colourise and cut-out return an error, while
// deblur and denoise return the untouched input marked as not done. Both must end in a failure
// status with no trace on the photo.
TEST(EditorBakes, AFailedBakeShowsItsKeyAndLeavesThePhotoAsItWas) {
    struct Case {
        const char* name;
        std::function<QCoro::Task<>(EditorViewModel&)> bake;
        QString status;
    };
    const std::vector<Case> cases{
        {"colourise", [](EditorViewModel& e) { return e.colorizeWithModel(true); }, "colorize.colorizeFailed"},
        {"cut-out", [](EditorViewModel& e) { return e.removeBackground(); }, "status.backgroundRemovalFailed"},
        {"deblur the model did not run", [](EditorViewModel& e) { return e.deblurWithModel(true); }, "deblur.failed"},
        {"denoise the model did not make", [](EditorViewModel& e) { return e.runProfileDenoiseBake(); },
         "status.surfaceCleanFailed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BakeEditor b;
        b.bakeModels->answer = FakeBakeModels::Answer::fail;
        const Image original = *b.editor->fullCIImage();
        run(c.bake(*b.editor));
        EXPECT_EQ(b.status(), c.status);
        EXPECT_TRUE(b.editor->fullCIImage()->isSameAs(original));
        EXPECT_FALSE(b.editor->hasAnyPixelBake());
        EXPECT_TRUE(b.editor->undoStack().empty());
        EXPECT_FALSE(b.editor->isProcessing());
    }
}

TEST(EditorBakes, BackgroundRemovalWithoutASegmentationModelNamesTheMissingModel) {
    BakeEditor b;
    b.bakeModels->answer = FakeBakeModels::Answer::noModel;
    const Image original = *b.editor->fullCIImage();
    run(b.editor->removeBackground());
    EXPECT_EQ(b.status(), "status.backgroundRemovalNoModel");
    EXPECT_TRUE(L10n::text("status.backgroundRemovalNoModel").contains(QStringLiteral("docs/models.md")));
    EXPECT_TRUE(b.editor->fullCIImage()->isSameAs(original));
    EXPECT_FALSE(b.editor->hasAnyPixelBake());

    // No subject found by a model that finds people only: the message says so.
    b.bakeModels->answer = FakeBakeModels::Answer::fail;
    // The same "no subject" answer gives "status.backgroundRemovalFailed" when the model is not
    // limited to people, as the failure table above expects. Only this switch changes the message.
    b.bakeModels->peopleOnly = true;
    run(b.editor->removeBackground());
    EXPECT_EQ(b.status(), "status.backgroundRemovalPeopleOnly");
}

TEST(EditorBakes, AResultForAPhotoNoLongerOpenIsDroppedAndLeavesTheNewPhotosWorkAlone) {
    BakeEditor b;
    // Held before the bake starts; otherwise the bake could finish before the second photo is
    // loaded.
    b.bakeModels->gate.hold();
    // The coroutine starts running at the call, not when it is waited for, which is why the next
    // line can wait for the model to be entered.
    auto colorizing = b.editor->colorizeWithModel(true);
    b.bakeModels->gate.waitUntilEntered();
    EXPECT_TRUE(b.editor->isProcessing());
    EXPECT_EQ(b.status(), "status.colorizing");

    b.load(40, 30);  // another photo, whose own operation then starts
    const Image newPhoto = *b.editor->fullCIImage();
    // Set by hand to stand for the new photo's operation. When the old bake ends it must not lower
    // this flag or replace this message, since neither belongs to it any more.
    b.editor->setIsProcessing(true);
    b.editor->setStatusMessage(StatusMessage("status.deblurProcessing"));
    // Must come before run, or the model call would never return and the wait would never end.
    b.bakeModels->gate.release();
    run(std::move(colorizing));

    EXPECT_TRUE(b.editor->fullCIImage()->isSameAs(newPhoto));
    EXPECT_FALSE(b.editor->colorizeApplied());
    EXPECT_TRUE(b.editor->undoStack().empty());
    EXPECT_TRUE(b.editor->isProcessing());  // the new photo's operation still runs
    EXPECT_EQ(b.status(), "status.deblurProcessing");
}

TEST(EditorBakes, ACancelledBakeClearsItsProgressAndLeavesThePhotoAsItWas) {
    struct Case {
        const char* name;
        std::function<QCoro::Task<>(EditorViewModel&, CancellationToken)> bake;
    };
    const std::vector<Case> cases{
        {"colourise", [](EditorViewModel& e, CancellationToken t) { return e.colorizeWithModel(true, t); }},
        {"cut-out", [](EditorViewModel& e, CancellationToken t) { return e.removeBackground(t); }},
        {"deblur", [](EditorViewModel& e, CancellationToken t) { return e.deblurWithModel(true, t); }},
        {"denoise", [](EditorViewModel& e, CancellationToken t) { return e.runProfileDenoiseBake(t); }},
    };
    // A cancel reaches the editor in two ways: the fake deblur throws once released, while the
    // other three ignore the token and return a full result. Every row must end alike.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BakeEditor b;
        const Image original = *b.editor->fullCIImage();
        // The bake gets the token by value, so cancelling this one has to take effect in the copy
        // as well.
        CancellationToken token;
        b.bakeModels->gate.hold();
        auto baking = c.bake(*b.editor, token);
        b.bakeModels->gate.waitUntilEntered();
        EXPECT_TRUE(b.editor->statusMessage().has_value());
        token.cancel();  // after the model started: its result comes back and is dropped
        b.bakeModels->gate.release();
        run(std::move(baking));
        // Cancelling clears the progress text and puts no failure message in its place.
        EXPECT_EQ(b.editor->statusMessage(), std::nullopt);
        EXPECT_TRUE(b.editor->fullCIImage()->isSameAs(original));
        EXPECT_FALSE(b.editor->hasAnyPixelBake());
        EXPECT_TRUE(b.editor->undoStack().empty());
        EXPECT_FALSE(b.editor->isProcessing());
    }
}

TEST(EditorBakes, AnInternalColouriseRunsWhileAnotherOperationHoldsProcessing) {
    BakeEditor b;
    b.editor->setIsProcessing(true);  // a restore rebuilding its later bakes
    // Passing false skips the busy check that makes the colourise command refuse in the first
    // test. It must then also leave the flag to its owner and not lower it at the end.
    run(b.editor->colorizeWithModel(false));
    EXPECT_TRUE(b.editor->colorizeApplied());
    EXPECT_TRUE(b.editor->isProcessing());  // still the restore's
}

TEST(EditorBakes, TheDeblurPassSegmentsOnlyForARegionAndSurvivesAFailingSegmentation) {
    struct Case {
        DeblurRegionMode region;
        bool segmentationFails;
        int segmentations;
    };
    // The whole photo needs no mask, so it expects 0 segmentations. The subject row lets its one
    // attempt fail, and the pass must then go on without a mask. The background row gets a mask
    // that is white everywhere, so no pixel counts as background.
    for (const Case& c : {Case{DeblurRegionMode::full, false, 0}, Case{DeblurRegionMode::subject, true, 1},
                          Case{DeblurRegionMode::background, false, 1}}) {
        SCOPED_TRACE(rawValue(c.region).toStdString());
        BakeEditor b;
        // Saved after the editor's isolated environment exists, so the setting is written and read
        // within it.
        saveDeblurRegion(c.region);
        b.bakeModels->segmentationFails = c.segmentationFails;
        const auto result = QCoro::waitFor(b.editor->deblurImage(*b.editor->fullCIImage()));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(b.bakeModels->segmentations, c.segmentations);
        // A white mask: the subject (and a maskless blend) is deblurred, the background keeps the input.
        const auto expected = c.region == DeblurRegionMode::background ? kGreyPixel : white;
        EXPECT_EQ(pixelOf(*b.editor, *result, 3, 3), expected);
        EXPECT_EQ(result->extent(), (Rect{0, 0, 32, 24}));
    }
}

TEST(EditorBakes, TheDeblurPassFailsWithoutAModel) {
    BakeEditor b;
    // The pass itself reports a missing model through its return value, unlike the deblur command,
    // which sets a status key.
    b.catalog->deblurModels.clear();
    const auto result = QCoro::waitFor(b.editor->deblurImage(*b.editor->fullCIImage()));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), EditorViewModel::RestoreRebuildError::bakeFailed);
}

TEST(EditorBakes, ColouriseRunsTheInstalledModelAndCachesItsResult) {
    ModelResources resources;
    resources.install(QStringLiteral("DDColor"), "ColorizeConstant.onnx");
    TempDir folder;
    const QString path = folder.file(QStringLiteral("photo.jpg"));
    // Neither models nor bakeModels is set, so the editor falls back on the ones it creates for
    // itself and finds the file installed above.
    EditorServices services;
    services.faceDetector = std::make_shared<FakeFaceDetector>();
    auto editor = EditorViewModel::create(services);
    EditorViewModel::LoadRequest request;
    request.image = QImage(48, 32, QImage::Format_RGBA8888);
    request.image.fill(QColor(120, 120, 120));
    editor->loadImage(request);
    // The cache lookup below goes by this path.
    editor->setSourceImageURL(path);

    run(editor->runColorizeBake(true));

    // Stops the test here if the bake failed, as the pixel checks below would mean nothing.
    ASSERT_EQ(editor->statusMessage(), StatusMessage("colorize.applied"));
    const auto pixel = pixelOf(*editor, *editor->fullCIImage(), 10, 10);
    EXPECT_GT(pixel[2] - pixel[1], 20);  // the model's a/b (20, −30) turn the kGreyPixel blue-violet
    EXPECT_EQ(editor->fullCIImage()->extent(), (Rect{0, 0, 48, 32}));
    const auto cached = AIBakeDiskCache::lookup(path, editor->appliedBakeRecipe());
    ASSERT_TRUE(cached.has_value());
    EXPECT_TRUE(cached->recipe.colorizeApplied);
    // Byte 4 * 10 + 2 = 42 of the row is the blue of column 10, the same pixel as above. The
    // margin of 6 allows for what JPEG loses.
    EXPECT_NEAR(int(cached->image.row(10)[4 * 10 + 2]), pixel[2], 6);  // stored as JPEG
}

// One editor tries the tool twice, first without a model file and then with one. The second try
// must find the file without a new editor, so the absence seen at first must not be remembered.
TEST(EditorBakes, TheDeblurToolFindsAndRunsTheInstalledModel) {
    ModelResources resources;
    EditorServices services;
    services.faceDetector = std::make_shared<FakeFaceDetector>();
    auto editor = EditorViewModel::create(services);  // the installed models' catalogue
    EditorViewModel::LoadRequest request;
    request.image = QImage(32, 24, QImage::Format_RGBA8888);
    request.image.fill(QColor(90, 90, 90));
    editor->loadImage(request);

    run(editor->applyDeblurBake(true));
    // The folder is passed as an argument of the message, so the whole message is compared and not
    // just its key.
    EXPECT_EQ(editor->statusMessage(), StatusMessage("restore.deblurUnavailable", {modelsFolderForPeople()}));
    // The message says where a model file goes and where to read about it.
    EXPECT_TRUE(editor->statusMessage()->text().contains(modelsFolderForPeople()));
    EXPECT_TRUE(editor->statusMessage()->text().contains(QLatin1String("docs/models.md")));
    EXPECT_FALSE(editor->statusMessage()->text().contains(QLatin1String("Preferences")));

    // Installed while the editor is already open, with the photo untouched by the refused first
    // try.
    resources.install(QStringLiteral("Deblur_GoPro"), "DeblurFlexible16.onnx");
    run(editor->applyDeblurBake(true));
    EXPECT_EQ(editor->statusMessage(), StatusMessage("deblur.applied"));
    const auto pixel = pixelOf(*editor, *editor->fullCIImage(), 5, 5);
    // Grey 90 inverted is 165; the margin of 2 leaves room for rounding.
    EXPECT_NEAR(pixel[0], 255 - 90, 2);  // the stand-in model inverts
    EXPECT_TRUE(editor->toolDeblurApplied());
}

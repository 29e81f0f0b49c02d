/*
 * Runs the editor's inpainting against a fake model and checks what each outcome leaves behind.
 * InpaintEditor opens a small grey photo and paints a mask, the run hands both to
 * FakeInpaintModels, and the fake records what it was given before it answers. Tests set the
 * answer before the run starts; those about timing hold the fake, change the editor or cancel the
 * token, then release it. Since the photo has red 90 and the fake's result 255, one pixel tells
 * whether a result was taken in.
 */
#include "EditorTestSupport.h"
#include "Support/RecordingCrashReporter.h"
#include "Support/TestSupport.h"

#include "Editor/AIBakeModels.h"
#include "Inpainting/AIBakeDiskCache.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>

using namespace quill;
using namespace quill::test;
using LaMaInpaintService::Failure;
using LaMaInpaintService::FailureStage;

namespace {

// Both sides divide by four, so the block painted by paint() is exactly 8 × 6 = 48 pixels, and a
// mask of twice the size scales down to the same block.
constexpr int kWidth = 32;
constexpr int kHeight = 24;

// The inpainting model's stand-in: fills the whole image white, or answers as told;
// while held, calls wait on their pool thread until released.
class FakeInpaintModels final : public AIBakeModels {
public:
    enum class Answer { fill, fail, throwError, cancelled };
    std::atomic<Answer> answer{Answer::fill};
    // Not atomic, unlike its neighbours: the model call reads it on its own thread, so a test has
    // to set it before starting the run.
    Failure failure;
    mutable std::atomic<int> calls{0};
    mutable std::atomic<int> maskPainted{-1};  // painted pixels of the last mask given
    mutable std::atomic<int> sourceRed{-1};    // red of the top left pixel of the last image given

    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        // Notified after the lock is gone, so that a woken call can take the mutex at once.
        changed_.notify_all();
    }
    std::expected<Image, Failure> inpaint(const Image& image, const Image& mask, double,
                                          const CancellationToken&) const override {
        {
            std::unique_lock lock(mutex_);
            // Counted before the wait: a test that sees calls reach 1 knows that the run is inside
            // the model and, while held, stays there.
            ++calls;
            changed_.wait(lock, [this] { return !held_; });
        }
        // Image coordinates start at the bottom left, so the top row is height − 1: for the 24
        // pixel high photo, the pixel at (0, 23).
        if (auto source = RenderContext().renderBitmap(image, {0, image.extent().height - 1, 1, 1})) {
            sourceRed = source->row(0)[0];
        }
        if (auto bitmap = RenderContext().renderBitmap(mask, mask.extent())) {
            int painted = 0;
            // Four bytes a pixel, of which the first is tested. The threshold at half keeps the
            // count meaningful if scaling has softened the edges of the mask.
            for (int y = 0; y < bitmap->height(); ++y)
                for (int x = 0; x < bitmap->width(); ++x) painted += bitmap->row(y)[4 * x] > 127;
            maskPainted = painted;
        }
        // The answer is chosen after the inputs were measured, so sourceRed and maskPainted are
        // also up to date for a run that fails.
        switch (answer.load()) {
            case Answer::fail: return std::unexpected(failure);
            case Answer::throwError: throw std::system_error(std::make_error_code(std::errc::io_error));
            case Answer::cancelled: return std::unexpected(LaMaInpaintService::cancelledFailure(FailureStage::prediction));
            case Answer::fill: break;
        }
        // Cropped to the input's extent, so the result covers the same area as the photo it
        // replaces.
        return Image::constantSRGBColor(1, 1, 1).cropped(image.extent());
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool held_ = false;
};

struct InpaintEditor {
    // Declared first because path is initialised from its root; it is also destroyed last, after
    // the editor.
    IsolatedEnvironment environment;
    std::shared_ptr<FakeInpaintModels> models = std::make_shared<FakeInpaintModels>();
    std::shared_ptr<EditorViewModel> editor;
    QString path = QDir(environment.root()).filePath(QStringLiteral("photo.jpg"));
    int processingChanges = 0;

    InpaintEditor() {
        EditorServices services;
        services.bakeModels = models;
        services.faceDetector = std::make_shared<FakeFaceDetector>();
        editor = EditorViewModel::create(services);
        // Connected before the first load, so loading may already count. Tests set the counter to
        // zero right before the run they measure.
        QObject::connect(editor.get(), &EditorViewModel::isProcessingChanged, [this] { ++processingChanges; });
        load();
    }
    void load() {
        EditorViewModel::LoadRequest request;
        request.image = QImage(kWidth, kHeight, QImage::Format_RGBA8888);
        request.image.fill(QColor(90, 90, 90));
        editor->loadImage(request);
        // Set after loadImage, since a load that starts a new session clears the URL.
        editor->setSourceImageURL(path);
    }
    // A painted block of 8 × 6 pixels at the top left.
    void paint(int width = kWidth, int height = kHeight) {
        std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height), 0);
        // For 32 × 24 this fills the first 8 bytes of rows 0 to 5; for 64 × 48 the first 16 bytes
        // of rows 0 to 11, 192 pixels in all.
        for (int y = 0; y < height / 4; ++y) std::fill_n(bytes.begin() + y * width, width / 4, 255);
        editor->setInpaintMaskCanvas(InpaintMaskCanvas::create(width, height, std::move(bytes)));
        // The canvas is set directly, without a stroke whose end would publish the mask, so the
        // flag is brought up to date here.
        editor->updateHasInpaintMask();
    }
    // No message gives a null QString, which compares equal to "", the status expected of the
    // cancelled cases.
    QString status() const { return editor->statusMessage() ? editor->statusMessage()->key : QString(); }
    int red(const Image& image) const {
        // The image is rendered first to get pixels to read. Without a bitmap the answer is −1,
        // which no byte value can equal.
        const Image flat = editor->pipeline().renderCGImage(image);
        return flat.backingBitmap() ? flat.backingBitmap()->row(0)[0] : -1;
    }
    int workingRed() const { return red(*editor->fullCIImage()); }
};

// Runs an event loop until the task ends, so that continuations due on the main thread can be
// delivered while the test waits.
void run(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

}  // namespace

// Every case gets its own editor and differs in how the run is stopped. After each, photo, mask
// and undo stack must be as they were, and the case states which message and which crash report
// remain.
TEST(EditorInpaintRun, OutcomesThatBakeNothing) {
    struct Case {
        const char* name;
        std::function<void(InpaintEditor&)> setUp;
        QString status;
        // Decides two expectations: one model call, and two changes of isProcessing (on, then
        // off). A run stopped earlier must cause neither.
        bool reachesModel;
        // Empty when nothing may be reported, as for a missing mask or a cancellation.
        std::optional<Failure> reported;
        bool cancelBefore = false;
    };
    const QString modelMissing = QString::fromLatin1(LaMaInpaintService::FailureReason::modelMissing);
    const Failure loadFailure{FailureStage::modelLoad, modelMissing, std::nullopt, std::nullopt, std::nullopt};
    const Failure predictionFailure{FailureStage::prediction, QStringLiteral("predictionFailed"),
                                    QStringLiteral("cpuAndGPU"), QStringLiteral("quill.ML"), 3};
    const auto failing = [](Failure f) {
        // Captures the failure by value, because the set-up runs long after the parameter f is
        // gone.
        return [f](InpaintEditor& e) {
            e.paint();
            e.models->answer = FakeInpaintModels::Answer::fail;
            e.models->failure = f;
        };
    };
    const std::vector<Case> cases{
        {"no mask", [](InpaintEditor&) {}, "status.inpaintEmptyMask", false, std::nullopt},
        {"a mask without paint",
         [](InpaintEditor& e) { e.editor->setInpaintMaskCanvas(InpaintMaskCanvas::create(kWidth, kHeight)); },
         "status.inpaintEmptyMask", false, std::nullopt},
        {"cancelled before the start", [](InpaintEditor& e) { e.paint(); }, "", false, std::nullopt, true},
        {"no source image",
         [](InpaintEditor& e) {
             // The session is closed before painting, so a mask is present and the missing photo
             // is what stops the run.
             e.editor->closeSession();
             e.paint();
         },
         "status.inpaintFailed", false,
         Failure{FailureStage::inputPreparation, QStringLiteral("sourceImageMissing"), std::nullopt, std::nullopt,
                 std::nullopt}},
        {"the model cannot be loaded", failing(loadFailure), "status.inpaintLoadFailed", true, loadFailure},
        {"the prediction fails", failing(predictionFailure), "status.inpaintFailed", true, predictionFailure},
        {"another error",
         [](InpaintEditor& e) {
             e.paint();
             // The thrown std::system_error carries an error code of the generic category, hence
             // the expected domain "generic" and the numeric value of io_error.
             e.models->answer = FakeInpaintModels::Answer::throwError;
         },
         "status.inpaintFailed", true,
         Failure{FailureStage::prediction, QStringLiteral("unexpectedError"), std::nullopt, QStringLiteral("generic"),
                 int(std::errc::io_error)}},
        {"the service was cancelled",
         [](InpaintEditor& e) {
             e.paint();
             // Here the model itself answers with a cancellation while the caller's token stays
             // untouched; this too must end without message or report.
             e.models->answer = FakeInpaintModels::Answer::cancelled;
         },
         "", true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each case and once more after the loop, so that failures reported by one
        // case do not influence the number of events seen in another.
        resetReportedInpaintFingerprintsForTesting();
        ScopedRecordingCrashReporter reporter;
        InpaintEditor e;
        c.setUp(e);
        const auto image = e.editor->fullCIImage();
        const auto canvas = e.editor->inpaintMaskCanvas();
        // A copy of the bytes: comparing the pointers later shows that the canvas was not
        // replaced, comparing the bytes that it was not altered in place.
        const auto bytes = canvas ? canvas->bytes() : std::vector<std::uint8_t>();
        e.processingChanges = 0;
        CancellationToken token;
        if (c.cancelBefore) token.cancel();
        run(e.editor->inpaintWithModel(true, token));

        EXPECT_EQ(e.status(), c.status);
        EXPECT_EQ(e.models->calls, c.reachesModel ? 1 : 0);
        EXPECT_EQ(e.processingChanges, c.reachesModel ? 2 : 0);
        EXPECT_FALSE(e.editor->isProcessing());
        EXPECT_EQ(e.editor->fullCIImage().has_value(), image.has_value());
        if (image) {
            EXPECT_TRUE(e.editor->fullCIImage()->isSameAs(*image));
        }
        EXPECT_EQ(e.editor->inpaintMaskCanvas(), canvas);
        if (canvas) {
            EXPECT_EQ(canvas->bytes(), bytes);
        }
        EXPECT_TRUE(e.editor->undoStack().empty());
        EXPECT_FALSE(e.editor->inpaintApplied());

        const auto events = reporter->events();
        // An assertion, not an expectation, because front() below needs an event to exist.
        ASSERT_EQ(events.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            const auto& event = events.front();
            EXPECT_EQ(event.tags.value(QStringLiteral("inpaint.stage")), rawValue(c.reported->stage));
            EXPECT_EQ(event.tags.value(QStringLiteral("inpaint.reason")), c.reported->reason);
            // A failure without an error domain or code is reported with this word in its place.
            const QString none = QStringLiteral("none");
            EXPECT_EQ(event.extras.value(QStringLiteral("error_domain")), c.reported->errorDomain.value_or(none));
            EXPECT_EQ(event.extras.value(QStringLiteral("error_code")),
                      c.reported->errorCode ? QString::number(*c.reported->errorCode) : none);
        }
    }
    resetReportedInpaintFingerprintsForTesting();
}

TEST(EditorInpaintRun, SuccessBakesOneUndoableStepAndKeepsTheMaskHidden) {
    InpaintEditor e;
    e.paint();
    const auto before = e.editor->fullCIImage();
    const auto bytes = e.editor->inpaintMaskCanvas()->bytes();
    // Both cutout images are filled in beforehand, so that finding them empty afterwards shows
    // that the bake discarded them.
    e.editor->setPreCutoutFullCI(*before);
    e.editor->setCutoutFullCI(*before);
    e.processingChanges = 0;
    run(e.editor->runInpaint(false));

    EXPECT_EQ(e.status(), "status.inpaintDone");
    EXPECT_EQ(e.models->maskPainted, 8 * 6);
    EXPECT_EQ(e.models->sourceRed, 90);
    EXPECT_EQ(e.workingRed(), 255);
    EXPECT_EQ(e.processingChanges, 2);
    EXPECT_FALSE(e.editor->isProcessing());
    EXPECT_FALSE(e.editor->inpaintMaskVisible());
    EXPECT_TRUE(e.editor->hasInpaintMask());
    EXPECT_EQ(e.editor->inpaintMaskCanvas()->bytes(), bytes);
    EXPECT_TRUE(e.editor->inpaintApplied());
    EXPECT_EQ(e.editor->inpaintLastEngine(), LaMaInpaintService::Engine::coreML);
    EXPECT_FALSE(e.editor->preCutoutFullCI().has_value());
    EXPECT_FALSE(e.editor->cutoutFullCI().has_value());
    // Stops the test if either image is missing, as the next line dereferences the first.
    ASSERT_TRUE(e.editor->preInpaintFullCI() && e.editor->inpaintFullCI());
    EXPECT_EQ(e.red(*e.editor->preInpaintFullCI()), 90);
    ASSERT_EQ(e.editor->undoStack().size(), 1u);
    EXPECT_TRUE(e.editor->undoStack().back().isPixelBake(AIPixelBakeKind::inpaint));
    // The bake must also be found on disk under the photo's path and the recipe now applied.
    EXPECT_TRUE(AIBakeDiskCache::lookup(e.path, e.editor->appliedBakeRecipe()).has_value());

    // Undo and redo move the pixels and the applied flag together: 255 back to 90, then to 255
    // again.
    e.editor->undo();
    EXPECT_EQ(e.workingRed(), 90);
    EXPECT_FALSE(e.editor->inpaintApplied());
    e.editor->redo();
    EXPECT_EQ(e.workingRed(), 255);
    EXPECT_TRUE(e.editor->inpaintApplied());

    // Running again inpaints the inpainted photo.
    e.models->answer = FakeInpaintModels::Answer::fail;
    e.models->failure = {FailureStage::output, QStringLiteral("outputMissing"), std::nullopt, std::nullopt,
                         std::nullopt};
    e.editor->setIsProcessing(true);  // a restore rebuilding its later bakes holds it
    e.processingChanges = 0;
    run(e.editor->runInpaint(false));
    // One call for each of the two runs, so undo and redo in between did not ask the model again.
    EXPECT_EQ(e.models->calls, 2);
    EXPECT_EQ(e.models->sourceRed, 255);
    EXPECT_EQ(e.workingRed(), 255);
    EXPECT_EQ(e.status(), "status.inpaintFailed");
    // The flag was already set by someone else, so the run neither toggles it nor clears it at its
    // end.
    EXPECT_EQ(e.processingChanges, 0);
    EXPECT_TRUE(e.editor->isProcessing());
}

TEST(EditorInpaintRun, AMaskOfAnotherSizeIsFittedToThePhotoFirst) {
    InpaintEditor e;
    e.paint(kWidth * 2, kHeight * 2);  // painted on a twice-upscaled photo, since undone
    run(e.editor->inpaintWithModel(true));
    EXPECT_EQ(e.status(), "status.inpaintDone");
    // The 64 × 48 mask has 16 × 12 painted pixels; halved to the photo's size, 8 × 6 reach the
    // model.
    EXPECT_EQ(e.models->maskPainted, 8 * 6);
    EXPECT_EQ(e.editor->inpaintMaskCanvas()->width(), kWidth);
    EXPECT_EQ(e.editor->inpaintMaskDiskPolicy(), InpaintMaskDiskPolicy::mirrorCanvas);
}

TEST(EditorInpaintRun, AResultForAPhotoNoLongerOpenIsDropped) {
    InpaintEditor e;
    e.paint();
    e.models->hold();
    auto running = e.editor->inpaintWithModel(true);
    // Waits until the call is inside the held model; otherwise the load below could come before
    // the model was reached.
    ASSERT_TRUE(waitUntil([&] { return e.models->calls == 1; }));
    EXPECT_TRUE(e.editor->isProcessing());
    e.load();  // another photo
    // A marker: if the outdated run still wrote a message when it ended, this one would be gone.
    e.editor->setStatusMessage(StatusMessage("status.reset"));
    e.models->release();
    // The run has to end before the checks, or they would pass merely because its result had not
    // arrived yet.
    run(std::move(running));
    EXPECT_EQ(e.status(), "status.reset");
    EXPECT_FALSE(e.editor->isProcessing());
    EXPECT_TRUE(e.editor->undoStack().empty());
    EXPECT_FALSE(e.editor->inpaintApplied());
    EXPECT_EQ(e.workingRed(), 90);
}

// The run belongs to its caller's task: cancelling that task (here the rebuild of
// the later bakes after a restore) drops the result, whatever the model returns.
TEST(EditorInpaintRun, TheCallersCancellationDropsTheResult) {
    InpaintEditor e;
    e.paint();
    e.models->hold();
    CancellationToken token;
    EditorViewModel::PendingDownstreamBakes pending;
    // Inpainting is the one bake asked for, so the model call awaited below belongs to the replay.
    pending.inpaint = true;
    auto replaying = e.editor->replayDownstreamBakes(pending, token);
    ASSERT_TRUE(waitUntil([&] { return e.models->calls == 1; }));
    // Cancelled while the model is still held. The fake then answers with a filled image, so it is
    // the token, not a failure, that drops the result.
    token.cancel();
    e.models->release();
    run(std::move(replaying));
    EXPECT_FALSE(e.editor->inpaintApplied());
    EXPECT_TRUE(e.editor->undoStack().empty());
    EXPECT_EQ(e.workingRed(), 90);
    EXPECT_EQ(e.status(), QString());
    EXPECT_FALSE(e.editor->isProcessing());
}

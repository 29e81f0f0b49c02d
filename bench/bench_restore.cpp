// The restore run of the editor, whole:
//   - a 2× run on a 12 MP photo (4000 × 3000) with the tiny test models (neural
//     denoise, face detection and restoration, ×2 super resolution): wall time of
//     each stage of the run and of the service calls inside it, so the difference
//     is the run's own work beyond the models (flattening, face blends, paste,
//     commit); and the resident peak the run added;
//   - a 4× run on an 8 MP photo (3264 × 2448) that carries every later bake
//     (inpaint, colourise, deblur tool, cut-out; stand-ins that return a fresh
//     full-size image) and upscales with Lanczos: the resident peak it added.
#include "BenchSupport.h"

#include "Editor/AIBakeModels.h"
#include "Editor/EditorViewModel.h"
#include "Editor/RestoreRunModels.h"
#include "Platform/Imaging/RenderContext.h"
#include "Restoration/DenoiseBakeService.h"
#include "Restoration/FaceDetectionModel.h"
#include "Restoration/ModelLocations.h"
#include "Restoration/SuperResolution.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <fstream>
#include <map>

using namespace quill;

namespace {

QImage photoLike(int w, int h) {
    QImage image(w, h, QImage::Format_RGBA8888);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            // Two slow gradients plus a fine 0–15 texture. The sum runs from 60 to at most 60 + 96
            // + 70 + 15 = 241, so it fits a byte without wrapping, and green and blue are scaled
            // down from it.
            const int v = 60 + (x * 97 / w) + (y * 71 / h) + ((x ^ y) & 15);
            row[4 * x] = std::uint8_t(v), row[4 * x + 1] = std::uint8_t(v * 9 / 10);
            row[4 * x + 2] = std::uint8_t(v * 8 / 10), row[4 * x + 3] = 255;
        }
    }
    return image;
}

// A new full-size bitmap of the image's pixels (a render of pixels may share them).
Bitmap freshBitmap(const Image& image) {
    const Bitmap pixels = *RenderContext().renderBitmap(image, image.extent().integral());
    // The memory needs no clearing because the copy below fills it. That copy takes the source's
    // byte count, so it relies on equal width and height giving both bitmaps the same row layout.
    Bitmap out = *Bitmap::allocateForOverwrite(pixels.width(), pixels.height());
    std::memcpy(out.mutableBits(), pixels.bits(), std::size_t(pixels.byteCount()));
    return out;
}
Image fresh(const Image& image) { return Image::fromBitmap(freshBitmap(image)); }

// On Linux, writing 5 here lowers the process's peak resident size (VmHWM) to its current size, so
// a later reading covers just what followed. The temporary stream closes, and so flushes, at the
// end of the statement. If the file can't be opened nothing is reported, and the peak still
// includes earlier work.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Keeps this thread's event loop turning until the condition holds, so that work which finishes
// through queued events can complete. There is no time limit: a condition that stays false hangs
// the benchmark.
template <typename Condition>
void processUntil(Condition done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The services, with the time spent inside them added up.
class TimedRunModels final : public RestoreRunModels {
    // Adds the duration of one call to the total, whether its result is a value or an error. Calls
    // that overlap on different threads are each counted in full, so the total can exceed the time
    // that passed.
    template <typename F>
    auto timed(F call) const {
        QElapsedTimer timer;
        timer.start();
        auto result = call();
        nanoseconds += timer.nsecsElapsed();
        return result;
    }

public:
    // Mutable because the overrides are const, atomic so that additions from several threads are
    // not lost.
    mutable std::atomic<std::int64_t> nanoseconds{0};
    std::expected<DenoiseBakeResult, WaveletDenoise::RenderError> denoise(
        const Image& image, double strength, DenoiseBakeMethod method, const std::function<void(double)>& progress,
        const CancellationToken& cancellation) const override {
        // The qualified name calls the base implementation directly; an unqualified call would
        // dispatch back to this override and recurse.
        return timed([&] { return RestoreRunModels::denoise(image, strength, method, progress, cancellation); });
    }
    std::expected<FaceRestorePass, FaceDetectionError> restoreFaces(std::shared_ptr<const FaceDetecting> detector,
                                                                    FaceRestoreModelID model, const Image& image,
                                                                    const std::optional<std::vector<Rect>>& faces,
                                                                    const CancellationToken& cancellation) const override {
        return timed([&] { return RestoreRunModels::restoreFaces(detector, model, image, faces, cancellation); });
    }
    std::expected<SuperResolutionResult, Cancelled> upscale(const Image& image, int factor, bool useNeural,
                                                            double blend, const std::function<void(double)>& progress,
                                                            const CancellationToken& cancellation) const override {
        return timed([&] { return RestoreRunModels::upscale(image, factor, useNeural, blend, progress, cancellation); });
    }
    // Stand-in for the later inpaint: a fresh full-size image.
    std::expected<Image, LaMaInpaintService::Failure> inpaint(const Image& image, const Image&, double,
                                                              const CancellationToken&) const override {
        // Not passed through timed(), so this copy does not count as service time. The mask is
        // ignored.
        return fresh(image);
    }

};

// Stand-ins for the later bakes: each returns a fresh full-size image.
class FreshImageBakes final : public AIBakeModels {
public:
    bool isColorizeAvailable() const override { return true; }
    std::expected<Bitmap, ColorizeRunError> colorize(const Bitmap& photo) const override { return freshBitmap(Image::fromBitmap(photo)); }
    std::expected<Image, RemovalError> cutOut(const Image& image) const override {
        return fresh(image);
    }
    std::expected<DeblurResult, DeblurError> deblur(const Image& image, DeblurModelID,
                                                    const CancellationToken&) const override {
        return DeblurResult{fresh(image), false};
    }
};

// Answers yes without looking for a file, so a yes here does not mean that a model can be loaded.
// The 4× benchmark uses it with no ModelFolder at all.
class AlwaysInstalled final : public RestorationModelCatalog {
public:
    bool isFaceModelAvailable(FaceRestoreModelID) const override { return true; }
    FaceRestoreModelID savedFaceModel() const override { return FaceRestoreModelID::gfpgan14; }
    bool isDeblurModelAvailable(DeblurModelID) const override { return true; }
    bool isNeuralDenoiseModelAvailable() const override { return true; }
};

// Puts test models where the application looks for its resources, for as long as the object lives.
// Each file is copied under its resource name, so the pair Denoise and DenoisePlain.onnx becomes
// Denoise.onnx. It has to outlive the editors that use the models.
struct ModelFolder {
    QTemporaryDir dir;
    explicit ModelFolder(std::initializer_list<std::pair<const char*, const char*>> models) {
        for (const auto& [resource, file] : models) {
            QFile::copy(QStringLiteral(QUILL_TEST_MODELS "/") + QLatin1String(file),
                        dir.filePath(QLatin1String(resource) + QStringLiteral(".onnx")));
        }
        setApplicationResourcesDirectory(dir.path());
    }
    // This body runs before the member dir is destroyed, so the resource path is cleared and the
    // cached models are released before the temporary files are deleted.
    ~ModelFolder() {
        setApplicationResourcesDirectory({});
        CoreMLSuperResolver::releaseCachedModels();
        DenoiseBakeService::releaseCachedModel();
    }
};

std::shared_ptr<EditorViewModel> editorWith(const QImage& photo, std::shared_ptr<TimedRunModels> models,
                                            std::shared_ptr<const AIBakeModels> bakes = {}) {
    EditorServices services;
    services.restoreModels = std::move(models);
    services.bakeModels = std::move(bakes);
    services.models = std::make_shared<AlwaysInstalled>();
    auto editor = EditorViewModel::create(services);
    EditorViewModel::LoadRequest load;
    load.image = photo;
    editor->loadImage(load);
    // Loading leaves a face count and a preview render under way. Waiting for both keeps their
    // time and memory out of the run measured next.
    processUntil([&] { return editor->faceCountTask().isFinished() && editor->previewTask().isFinished(); });
    return editor;
}

void BM_Restore2xOn12MPWithTinyModels(benchmark::State& state) {
    ModelFolder folder{{"Denoise", "DenoisePlain.onnx"},
                       {kFaceDetectionModelName, "FaceDetectionFixed.onnx"},
                       {"FaceRestoration_v14", "FaceTint512.onnx"},
                       {"SuperResolution", "SR2Tile64.onnx"}};
    const QImage photo = photoLike(4000, 3000);
    // Keyed by status message and summed over the iterations, then divided by their number at the
    // end.
    std::map<QString, double> stageMs;
    double serviceMs = 0, wallMs = 0;
    // The largest value of the iterations, not an average.
    long peakAbove = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto models = std::make_shared<TimedRunModels>();
        auto editor = editorWith(photo, models);
        editor->selectFaceModel(FaceRestoreModelID::gfpgan14);
        editor->setRestoreScaleChoice(2);
        editor->setEsrganBlend(1.0);
        QElapsedTimer stage;
        QString current;
        // Each change of message closes the stage that was showing and starts the next: if A
        // appears and B replaces it 300 ms later, A gains 300. Time before the first message has
        // no key and is dropped. The connection has no context object and the lambda refers to
        // locals that are destroyed before editor, so the explicit reset at the end of the
        // iteration matters.
        QObject::connect(editor.get(), &EditorViewModel::statusMessageChanged, [&] {
            if (!current.isEmpty()) stageMs[current] += double(stage.nsecsElapsed()) / 1e6;
            current = editor->statusMessage() ? editor->statusMessage()->key : QString();
            stage.restart();
        });
        RestoreRunRequest request;
        request.trigger = RestoreRunTrigger::denoiseChanged;
        request.denoiseMethod = DenoiseBakeMethod::neural;
        resetPeak();
        // Read after the peak is reset, as the baseline that the later peak is compared with.
        const long before = bench::processStatusBytes("VmRSS:");
        state.ResumeTiming();

        QElapsedTimer whole;
        whole.start();
        // Both timers start before runRestore because a QCoro task begins running when it is
        // called, not when it is awaited.
        stage.start();
        auto run = editor->runRestore(request);
        // waitFor runs an event loop until the coroutine finishes, so signals and queued work are
        // still delivered meanwhile.
        const RestoreRunOutcome outcome = QCoro::waitFor(std::move(run));
        wallMs += double(whole.nsecsElapsed()) / 1e6;

        state.PauseTiming();
        if (outcome != RestoreRunOutcome::committed) state.SkipWithError("the run did not commit");
        // The models object is new in each iteration, so its total belongs to this run alone.
        serviceMs += double(models->nanoseconds) / 1e6;
        peakAbove = std::max(peakAbove, bench::processStatusBytes("VmHWM:") - before);
        // Lets the preview render that may follow the commit finish before the editor goes, so
        // that it does not run into the next iteration's figures.
        processUntil([&] { return editor->previewTask().isFinished(); });
        editor.reset();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    for (const auto& [key, ms] : stageMs) state.counters[key.toStdString()] = ms / n;
    state.counters["servicesMs"] = serviceMs / n;
    // What the run spent outside the timed calls: a wall time of 900 ms with 700 ms in services
    // leaves 200 ms.
    state.counters["beyondServicesMs"] = (wallMs - serviceMs) / n;
    state.counters["peakAboveMB"] = double(peakAbove) / (1 << 20);
}
BENCHMARK(BM_Restore2xOn12MPWithTinyModels)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Restore4xOn8MPWithAllLaterBakes(benchmark::State& state) {
    const QImage photo = photoLike(3264, 2448);
    long peakAbove = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = editorWith(photo, std::make_shared<TimedRunModels>(), std::make_shared<FreshImageBakes>());
        auto mask = InpaintMaskCanvas::create(3264, 2448);
        mask->stamp(false, 1600, 1200, 300);
        mask->setHasPaint(true);
        // The canvas is painted and flagged before the editor receives it, and the editor
        // refreshes its mask state before inpainting is switched on.
        editor->setInpaintMaskCanvas(mask);
        editor->updateHasInpaintMask();
        editor->setInpaintApplied(true);
        editor->setColorizeApplied(true);
        editor->setToolDeblurApplied(true);
        editor->setBackgroundRemoved(true);
        editor->setRestoreScaleChoice(4);
        editor->setUseRealESRGAN(false);
        RestoreRunRequest request;
        request.trigger = RestoreRunTrigger::denoiseChanged;
        resetPeak();
        const long before = bench::processStatusBytes("VmRSS:");
        state.ResumeTiming();

        auto run = editor->runRestore(request);
        const RestoreRunOutcome outcome = QCoro::waitFor(std::move(run));

        state.PauseTiming();
        if (outcome != RestoreRunOutcome::committed) state.SkipWithError("the run did not commit");
        peakAbove = std::max(peakAbove, bench::processStatusBytes("VmHWM:") - before);
        const QSize size = editor->workingImagePixelSize().value_or(QSize());
        // Shows whether the upscale took effect: 3264 × 2448 enlarged four times per side is 13056
        // × 9792, about 127.8 MP. Each iteration overwrites the counter, so the last one is
        // reported.
        state.counters["workingMP"] = double(size.width()) * size.height() / 1e6;
        // A yes-or-no mark rather than a count: 4 when both the cut-out and the inpaint results
        // exist, otherwise 0. It has to be read before the editor is reset.
        state.counters["laterBakes"] = editor->cutoutFullCI() && editor->inpaintFullCI() ? 4 : 0;
        processUntil([&] { return editor->previewTask().isFinished(); });
        editor.reset();
        state.ResumeTiming();
    }
    state.counters["peakAboveMB"] = double(peakAbove) / (1 << 20);
}
BENCHMARK(BM_Restore4xOn8MPWithAllLaterBakes)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

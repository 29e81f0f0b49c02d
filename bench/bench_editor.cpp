// The editor's preview and export renders on a 24 MP working image (6000×4000):
//   - slider change to applied preview: one exposure change at a time, from the
//     request (with its 40 ms debounce) to the preview applied on the main thread;
//     median and 95th percentile of 30 changes;
//   - renders during a slider drag: 40 requests at 60 Hz, counting the renders that
//     reach the lens-blur step (a pass-through renderer counts them) and the previews
//     applied;
//   - first preview: a photo just opened with the typical edit set, from the request
//     to the preview applied, each time in a fresh editor (nothing of the edit built
//     before: its colour lattice is baked by the render measured);
//   - export: the full-resolution render with the typical edit set and a lens blur
//     through a pass-through renderer, with the peak memory it added per pixel.
// The first preview and the export also report the processor time of the whole
// process they took (processorMs), steadier than wall time on a busy machine.
#include "BenchEdits.h"
#include "BenchImages.h"
#include "BenchSupport.h"

#include "Editor/EditorViewModel.h"
#include "Editor/LensBlurRendering.h"
#include "Platform/Imaging/Bitmap.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quill;
using Clock = std::chrono::steady_clock;
// Counts the renders that reach the lens blur and passes the image through.
class CountingLensBlur final : public LensBlurRendering {
public:
    mutable std::atomic<int> renders{0};
    Image renderLensBlur(const Image& image, const LensBlurAdjustments&, std::uint64_t, double) const override {
        ++renders;
        return image;
    }
    std::uint64_t lensBlurDepthCacheKey(const EditAdjustments&, std::uint64_t generation, const Rect&) const override {
        return generation;
    }
    Point normalizedPointExcludingFrame(const EditAdjustments&, Point point, Size) const override { return point; }
};

struct Editor {
    std::shared_ptr<CountingLensBlur> lensBlur = std::make_shared<CountingLensBlur>();
    std::shared_ptr<EditorViewModel> model;
    Editor() {
        EditorServices services;
        services.lensBlur = lensBlur;
        services.activeProfile = [] { return std::optional<EditProfile>(); };
        model = EditorViewModel::create(services);
        EditorViewModel::LoadRequest load;
        load.image = QImage(8, 8, QImage::Format_RGBA8888);
        load.workingImage = Image::fromBitmap(bench::gradientPhoto(6000, 4000));
        load.showImmediately = false;
        model->loadImage(load);
        EditAdjustments edit = bench::typicalEdit();
        edit.lensBlur.amount = 0.5;
        model->setAdjustments(edit);
    }
};

void spinUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

void BM_SliderChangeToAppliedPreview24MP(benchmark::State& state) {
    Editor editor;
    std::vector<double> milliseconds;
    for (auto _ : state) {
        milliseconds.clear();
        for (int i = 0; i < 30; ++i) {
            EditAdjustments a = editor.model->adjustments();
            a.exposure = 0.3 + 0.01 * (i % 10);
            const QImage before = editor.model->previewImage();
            const auto start = Clock::now();
            editor.model->setAdjustments(a);
            editor.model->schedulePreviewRender(false);
            spinUntil([&] { return editor.model->previewImage().cacheKey() != before.cacheKey(); });
            milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    state.counters["median_ms"] = percentile(milliseconds, 0.5);
    state.counters["p95_ms"] = percentile(milliseconds, 0.95);
}

void BM_RendersDuringA60HzDrag24MP(benchmark::State& state) {
    Editor editor;
    int applied = 0, rendered = 0;
    QObject::connect(editor.model.get(), &EditorViewModel::previewImageChanged, [&] { ++applied; });
    for (auto _ : state) {
        applied = 0;
        editor.lensBlur->renders = 0;
        auto next = Clock::now();
        for (int step = 0; step < 40; ++step) {
            EditAdjustments a = editor.model->adjustments();
            a.exposure = 0.01 * step;
            editor.model->setAdjustments(a);
            editor.model->schedulePreviewRender(false);
            next += std::chrono::microseconds(16667);
            spinUntil([&] { return Clock::now() >= next; });
        }
        const int expected = applied + 1;
        spinUntil([&] { return applied >= expected; });
        rendered = editor.lensBlur->renders;
    }
    state.counters["renders"] = rendered;
    state.counters["applied"] = applied;
}

void BM_FirstPreview24MP(benchmark::State& state) {
    double processorMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = std::make_unique<Editor>();
        const QImage before = editor->model->previewImage();
        const double start = bench::processMilliseconds();
        state.ResumeTiming();
        editor->model->schedulePreviewRender(true);
        spinUntil([&] { return editor->model->previewImage().cacheKey() != before.cacheKey(); });
        state.PauseTiming();
        processorMs = bench::processMilliseconds() - start;
        editor.reset();
        state.ResumeTiming();
    }
    state.counters["processorMs"] = processorMs;
}

void BM_ExportRender24MP(benchmark::State& state) {
    Editor editor;
    double peakPerPixel = 0, processorMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = bench::processStatusBytes("VmRSS:");
        const double start = bench::processMilliseconds();
        state.ResumeTiming();
        auto exported = QCoro::waitFor(editor.model->renderForExport());
        if (!exported) state.SkipWithError("export failed");
        state.PauseTiming();
        processorMs = bench::processMilliseconds() - start;
        peakPerPixel = std::max(peakPerPixel, double(bench::processStatusBytes("VmHWM:") - before) / (6000.0 * 4000.0));
        exported = std::unexpected(ExportRenderError{ExportRenderError::Kind::noPixels, {}});
        state.ResumeTiming();
    }
    state.counters["peakBytesPerPixel"] = peakPerPixel;
    state.counters["processorMs"] = processorMs;
}

BENCHMARK(BM_SliderChangeToAppliedPreview24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_RendersDuringA60HzDrag24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_FirstPreview24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_ExportRender24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace

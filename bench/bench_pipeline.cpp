// The render chain with a typical edit set, against the bandwidth baseline (repeated
// here so that both come from the same run): a 1600×1200 preview (also stage by stage,
// without the baked colour steps) and a 6000×4000 export render, both to 8-bit pixels,
// a preview re-render after an exposure-only slider change and after a saturation
// change (the baked colour steps change with it), and the colour steps
// alone at 24 MP, baked and stage by stage. The export figure also reports the peak memory the render added, in
// bytes per output pixel.
#include "BenchEdits.h"
#include "BenchImages.h"
#include "BenchSupport.h"

#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/RenderContext.h"
#include "Render/ImagePipeline.h"
#include "Render/LUTCubeCache.h"

#include <QUuid>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quill;


// Processor time of the whole process (every thread), in milliseconds: on a shared
// machine the processor time a render costs varies far less than its wall time.
double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-3);
}

// Reports the processor time per iteration since `startMs` as "cpuMsPerRender".
void reportCpu(benchmark::State& state, double startMs) {
    state.counters["cpuMsPerRender"] = (processCpuMs() - startMs) / double(std::max<std::int64_t>(1, state.iterations()));
}

const QUuid& lutID() {
    static const QUuid id = QUuid::createUuid();
    return id;
}
// The pipeline of the benchmarks; its LUT provider holds one 33-point cube.
ImagePipeline& pipeline() {
    static LUTCubeCache luts;
    static ImagePipeline instance = [] {
        const std::int64_t n = 33;
        auto entries = std::make_shared<std::vector<float>>();
        for (std::int64_t b = 0; b < n; ++b)
            for (std::int64_t g = 0; g < n; ++g)
                for (std::int64_t r = 0; r < n; ++r) {
                    const float x = float(r) / (n - 1), y = float(g) / (n - 1), z = float(b) / (n - 1);
                    // A gentle film-like grade: warm highlights, cool shadows.
                    entries->insert(entries->end(), {std::pow(x, 0.9f), y, 0.05f + 0.9f * z, 1.f});
                }
        luts.registerLUT(lutID(), QStringLiteral("bench.cube"), PreparedLUT{n, std::move(entries)});
        return ImagePipeline(luts);
    }();
    return instance;
}

// What each render of the benchmark changes, as a slider drag does.
enum class SliderChange { none, exposure, saturation };

void renderEdit(benchmark::State& state, int w, int h, SliderChange change) {
    const Image source = Image::fromBitmap(bench::gradientPhoto(w, h));
    EditAdjustments a = bench::typicalEdit(lutID());
    const Rect extent = pipeline().render(source, a, 1600)->extent().integral();
    Bitmap target = *Bitmap::allocateForOverwrite(int(extent.width), int(extent.height));
    int step = 0;
    const double start = processCpuMs();
    for (auto _ : state) {
        if (change == SliderChange::exposure) a.exposure = 0.3 + 0.01 * (step++ % 10);
        // A colour setting: the baked colour steps change with every render.
        if (change == SliderChange::saturation) a.saturation = 0.2 + 0.001 * (step++ % 1000);
        const Image edited = *pipeline().render(source, a, 1600);
        auto done = pipeline().context().renderInto(edited, extent, target);
        if (!done) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(target.bits());
    }
    reportCpu(state, start);
}

// The chain as it was before the colour steps were baked: every stage on its own.
Image renderStageByStage(const Image& source, const EditAdjustments& a, double ditherReferenceSize) {
    const ImagePipeline& p = pipeline();
    Image out = ImagePipeline::applyGeometry(source, a, false);
    out = ImagePipeline::applyTone(out, a);
    out = ImagePipeline::applyColor(out, a);
    out = p.applyLUT(out, a);
    out = p.applyLook(out, a, ditherReferenceSize);
    out = *p.applyDetail(out, a);
    return ImagePipeline::applyFinish(ImagePipeline::cropToIntegralExtent(out), a);
}

void BM_PreviewEditSet1600(benchmark::State& state) { renderEdit(state, 1600, 1200, SliderChange::none); }

void BM_PreviewEditSet1600StageByStage(benchmark::State& state) {
    const Image source = Image::fromBitmap(bench::gradientPhoto(1600, 1200));
    const EditAdjustments a = bench::typicalEdit(lutID());
    const Rect extent = pipeline().render(source, a, 1600)->extent().integral();
    Bitmap target = *Bitmap::allocateForOverwrite(int(extent.width), int(extent.height));
    const double start = processCpuMs();
    for (auto _ : state) {
        auto done = pipeline().context().renderInto(renderStageByStage(source, a, 1600), extent, target);
        if (!done) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(target.bits());
    }
    reportCpu(state, start);
}

// The detail stage alone (clarity and sharpen of the edit set) on a 1600×1200 photo,
// to 8-bit pixels: the part of the preview the two unsharp masks cost.
void BM_DetailStage1600(benchmark::State& state) {
    const Image source = Image::fromBitmap(bench::gradientPhoto(1600, 1200));
    const EditAdjustments a = bench::typicalEdit();
    EditAdjustments detail;
    detail.clarity = a.clarity, detail.sharpen = a.sharpen;
    Bitmap target = *Bitmap::allocateForOverwrite(1600, 1200);
    const double start = processCpuMs();
    for (auto _ : state) {
        const Image out = *pipeline().applyDetail(source, detail);
        auto done = pipeline().context().renderInto(out, source.extent(), target);
        if (!done) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(target.bits());
    }
    reportCpu(state, start);
}

// The colour steps alone (exposure, contrast, saturation, two mixer bands, the LUT and
// the sepia look at 0.5; no neighbourhood filter) over 24 MP to 8-bit pixels: baked
// into the lattice (arg 1) and stage by stage (arg 0).
void BM_ColourSteps6000(benchmark::State& state) {
    static const Image source = Image::fromBitmap(bench::gradientPhoto(6000, 4000));
    EditAdjustments a = bench::typicalEdit(lutID());
    a.highlights = 0;
    const EditAdjustments colourOnly = [&] {
        EditAdjustments c;
        c.exposure = a.exposure, c.contrast = a.contrast, c.saturation = a.saturation;
        c.colorMixer = a.colorMixer, c.lutID = a.lutID, c.look = a.look, c.lookIntensity = a.lookIntensity;
        return c;
    }();
    const bool baked = state.range(0) == 1;
    Bitmap target = *Bitmap::allocateForOverwrite(6000, 4000);
    const double start = processCpuMs();
    for (auto _ : state) {
        Image out;
        if (baked) {
            out = pipeline().applyToneThroughLook(source, colourOnly, 4096);
        } else {
            out = ImagePipeline::applyTone(source, colourOnly);
            out = ImagePipeline::applyColor(out, colourOnly);
            out = pipeline().applyLUT(out, colourOnly);
            out = pipeline().applyLook(out, colourOnly, 4096);
        }
        auto done = pipeline().context().renderInto(out, source.extent(), target);
        if (!done) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(target.bits());
    }
    reportCpu(state, start);
}
void BM_PreviewExposureSliderChange1600(benchmark::State& state) { renderEdit(state, 1600, 1200, SliderChange::exposure); }
void BM_PreviewSaturationSliderChange1600(benchmark::State& state) {
    renderEdit(state, 1600, 1200, SliderChange::saturation);
}

// Peak resident memory since the last reset, and the reset (Linux: clear_refs 5).
long residentPeakBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> value;
            return value * 1024;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}
long residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value * 1024;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}
void resetResidentPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The export render: a fresh 8-bit bitmap each time, as an export makes one.
void BM_ExportEditSet6000(benchmark::State& state) {
    static const Image source = Image::fromBitmap(bench::gradientPhoto(6000, 4000));
    const EditAdjustments a = bench::typicalEdit(lutID());
    double peakPerPixel = 0;
    // Measured from before the first render of the process: the planes the recycler
    // keeps between renders stay resident and count.
    static const long before = residentBytes();
    const double start = processCpuMs();
    for (auto _ : state) {
        state.PauseTiming();
        resetResidentPeak();
        state.ResumeTiming();
        const Image edited = *pipeline().render(source, a, 4096);
        auto out = pipeline().context().renderBitmap(edited, edited.extent().integral());
        if (!out) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(out->bits());
        state.PauseTiming();
        peakPerPixel = std::max(peakPerPixel, double(residentPeakBytes() - before) / (6000.0 * 4000.0));
        out = Bitmap();
        state.ResumeTiming();
    }
    state.counters["peakBytesPerPixel"] = peakPerPixel;
    reportCpu(state, start);
}

// How many times the colour chain runs per output pixel of the 24 MP export render:
// the chain built stage by stage with a counting step at the start of the colour
// stage (1 would be no pixel computed twice; strips recompute their blur margins).
void BM_ExportColourEvaluationsPerPixel(benchmark::State& state) {
    static const Image source = Image::fromBitmap(bench::gradientPhoto(6000, 4000));
    const EditAdjustments a = bench::typicalEdit(lutID());
    std::atomic<std::int64_t> evaluated{0};
    for (auto _ : state) {
        evaluated = 0;
        Image out = ImagePipeline::applyTone(source, a);
        out = applyColorFunction(out, [&evaluated](float*, int n, std::int64_t, std::int64_t) { evaluated += n; });
        out = ImagePipeline::applyColor(out, a);
        out = pipeline().applyLUT(out, a);
        out = pipeline().applyLook(out, a, 4096);
        out = *pipeline().applyDetail(out, a);
        out = ImagePipeline::applyFinish(ImagePipeline::cropToIntegralExtent(out), a);
        auto bitmap = pipeline().context().renderBitmap(out, out.extent().integral());
        if (!bitmap) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(bitmap->bits());
    }
    state.counters["evaluationsPerPixel"] = double(evaluated.load()) / (6000.0 * 4000.0);
}

BENCHMARK(BM_PreviewEditSet1600)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_DetailStage1600)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_PreviewEditSet1600StageByStage)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(5);
BENCHMARK(BM_ColourSteps6000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_PreviewExposureSliderChange1600)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(5);
BENCHMARK(BM_PreviewSaturationSliderChange1600)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(5);
BENCHMARK(BM_ExportEditSet6000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
BENCHMARK(BM_ExportColourEvaluationsPerPixel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

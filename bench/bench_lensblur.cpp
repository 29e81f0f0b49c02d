// The lens blur: a preview at the preview working size (1280 × 960 from a 1600 ×
// 1200 preview input) with its depth map cached, for each bokeh style; the first
// preview, which runs the depth model (the tiny test model standing in for the real
// network, so this is the cost around inference); and a 24 MP export with circular
// bokeh at the export radius (93.75 px at amount 1). Each figure includes rendering
// the result to 8-bit pixels at the input's size. The depth model reads the red
// channel of the card, which ramps across it: the far half of the picture is blurred.
// "cpuMs" is the processor time of all threads: divided by the cores it estimates the
// figure on an idle machine.
#include "BenchImages.h"

#include "Platform/Imaging/RenderContext.h"
#include "Restoration/CoreMLDepthResolver.h"
#include "Restoration/LensBlurDepth.h"
#include "Restoration/LensBlurRenderer.h"
#include "Restoration/ModelLocations.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

using namespace quill;

void installDepthModel() {
    static QTemporaryDir dir;
    static const bool installed = [] {
        QFile::copy(QStringLiteral(QUILL_TEST_MODELS "/DepthGradient.onnx"), dir.filePath("DepthAnythingV2Small.onnx"));
        setApplicationResourcesDirectory(dir.path());
        return true;
    }();
    (void)installed;
}

const Image& previewInput() {
    static const Image image = Image::fromBitmap(bench::noisyPhotoCard(1600, 1200));
    return image;
}

const Image& exportInput() {
    static const Image image = Image::fromBitmap(bench::noisyPhotoCard(6000, 4000));
    return image;
}

LensBlurAdjustments settings(LensBokehStyle style) {
    LensBlurAdjustments s;
    s.amount = 1;
    s.bokehStyle = style;
    s.hasManualFocus = true;
    s.focusX = 0.6;
    s.protectSubject = false;
    return s;
}

// One render, as the editor shows or writes it: the lens blur, then its pixels.
void renderOnce(benchmark::State& state, const Image& input, const LensBlurAdjustments& s, double longSide) {
    const RenderContext context;
    const Image out = renderLensBlur(input, s, context, std::nullopt, 1, false, longSide);
    auto pixels = context.renderBitmap(out, input.extent());
    if (!pixels || out.isSameAs(input)) state.SkipWithError("the lens blur did not run");
    benchmark::DoNotOptimize(pixels);
}

void BM_PreviewCachedDepth(benchmark::State& state) {
    installDepthModel();
    const auto style = LensBokehStyle(state.range(0));
    LensBlurCache::reset();
    renderOnce(state, previewInput(), settings(style), kPreviewWorkingLongSide);  // fills the cache
    bench::ProcessTime time(state);
    for (auto _ : state) renderOnce(state, previewInput(), settings(style), kPreviewWorkingLongSide);
    state.SetLabel(style == LensBokehStyle::circular ? "circular" : style == LensBokehStyle::hexagonal ? "hexagonal" : "gaussian");
}
BENCHMARK(BM_PreviewCachedDepth)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_FirstPreviewWithDepthInference(benchmark::State& state) {
    installDepthModel();
    bench::ProcessTime time(state);
    for (auto _ : state) {
        LensBlurCache::reset();
        renderOnce(state, previewInput(), settings(LensBokehStyle::circular), kPreviewWorkingLongSide);
    }
}
BENCHMARK(BM_FirstPreviewWithDepthInference)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_Export24MPCircular(benchmark::State& state) {
    installDepthModel();
    LensBlurCache::reset();
    renderOnce(state, exportInput(), settings(LensBokehStyle::circular), kExportWorkingLongSide);
    bench::ProcessTime time(state);
    for (auto _ : state) renderOnce(state, exportInput(), settings(LensBokehStyle::circular), kExportWorkingLongSide);
}
BENCHMARK(BM_Export24MPCircular)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

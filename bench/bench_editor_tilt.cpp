// One step of the straighten slider's drag: the editor turns its prepared tilt
// base (the preview rendered once, 1600 pixels on the long side) by the new angle,
// crops it to the largest upright rectangle and shows the 8-bit pixels. The drag
// alternates between two angles so that every step renders. Quoted with the
// bandwidth baseline of bench_bandwidth from the same run.
#include "BenchImages.h"
#include "BenchSupport.h"

#include "Editor/EditorViewModel.h"

namespace {

using namespace quill;

void BM_TiltDragStep1600(benchmark::State& state) {
    EditorServices services;
    services.activeProfile = [] { return std::optional<EditProfile>(); };
    auto editor = EditorViewModel::create(services);
    EditorViewModel::LoadRequest load;
    load.image = QImage(8, 8, QImage::Format_RGBA8888);
    load.workingImage = Image::fromBitmap(bench::gradientPhoto(2400, 1600));
    load.showImmediately = false;
    editor->loadImage(load);
    editor->setTiltDragActive(true);
    if (!editor->tiltDragBaseCI() || editor->tiltDragBaseCI()->extent().width != 1600) {
        state.SkipWithError("no 1600-pixel tilt base");
        return;
    }
    bool odd = false;
    for (auto _ : state) {
        editor->setStraighten(odd ? 3.5 : -2.5);
        odd = !odd;
        benchmark::DoNotOptimize(editor->previewImage().constBits());
    }
    editor->setTiltDragActive(false);
}
BENCHMARK(BM_TiltDragStep1600)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2.0);

}  // namespace

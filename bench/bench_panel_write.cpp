// The tool panels' adjustment write per slider movement, as during a drag (a
// gesture baseline held, so no undo entry): copy, change one field, compare,
// store, and the debounced preview request. preview:0 has no preview image (the
// request ends at once), preview:1 holds a 1600×1200 one, so every write starts the
// debounced render task; the check after the loop fails the run when any render
// happened synchronously (the shown preview changed). preview:1 includes one turn
// of the event loop per write, as between two mouse movements.
#include "Views/Editor/EditorPanelCommands.h"

#include "BenchImages.h"
#include "Editor/EditorViewModel.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace quill {
namespace {

void BM_PanelAdjustmentWriteDuringDrag(benchmark::State& state) {
    auto editor = EditorViewModel::create();
    if (state.range(0)) editor->setPreviewCIImage(Image::fromBitmap(bench::gradientPhoto(1600, 1200)));
    EditorModelPanelCommands commands(editor);
    commands.setAdjustmentGestureActive(true);
    const auto shownBefore = editor->previewImage().cacheKey();
    double value = 0;
    for (auto _ : state) {
        value = value > 0.5 ? 0 : value + 0.01;
        const double v = value;
        benchmark::DoNotOptimize(commands.writeAdjustments([v](EditAdjustments& a) { a.exposure = v; }));
        // One mouse movement is one turn of the event loop, which ends the overtaken
        // render task; without it the cancelled tasks would pile up.
        if (state.range(0)) QCoreApplication::processEvents();
    }
    commands.setAdjustmentGestureActive(false);
    if (editor->previewImage().cacheKey() != shownBefore) state.SkipWithError("a write rendered synchronously");
    editor->invalidatePendingRenders();
}
BENCHMARK(BM_PanelAdjustmentWriteDuringDrag)->ArgName("preview")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quill

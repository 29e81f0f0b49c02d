// One 100-move drag on the lens-blur panel's flash intensity slider, as the slider
// reports it (editing on, 100 values, editing off): every move goes through the
// adjustment write and the panel's resync from adjustmentsChanged. The editor holds
// no working image, so a render request ends at once and only its scheduling is
// counted. Counters per drag: undo entries (must be 1) and render requests
// (previewSession steps); the time per move is the iteration time / 100.
#include "Views/Editor/EditorToolPanels.h"
#include "Views/Editor/LabeledSlider.h"
#include "Views/Editor/LensBlurPanel.h"

#include "Editor/EditorViewModel.h"

#include <benchmark/benchmark.h>

namespace quill {
namespace {

constexpr int movesPerDrag = 100;

void BM_LensBlurFlashSliderDrag(benchmark::State& state) {
    auto editor = EditorViewModel::create();
    EditorToolPanels panels(editor);
    editor->setSelectedTool(EditorTool::lensBlur);
    EditAdjustments flash = editor->adjustments();
    flash.lensBlur.exposureControl = LensExposureControl::flash;
    editor->setAdjustments(flash);
    LabeledSlider* slider = panels.lensBlurPanel()->slider(QStringLiteral("flashIntensity"));
    std::int64_t drags = 0;
    const auto drag = [&] {
        emit slider->editingChanged(true);
        for (int i = 1; i <= movesPerDrag; ++i) emit slider->valueEdited(3.0 * i / movesPerDrag - (drags % 2) * 0.01);
        emit slider->editingChanged(false);
        ++drags;
    };
    // One drag looked at before the timed ones (the history stops growing at its limit).
    const std::size_t entriesBefore = editor->undoStack().size();
    const auto sessionBefore = editor->previewSession();
    drag();
    state.counters["undoEntriesPerDrag"] = double(editor->undoStack().size() - entriesBefore);
    state.counters["renderRequestsPerDrag"] = double(editor->previewSession() - sessionBefore);
    if (editor->undoStack().size() != entriesBefore + 1) state.SkipWithError("a drag did not give one undo entry");
    drags = 0;
    for (auto _ : state) drag();
    state.counters["perMove"] = benchmark::Counter(double(drags) * movesPerDrag,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LensBlurFlashSliderDrag)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quill

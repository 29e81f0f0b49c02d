// A 100-move slider drag as the preview column sees it, with a stand-in pipeline:
// every move writes the adjustments (one drag, one undo entry) and delivers a new
// 1600 × 1200 preview image, which the preview content converts and the zoomable
// preview paints (repaint() is synchronous, so each move's time runs from the new
// image to the painted frame). Counters: conversions per preview (must be 1: a
// new pixmap per new image and none for the other changes) and the time per move.
#include "Views/MainWindow/PreviewImageContent.h"

#include "Editor/EditorViewModel.h"
#include "Library/EditorSession.h"
#include "Library/MacWorkspaceModel.h"
#include "Model/ProfileStore.h"
#include "Platform/UserDefaults.h"
#include "Views/Editor/ZoomablePreview.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace quill {
namespace {

constexpr int movesPerDrag = 100;

QImage preview(QColor colour) {
    QImage image(1600, 1200, QImage::Format_RGBA8888);
    image.fill(colour);
    return image;
}

void BM_PreviewContentSliderDrag(benchmark::State& state) {
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    ProfileStore profiles(defaults);
    auto workspace =
        MacWorkspaceModel::create({std::make_shared<EditorViewModelSessionFactory>(), nullptr, &profiles});
    auto editor = workspace->editor().viewModel();
    EditorViewModel::LoadRequest request;
    request.image = preview(QColor(90, 120, 150));
    editor->loadImage(request);
    PreviewImageContent content(workspace);
    content.resize(1280, 800);
    content.show();
    // Two images taking turns: each delivery is a new image to the content.
    const QImage frames[2] = {preview(QColor(100, 120, 140)), preview(QColor(140, 120, 100))};

    std::int64_t previews = 0;
    std::int64_t conversions = 0;
    double paintedMs = 0;
    const auto drag = [&] {
        editor->setAdjustmentGestureActive(true);
        for (int i = 1; i <= movesPerDrag; ++i) {
            EditAdjustments a = editor->adjustments();
            a.exposure = 0.02 * i;
            editor->setAdjustments(a);
            const qint64 before = content.imageLayer().pixmap().cacheKey();
            const auto start = std::chrono::steady_clock::now();
            editor->setPreviewImage(frames[previews % 2]);
            content.preview()->repaint();
            paintedMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            conversions += content.imageLayer().pixmap().cacheKey() != before;
            ++previews;
        }
        editor->setAdjustmentGestureActive(false);
    };
    for (auto _ : state) drag();
    state.counters["conversionsPerPreview"] = double(conversions) / double(std::max<std::int64_t>(1, previews));
    state.counters["previewToPaintedMs"] = paintedMs / double(std::max<std::int64_t>(1, previews));
    state.counters["perMove"] = benchmark::Counter(double(previews), benchmark::Counter::kIsRate |
                                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_PreviewContentSliderDrag)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quill

// A 100-move slider drag as the preview column sees it, with a stand-in pipeline:
// every move writes the adjustments (one drag, one undo entry) and delivers a new
// 1600 × 1200 preview image, which the preview content converts and the zoomable
// preview paints (repaint() is synchronous, so each move's time runs from the new
// image to the painted frame). Counters: conversions per preview (must be 1: a
// new pixmap per new image and none for the other changes) and the time per move.
//
// Then the same drag on the real render chain (a 1600 × 1200 photo): 100 writes in
// a burst, and the time from the last write to the painted preview of its render,
// which includes the editor's 40-ms wait before a non-immediate render
// ("debounceMs" states it apart; "renderToPaintedMs" is the rest).
#include "Views/MainWindow/PreviewImageContent.h"

#include "Editor/EditorViewModel.h"
#include "Library/EditorSession.h"
#include "Library/MacWorkspaceModel.h"
#include "Model/ProfileStore.h"
#include "Platform/UserDefaults.h"
#include "Views/Editor/ZoomablePreview.h"

#include <QCoreApplication>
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

void BM_PreviewContentRealChainLastMove(benchmark::State& state) {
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
    bool rendered = false;
    QObject::connect(editor.get(), &EditorViewModel::previewImageChanged, &content, [&] {
        content.preview()->repaint();
        rendered = true;
    });
    constexpr double debounceMs = 40;
    double total = 0;
    std::int64_t drags = 0;
    for (auto _ : state) {
        editor->setAdjustmentGestureActive(true);
        for (int i = 1; i <= movesPerDrag; ++i)
            editor->writeAdjustments([&](EditAdjustments& a) { a.exposure = 0.01 * i + 0.001 * double(drags % 2); });
        rendered = false;
        const auto start = std::chrono::steady_clock::now();
        while (!rendered) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        editor->setAdjustmentGestureActive(false);
        while (!editor->previewTask().isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ++drags;
    }
    const double lastMoveToPainted = total / double(std::max<std::int64_t>(1, drags));
    state.counters["lastMoveToPaintedMs"] = lastMoveToPainted;
    state.counters["debounceMs"] = debounceMs;
    state.counters["renderToPaintedMs"] = lastMoveToPainted - debounceMs;
}
BENCHMARK(BM_PreviewContentRealChainLastMove)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quill

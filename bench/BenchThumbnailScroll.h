#pragma once
// Shared parts of the thumbnail-strip and gallery benches: a stand-in decoder
// (3 ms per 320 × 240 thumbnail, counted), a workspace of `count` listed photos
// under /bench, and the scroll loop that moves a view from its start to its end
// in steps, painting its viewport each frame. Main thread.
#include "Library/EditorSession.h"
#include "Library/MacWorkspaceModel.h"
#include "Library/ThumbnailImageLoading.h"
#include "Library/ThumbnailLoadLimiter.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QImage>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace quill::bench {

// Decodes started by the stand-in decoder.
inline std::atomic<int> standInDecodes{0};

inline void installStandInDecoder() {
    setThumbnailImageDecoderForTesting([](const QString&, const CancellationToken& token) -> std::optional<Bitmap> {
        ++standInDecodes;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        if (token.isCancelled()) return std::nullopt;
        return *Bitmap::allocate(320, 240);
    });
}

inline void runEventsFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    } while (std::chrono::steady_clock::now() < end);
}

inline std::shared_ptr<MacWorkspaceModel> makeListedWorkspace(int count) {
    WorkspaceEnvironment environment;
    environment.editors = std::make_shared<EditorViewModelSessionFactory>();
    auto model = MacWorkspaceModel::create(std::move(environment));
    std::vector<ImageFileItem> items;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        const QString path = QStringLiteral("/bench/") + name;
        items.push_back({path, path, name, std::nullopt, std::nullopt});
    }
    model->setImageFiles(std::move(items));
    return model;
}

// Each iteration empties the thumbnail cache, returns `bar` to 0 and moves it to
// its maximum by `step`, painting `view`'s viewport each frame. Counters:
// frame_ms, requests (decodes per pass), max_queued, max_visible (`visibleSlots`).
inline void measureScrollPasses(benchmark::State& state, MacWorkspaceModel& model, QAbstractScrollArea& view,
                                QScrollBar& bar, int step, const std::function<int()>& visibleSlots) {
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    QImage frame(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    auto& limiter = ThumbnailLoadLimiter::shared();
    int maxQueued = 0, maxVisible = 0;
    double frames = 0, frameSeconds = 0;
    standInDecodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        model.thumbnailCache().removeAll();
        bar.setValue(0);
        runEventsFor(20ms);
        state.ResumeTiming();
        for (int value = 0; value <= bar.maximum(); value += step) {
            const auto start = Clock::now();
            bar.setValue(value);
            frame.fill(Qt::transparent);
            view.viewport()->render(&frame);
            frameSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            maxQueued = std::max(maxQueued, limiter.inFlight() + limiter.waiting());
            maxVisible = std::max(maxVisible, visibleSlots());
            ++frames;
        }
    }
    runEventsFor(100ms);  // the last loads settle
    state.counters["frame_ms"] = frameSeconds * 1e3 / std::max(frames, 1.0);
    state.counters["requests"] = double(standInDecodes) / double(state.iterations());
    state.counters["max_queued"] = maxQueued;
    state.counters["max_visible"] = maxVisible;
}

}  // namespace quill::bench

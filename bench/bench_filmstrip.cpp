// The filmstrip of 5,000 photos scrolled from its start to its end in an
// offscreen window 1100 wide: every frame moves the strip by a quarter of its
// width, paints the viewport and lets the event loop run for a moment. The
// decoder is a stand-in taking 3 ms per 320 × 240 thumbnail, so the figures
// measure the strip, its slots, the limiter and the cache, not JPEG decoding.
//   BM_FilmstripScroll: one pass end to end; frame_ms — time per frame (scroll +
//     paint); requests — decodes started during the pass; max_visible — the
//     most cells holding a slot at once; max_queued — the most loads waiting or
//     running at once (bounded by the visible cells).
#include "BenchSupport.h"

#include "Library/EditorSession.h"
#include "Library/MacWorkspaceModel.h"
#include "Library/ThumbnailImageLoading.h"
#include "Library/ThumbnailLoadLimiter.h"
#include "Views/MainWindow/FilmstripStrip.h"
#include "Views/MainWindow/MacFilmstrip.h"

#include <QCoreApplication>
#include <QImage>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace quill;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::atomic<int> gDecodes{0};

void runEventsFor(std::chrono::milliseconds span) {
    const auto end = Clock::now() + span;
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    } while (Clock::now() < end);
}

void BM_FilmstripScroll(benchmark::State& state) {
    setThumbnailImageDecoderForTesting([](const QString&, const CancellationToken& token) -> std::optional<Bitmap> {
        ++gDecodes;
        std::this_thread::sleep_for(3ms);
        if (token.isCancelled()) return std::nullopt;
        return *Bitmap::allocate(320, 240);
    });
    WorkspaceEnvironment environment;
    environment.editors = std::make_shared<EditorViewModelSessionFactory>();
    const auto model = MacWorkspaceModel::create(std::move(environment));
    std::vector<ImageFileItem> items;
    for (int i = 0; i < 5000; ++i) {
        const QString name = QStringLiteral("IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        const QString path = QStringLiteral("/bench/") + name;
        items.push_back({path, path, name, std::nullopt, std::nullopt});
    }
    model->setImageFiles(std::move(items));

    MacFilmstrip filmstrip(model);
    filmstrip.resize(1100, 170);
    filmstrip.show();
    FilmstripStrip& strip = *filmstrip.strip();
    runEventsFor(50ms);
    QImage frame(strip.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    auto& limiter = ThumbnailLoadLimiter::shared();
    auto* bar = strip.horizontalScrollBar();
    const int step = std::max(1, strip.viewport()->width() / 4);

    int maxQueued = 0, maxVisible = 0;
    double frames = 0, frameSeconds = 0;
    gDecodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        model->thumbnailCache().removeAll();
        bar->setValue(0);
        runEventsFor(20ms);
        state.ResumeTiming();
        for (int value = 0; value <= bar->maximum(); value += step) {
            const auto start = Clock::now();
            bar->setValue(value);
            frame.fill(Qt::transparent);
            strip.viewport()->render(&frame);
            frameSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            maxQueued = std::max(maxQueued, limiter.inFlight() + limiter.waiting());
            maxVisible = std::max(maxVisible, int(strip.thumbnailSlots().size()));
            ++frames;
        }
    }
    runEventsFor(100ms);
    state.counters["frame_ms"] = frameSeconds * 1e3 / std::max(frames, 1.0);
    state.counters["requests"] = double(gDecodes) / double(state.iterations());
    state.counters["max_queued"] = maxQueued;
    state.counters["max_visible"] = maxVisible;
    setThumbnailImageDecoderForTesting({});
}
BENCHMARK(BM_FilmstripScroll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

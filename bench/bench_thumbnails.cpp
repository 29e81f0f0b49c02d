// Thumbnails while a gallery of 5,000 photos scrolls: a window of 48 cells moves
// 24 photos on every 16 ms frame; each new cell asks the workspace for its thumbnail,
// each cell that leaves cancels its request and lets go of its entry. The decoder is
// a stand-in that takes 3 ms per 320×240 thumbnail, so the figures measure the cache,
// the limiter and the main thread, not JPEG decoding.
//   max_cost_MiB — the largest in-memory cache cost seen (budget 64 MiB);
//   max_gap_ms   — the longest gap a 1 ms main-thread timer saw (a frame is 16 ms);
//   high_water   — the most decodes the limiter let run at once (2 allowed).
#include "BenchEventLoop.h"
#include "BenchSupport.h"

#include "Library/EditorSession.h"
#include "Library/MacWorkspaceModel.h"
#include "Library/ThumbnailImageLoading.h"
#include "Library/ThumbnailLoadLimiter.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <thread>

namespace {

using namespace quill;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Cell {
    QString url;
    std::shared_ptr<MacThumbnailEntry> entry;
    CancellationToken token;
};

void runEventsFor(std::chrono::milliseconds span) {
    const auto end = Clock::now() + span;
    while (Clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

void BM_GalleryScroll5000(benchmark::State& state) {
    constexpr int kItems = 5000, kVisible = 48, kStep = 24;
    setThumbnailImageDecoderForTesting([](const QString&, const CancellationToken& token) -> std::optional<Bitmap> {
        std::this_thread::sleep_for(3ms);
        if (token.isCancelled()) return std::nullopt;
        return *Bitmap::allocate(320, 240);
    });
    WorkspaceEnvironment environment;
    environment.editors = std::make_shared<EditorViewModelSessionFactory>();
    const auto model = MacWorkspaceModel::create(std::move(environment));
    auto& limiter = ThumbnailLoadLimiter::shared();

    double maxGap = 0, maxCost = 0;
    int shown = 0;
    for (auto _ : state) {
        model->thumbnailCache().removeAll();
        std::optional<bench::MainThreadGaps> gaps(std::in_place);
        std::deque<Cell> cells;
        int next = 0;
        for (int first = 0; first < kItems; first += kStep) {
            while (!cells.empty() && cells.front().url < QStringLiteral("/gallery/%1.jpg").arg(first, 5, 10, QLatin1Char('0'))) {
                if (cells.front().entry->hasImage()) ++shown;
                limiter.cancel(cells.front().token);
                cells.pop_front();
            }
            for (; next < std::min(kItems, first + kVisible); ++next) {
                Cell cell{QStringLiteral("/gallery/%1.jpg").arg(next, 5, 10, QLatin1Char('0')), nullptr, {}};
                cell.entry = model->thumbnailCache().entry(cell.url);
                model->loadThumbnail(cell.url, cell.token);
                cells.push_back(std::move(cell));
            }
            runEventsFor(16ms);
            maxCost = std::max(maxCost, double(model->thumbnailCache().totalCost()) / (1 << 20));
        }
        for (Cell& cell : cells) limiter.cancel(cell.token);
        cells.clear();
        maxGap = std::max(maxGap, gaps->longestMs());
        gaps.reset();
        while (limiter.inFlight() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    state.counters["max_cost_MiB"] = maxCost;
    state.counters["max_gap_ms"] = maxGap;
    state.counters["high_water"] = limiter.highWater();
    state.counters["shown_when_left"] = shown;
    setThumbnailImageDecoderForTesting({});
}
BENCHMARK(BM_GalleryScroll5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

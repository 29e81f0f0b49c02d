// The gallery grid of 5,000 photos flung from top to bottom in an offscreen
// window of 1100 × 700: every frame moves the grid by a quarter of its height
// (about 12 rows per second at 60 frames), paints the viewport and lets the
// event loop run for a moment, as a fast trackpad fling does. The decoder is a
// stand-in taking 3 ms per 320 × 240 thumbnail, so the figures measure the grid,
// its slots, the limiter and the cache, not JPEG decoding.
//   BM_GalleryFling: one whole fling; frame_ms — time per frame (scroll + paint);
//     requests      — decodes started during the whole fling;
//     max_queued    — the most loads waiting or running at once;
//     max_visible   — the most cells visible at once (the bound for max_queued + 2);
//     cache_MiB     — the in-memory cache cost afterwards (budget 64 MiB).
//   BM_GalleryPaint: one paint of a screen of loaded thumbnails; per_cell_us —
//     the paint time per visible cell.
#include "BenchSupport.h"

#include "BenchThumbnailScroll.h"
#include "Views/MainWindow/GalleryGrid.h"
#include "Views/MainWindow/MacGalleryColumn.h"

#include <QImage>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace quill;
using namespace quill::bench;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::shared_ptr<MacWorkspaceModel> makeWorkspace(int count) {
    auto model = makeListedWorkspace(count);
    model->setIsGalleryMode(true);
    return model;
}

void BM_GalleryFling(benchmark::State& state) {
    installStandInDecoder();
    const auto model = makeWorkspace(5000);
    MacGalleryColumn column(model);
    column.resize(1100, 700);
    column.show();
    GalleryGrid& grid = *column.grid();
    runEventsFor(50ms);
    const int step = std::max(1, grid.viewport()->height() / 4);
    measureScrollPasses(state, *model, grid, *grid.verticalScrollBar(), step,
                        [&] { return int(grid.thumbnailSlots().size()); });
    state.counters["cache_MiB"] = double(model->thumbnailCache().totalCost()) / (1024.0 * 1024.0);
    setThumbnailImageDecoderForTesting({});
}
BENCHMARK(BM_GalleryFling)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_GalleryPaint(benchmark::State& state) {
    installStandInDecoder();
    const auto model = makeWorkspace(5000);
    MacGalleryColumn column(model);
    column.resize(1100, 700);
    column.show();
    GalleryGrid& grid = *column.grid();
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum() / 2);
    const auto until = Clock::now() + 5s;
    while (Clock::now() < until && (ThumbnailLoadLimiter::shared().inFlight() > 0 ||
                                    ThumbnailLoadLimiter::shared().waiting() > 0 || standInDecodes == 0))
        runEventsFor(5ms);
    runEventsFor(20ms);
    QImage frame(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        frame.fill(Qt::transparent);
        grid.viewport()->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double cells = double(grid.thumbnailSlots().size());
    state.counters["cells"] = cells;
    state.counters["per_cell_us"] = seconds * 1e6 / std::max(1.0, double(state.iterations()) * cells);
    setThumbnailImageDecoderForTesting({});
}
BENCHMARK(BM_GalleryPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

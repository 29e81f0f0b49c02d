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

#include "BenchThumbnailScroll.h"
#include "Views/MainWindow/FilmstripStrip.h"
#include "Views/MainWindow/MacFilmstrip.h"

#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace quill;
using namespace quill::bench;
using namespace std::chrono_literals;

void BM_FilmstripScroll(benchmark::State& state) {
    installStandInDecoder();
    const auto model = makeListedWorkspace(5000);
    MacFilmstrip filmstrip(model);
    filmstrip.resize(1100, 170);
    filmstrip.show();
    FilmstripStrip& strip = *filmstrip.strip();
    runEventsFor(50ms);
    const int step = std::max(1, strip.viewport()->width() / 4);
    measureScrollPasses(state, *model, strip, *strip.horizontalScrollBar(), step,
                        [&] { return int(strip.thumbnailSlots().size()); });
    setThumbnailImageDecoderForTesting({});
}
BENCHMARK(BM_FilmstripScroll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

#pragma once
#include <cstdint>
#include <algorithm>
#include <functional>

// One pool for all pixel work of the process. Its size is the thread budget: the cores
// the process may run on, or QUILL_PIXEL_THREADS (1…1024) when that is set. OpenCV's
// parallel loops (the JPEG band decode, orientation, colour conversion, OpenCV's own
// filters) run on this pool too, so a preview, a thumbnail decode and a colour-cube
// pass share the same threads instead of each bringing a pool the size of the
// machine. ONNX Runtime, which cannot run on a foreign pool, sizes its intra-op
// threads from the budget (MLModel).
namespace quill::imaging {

// The number of threads pixel work may keep busy (at least 1). The first call starts
// the pool (as does the first loop). OpenCV's parallel loops are handed to the pool
// when the program starts.
int pixelThreadBudget();

// Runs body(begin, end) over [0, count) in chunks of about `grain` items on the
// pool (the calling thread works too). Safe to call from inside another parallelFor
// (the inner one may then run on fewer threads). The body must not throw.
// A thread that runs out of work (a helper between loops, the caller waiting for the
// last chunk) looks for more for up to 50 µs before it sleeps, so loops that follow
// each other closely hand over without a kernel wake-up; an idle pool sleeps.
void parallelFor(std::int64_t count, std::int64_t grain, const std::function<void(std::int64_t, std::int64_t)>& body);

// Rows [0, count) in runs of consecutive rows: each thread takes a run, a share of the
// whole, and goes down it in pieces of `step` rows (piece(begin, end, runEnd), in
// order, runEnd the end of the thread's run as it stands when the piece is taken); a
// thread out of rows takes the lower half of the longest run left, when that half is
// at least `leastStolen` rows, and goes on there (so a run's end may come closer after
// a piece was given it). So the rows are split into about as many runs as there are
// threads and still all threads finish together; a thread's rows follow each other,
// for sources that keep rows over a run and for work whose tables neighbouring rows
// share (its caches stay warm).
void parallelRuns(std::int64_t count, std::int64_t step, std::int64_t leastStolen,
                  const std::function<void(std::int64_t, std::int64_t, std::int64_t)>& piece);

// Tells the pool that loops are about to come (a render starting): helpers asleep wake
// and look for work again for up to 200 µs, so that the first loop does not wait for
// their kernel wake-ups while the caller plans it. The caller wakes one helper and each
// woken helper up to two more, so the wake-ups run side by side rather than one after
// another on the caller's time. Costs one lock when none sleeps.
void wakeHelpers();

// The grain for a parallelFor over rows of `pixelsPerRow` pixels of about the same cost
// each: rows enough for about kChunkPixels pixels, 1…16 (16 rows of a 1600-pixel
// preview). Wide rows take fewer per chunk, so that a 24 MP strip is split into enough
// chunks for the last ones to keep every thread busy, not a few of them.
inline constexpr std::int64_t kChunkPixels = 16 * 1600;
inline std::int64_t rowGrain(std::int64_t pixelsPerRow) {
    return pixelsPerRow <= kChunkPixels / 16 ? 16 : std::max<std::int64_t>(1, kChunkPixels / pixelsPerRow);
}

// The `step` of parallelRuns over rows of `pixelsPerRow` pixels: rows enough for about a
// row of a 1600-pixel preview, at least 1. The smaller the piece, the closer together
// the threads finish; a piece costs its run nothing of its own.
inline std::int64_t runPieceRows(std::int64_t pixelsPerRow) {
    return std::max<std::int64_t>(1, kChunkPixels / 16 / std::max<std::int64_t>(1, pixelsPerRow));
}

// A grain of at most `grain` that splits `count` items of about the same cost into
// whole rounds of the pool's threads where it can, so that the loop's last chunks keep
// every thread busy rather than a few: 1200 rows in chunks of 16 on 8 threads are 75
// chunks, the last 3 alone; in chunks of 15 they are 80, 10 to each thread. Never more
// rounds than `grain` takes; a loop that would be one chunk, or a pool of one thread,
// keeps `grain`. `threads` is the pool's (pixelThreadBudget()) unless given.
std::int64_t balancedGrain(std::int64_t count, std::int64_t grain, int threads = 0);

}  // namespace quill::imaging

#include "Platform/Imaging/Parallel.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace quill::imaging;

namespace {

// Runs parallelFor(count, grain) and checks that every index was handed out exactly
// once, in chunks of at most `grain` that start on a multiple of it.
void expectEachIndexOnce(std::int64_t count, std::int64_t grain) {
    std::vector<std::atomic<int>> seen(std::size_t(std::max<std::int64_t>(count, 0)));
    std::atomic<bool> badChunk{false};
    parallelFor(count, grain, [&](std::int64_t b, std::int64_t e) {
        if (b >= e || (grain > 0 && (b % grain != 0 || e - b > grain))) badChunk = true;
        for (std::int64_t i = b; i < e; ++i) seen[std::size_t(i)].fetch_add(1);
    });
    EXPECT_FALSE(badChunk) << count << " items, grain " << grain;
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << "index " << i << " of " << count;
}

double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-3;
}

}  // namespace

TEST(ParallelFor, HandsOutEveryIndexOnce) {
    const struct {
        std::int64_t count, grain;
    } cases[] = {{0, 4}, {-3, 4}, {1, 16}, {15, 16}, {17, 16}, {1200, 16}, {1000, 1}, {7, 0}};
    for (const auto& c : cases) expectEachIndexOnce(c.count, c.grain);
}

// The balanced grain: at most the grain asked for, never more rounds of the threads,
// and chunks that fill the last round where whole rows allow it.
TEST(ParallelFor, BalancedGrainFillsTheLastRound) {
    const auto chunks = [](std::int64_t count, std::int64_t grain) { return (count + grain - 1) / grain; };
    const struct {
        std::int64_t count, grain;
        int threads;
        std::int64_t expected;
    } cases[] = {
        {1200, 16, 8, 15},  // 75 chunks → 80
        {1200, 15, 8, 15},  // 80 chunks: already whole rounds
        {173, 16, 8, 11},   // 11 chunks → 16
        {40, 16, 8, 5},     // 3 chunks → 8
        {20, 16, 8, 3},     // 2 chunks → 7
        {16, 16, 8, 16},    // one chunk: kept
        {0, 16, 8, 16},     // nothing to split: kept
        {1200, 16, 1, 16},  // one thread: kept
        {100, 0, 8, 1},     // a grain below 1 counts as 1
        {76, 1, 8, 1},      // items cannot be split
        {4000, 3, 7, 3},    // 1334 chunks → 1337: 3 still
    };
    for (const auto& c : cases) {
        const std::int64_t g = balancedGrain(c.count, c.grain, c.threads);
        EXPECT_EQ(g, c.expected) << c.count << " items, grain " << c.grain << ", " << c.threads << " threads";
        if (c.count > 0 && c.grain > 0) {
            EXPECT_LE((chunks(c.count, g) + c.threads - 1) / c.threads,
                      (chunks(c.count, c.grain) + c.threads - 1) / c.threads);
        }
    }
    EXPECT_EQ(balancedGrain(1200, 16), balancedGrain(1200, 16, pixelThreadBudget()));
}

// Runs: every row once, in pieces of at most `step` rows, also when a slow first piece
// leaves its run's rest to the other threads; a piece lies within the run it is told.
TEST(ParallelRuns, EveryRowOnce) {
    const struct {
        std::int64_t count, step, leastStolen;
    } cases[] = {{0, 4, 4}, {1, 4, 4}, {5, 4, 1}, {1200, 4, 4}, {1200, 4, 64}, {999, 1, 1}, {30, 0, 0}};
    for (const auto& c : cases) {
        std::vector<std::atomic<int>> seen(std::size_t(c.count));
        std::atomic<bool> badPiece{false};
        parallelRuns(c.count, c.step, c.leastStolen, [&](std::int64_t b, std::int64_t e, std::int64_t runEnd) {
            if (b >= e || e - b > std::max<std::int64_t>(1, c.step) || runEnd < e || runEnd > c.count) badPiece = true;
            if (b == 0 && c.count > 100) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            for (std::int64_t i = b; i < e; ++i) seen[std::size_t(i)].fetch_add(1);
        });
        EXPECT_FALSE(badPiece) << c.count << " rows, step " << c.step;
        for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << "row " << i << " of " << c.count;
    }
}

// Loops started from inside a loop's chunks (two levels deep) finish, on however many
// threads are free.
TEST(ParallelFor, NestedLoopsFinish) {
    std::atomic<std::int64_t> sum{0};
    parallelFor(64, 1, [&](std::int64_t b, std::int64_t e) {
        for (std::int64_t i = b; i < e; ++i)
            parallelFor(8, 1, [&](std::int64_t b2, std::int64_t e2) {
                for (std::int64_t j = b2; j < e2; ++j)
                    parallelFor(4, 1, [&](std::int64_t b3, std::int64_t e3) { sum += e3 - b3; });
            });
    });
    EXPECT_EQ(sum.load(), 64 * 8 * 4);
}

// Many short loops in a row from several threads at once, some right after each other
// (helpers still looking for work take them) and some after a pause (helpers asleep):
// every loop sees all its chunks finished when it returns.
TEST(ParallelFor, BackToBackLoopsFromSeveralCallers) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t)
        callers.emplace_back([&, t] {
            std::vector<std::int64_t> out(64);
            for (int round = 0; round < 300; ++round) {
                parallelFor(std::int64_t(out.size()), 2, [&](std::int64_t b, std::int64_t e) {
                    for (std::int64_t i = b; i < e; ++i) out[std::size_t(i)] = round * 1000 + i;
                });
                for (std::size_t i = 0; i < out.size(); ++i)
                    if (out[i] != round * 1000 + std::int64_t(i)) ++wrong;
                if (round % 50 == t) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (round % 50 == t + 10) wakeHelpers();
            }
        });
    for (std::thread& c : callers) c.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A loop returns when its last chunk has finished, also one that outlasts the caller's
// look for it (the caller then sleeps until it is woken).
TEST(ParallelFor, ReturnsAfterALongLastChunk) {
    for (const int ms : {0, 3}) {
        std::atomic<int> finished{0};
        parallelFor(16, 1, [&](std::int64_t b, std::int64_t) {
            if (b == 15) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            ++finished;
        });
        EXPECT_EQ(finished.load(), 16) << ms << " ms";
    }
}

// Helpers look for the next loop only briefly, also when woken ahead of one that does
// not come: an idle pool takes next to no processor time.
TEST(ParallelFor, IdlePoolSleeps) {
    parallelFor(1000, 1, [](std::int64_t, std::int64_t) {});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double before = processCpuMs();
    for (int i = 0; i < 3; ++i) {
        wakeHelpers();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Spinning helpers would take up to 300 ms each; asleep they take almost nothing.
    EXPECT_LT(processCpuMs() - before, 30.0);
}

// Every helper joins a loop that needs them all, when all were asleep before it: woken
// by the loop's tickets, or ahead of it by wakeHelpers(), one wake-up passing on to
// the next. Each chunk waits until all the pool's threads hold one.
TEST(ParallelFor, EveryHelperAsleepJoins) {
    const int threads = pixelThreadBudget();
    for (const bool wakeFirst : {false, true, false, true}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // every helper asleep
        if (wakeFirst) wakeHelpers();
        std::atomic<int> arrived{0};
        std::atomic<bool> allCame{true};
        parallelFor(threads, 1, [&](std::int64_t, std::int64_t) {
            ++arrived;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (arrived.load() < threads)
                if (std::chrono::steady_clock::now() > giveUp) {
                    allCame = false;
                    return;
                }
        });
        EXPECT_TRUE(allCame) << (wakeFirst ? "woken ahead" : "woken by the loop") << ": " << arrived.load() << " of "
                             << threads << " threads";
    }
}

#pragma once
#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

// Progress that moves while one long model run works, estimated from measured work.
//
// A model run is one blocking call that reports nothing until it returns: a photo
// upscaled in one tile sat at 0 % for its whole run (5 to 6 s for 512 × 512 through
// the installed ×4 network). The time a run takes grows with the pixels it is given,
// so the seconds per pixel of the latest run of the same model (ModelRunRate) tell
// how long the next one should take:
//
//   expected = rate × pixels
//   fraction = min(elapsed / expected, kPacedRunCap)       reported every kPacedRunTick
//
// A run expected to take less than kPacedRunSeconds (or with no rate yet) runs on the
// calling thread as it always did. A longer one runs on a thread of its own while the
// calling thread reports the fraction, each report above the one before; the fraction
// stops short of 1 (kPacedRunCap), so a run slower than expected holds there until it
// returns rather than claiming to be done. The run's own seconds then become the rate.
//
// Threads: ModelRunRate may be read and recorded from several threads at once (one
// atomic value). runPaced() calls `report` on the calling thread only; the work runs
// on another thread and must not report itself. The work cannot be interrupted: a
// cancellation is seen after it returns, as before.
namespace quill {

inline constexpr double kPacedRunSeconds = 0.5;
inline constexpr double kPacedRunTick = 0.25;
inline constexpr double kPacedRunCap = 0.95;

// Seconds per pixel of the latest run of one model (none before the first).
class ModelRunRate {
public:
    void record(double pixels, double seconds);
    std::optional<double> expectedSeconds(double pixels) const;

private:
    std::atomic<double> secondsPerPixel_{0};
};

// The time source of paced runs: `now` in seconds on a steady clock; `wait` blocks
// until `done` is ready or `seconds` have passed and tells whether it is ready.
struct PacingClock {
    std::function<double()> now;
    std::function<bool(std::future<void>& done, double seconds)> wait;

    static PacingClock steady();
};

// The fraction of a run of `expected` seconds shown after `elapsed` seconds.
double pacedFraction(double elapsed, double expected);

// Runs `work` (pixels: the size of its input, for the rate), reporting its estimated
// fraction 0...kPacedRunCap to `report` while it runs when it is expected to be long
// (above). Returns what `work` returns and records its seconds in `rate`.
template <typename Work>
auto runPaced(Work&& work, double pixels, ModelRunRate& rate, const std::function<void(double)>& report,
              const PacingClock& clock) -> decltype(work()) {
    const double start = clock.now();
    const std::optional<double> expected = rate.expectedSeconds(pixels);
    if (!report || !expected || *expected < kPacedRunSeconds) {
        auto result = work();
        rate.record(pixels, clock.now() - start);
        return result;
    }
    std::optional<decltype(work())> result;
    std::packaged_task<void()> task([&] { result.emplace(work()); });
    std::future<void> done = task.get_future();
    std::thread runner;
    try {
        runner = std::thread([&task] { task(); });
    } catch (const std::system_error&) {
        task();  // no thread to be had: the run goes on here, unpaced
    }
    double shown = 0;
    while (!clock.wait(done, kPacedRunTick)) {
        const double f = pacedFraction(clock.now() - start, *expected);
        if (f > shown) report(shown = f);
    }
    if (runner.joinable()) runner.join();
    done.get();  // what the work threw, thrown here
    rate.record(pixels, clock.now() - start);
    return std::move(*result);
}

}  // namespace quill

#include "Platform/Imaging/Parallel.h"

#include <opencv2/core.hpp>
#include <opencv2/core/parallel/parallel_backend.hpp>

#include <sched.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A small work-sharing pool of its own rather than a general task system: the caller
// always works on its own loop, helpers join when free, and a loop started from inside
// another one cannot deadlock (its caller can finish every chunk alone). Built only on
// standard primitives, so the thread sanitiser sees every hand-over.
//
// A render is a row of short loops, each one a barrier. A thread that runs out of work
// (a helper between loops, the caller waiting for the last chunk) first looks again for
// up to kSpin before it sleeps: the next loop then starts, and the caller returns,
// without a kernel wake-up, which on a virtual machine costs tens of microseconds of
// its own. The look is bounded, so an idle pool sleeps and burns nothing. Longer looks
// (the caller through its loop's last chunks, helpers through a loop's tail, with or
// without yielding the core) were measured against it: where more threads want to run
// than there are cores, they cost the render more than the wake-ups they save.
namespace quill::imaging {

namespace {

constexpr std::chrono::microseconds kSpin{50};
// How long helpers woken ahead of a render look for its first loop: long enough for the
// caller to plan the graph and for the last of them to be woken.
constexpr std::chrono::microseconds kWakeSpin{200};

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("isb");
#endif
}

// Calls ready() until it returns true or the deadline passes; returns its last answer.
template <typename Ready>
bool spinUntil(std::chrono::steady_clock::time_point deadline, Ready&& ready) {
    for (;;) {
        for (int i = 0; i < 16; ++i) {
            if (ready()) return true;
            relax();
        }
        if (std::chrono::steady_clock::now() >= deadline) return ready();
    }
}

struct Job {
    std::int64_t count = 0, grain = 1, chunks = 0;
    const std::function<void(std::int64_t, std::int64_t)>* body = nullptr;
    std::atomic<std::int64_t> next{0};
    std::atomic<std::int64_t> done{0};
    std::mutex mutex;
    std::condition_variable finished;

    // Every chunk taken (not necessarily finished): a ticket for it is no use.
    bool exhausted() const { return next.load(std::memory_order_relaxed) >= chunks; }

    // Claims and runs chunks until none are left.
    void work() {
        for (;;) {
            const std::int64_t c = next.fetch_add(1, std::memory_order_relaxed);
            if (c >= chunks) return;
            (*body)(c * grain, std::min(count, (c + 1) * grain));
            if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == chunks) {
                std::lock_guard lock(mutex);
                finished.notify_all();
            }
        }
    }

    // Returns when every chunk has finished.
    void wait() {
        const auto allDone = [&] { return done.load(std::memory_order_acquire) == chunks; };
        if (spinUntil(std::chrono::steady_clock::now() + kSpin, allDone)) return;
        std::unique_lock lock(mutex);
        finished.wait(lock, allDone);
    }
};

int budgetFromSystem() {
    if (const char* text = std::getenv("QUILL_PIXEL_THREADS")) {
        int value = 0;
        const auto [end, error] = std::from_chars(text, text + std::strlen(text), value);
        if (error == std::errc() && *end == 0 && value >= 1 && value <= 1024) return value;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

thread_local int workerIndex = 0;  // 1… on pool threads, 0 elsewhere

class Pool {
public:
    explicit Pool(int threads) {
        for (int i = 1; i < threads; ++i)
            workers_.emplace_back([this, i] {
                workerIndex = i;
                loop();
            });
    }
    std::size_t helpers() const { return workers_.size(); }

    // Wakes the helpers asleep, to look for work for kWakeSpin. One is woken here and
    // each woken helper wakes up to two more (passOn): the kernel wakes them side by
    // side instead of one after another on the caller's time.
    void wakeHelpers() {
        {
            std::lock_guard lock(mutex_);
            if (sleepers_ == toWake_) return;  // none asleep, or all being woken already
            toWake_ = sleepers_;
        }
        wake_.notify_one();
    }

    // Puts `tickets` tickets for the job in the queue; each lets one helper join it.
    void offer(const std::shared_ptr<Job>& job, std::size_t tickets) {
        int sleeping = 0;
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < tickets; ++i) queue_.push_back(job);
            queued_.store(queue_.size(), std::memory_order_relaxed);
            sleeping = sleepers_;
        }
        // Helpers still looking take the tickets without a wake-up; of those asleep one
        // is woken here, and it wakes more while tickets are left (passOn).
        if (sleeping > 0) wake_.notify_one();
    }

private:
    void loop() {
        for (;;) take()->work();
    }

    // The next ticket of a job with chunks left: looked for until kSpin has passed (or
    // kWakeSpin after wakeHelpers()), then waited for asleep (until a ticket comes, or
    // wakeHelpers() asks to look again).
    std::shared_ptr<Job> take() {
        auto look = std::chrono::steady_clock::duration(kSpin);
        for (;;) {
            const auto deadline = std::chrono::steady_clock::now() + look;
            std::unique_lock lock(mutex_);
            for (;;) {
                if (auto job = popLocked()) return job;
                lock.unlock();
                const bool offered = spinUntil(deadline, [&] { return queued_.load(std::memory_order_relaxed) > 0; });
                lock.lock();
                if (!offered) break;
            }
            std::shared_ptr<Job> job;
            ++sleepers_;
            wake_.wait(lock, [&] { return (job = popLocked()) != nullptr || toWake_ > 0; });
            --sleepers_;
            if (toWake_ > 0) --toWake_;
            passOn(lock);
            if (job) return job;
            look = kWakeSpin;
        }
    }

    // Under mutex_ (released here), by a helper just woken: wakes up to two more helpers
    // asleep while wakeHelpers() wants more awake or tickets are left.
    void passOn(std::unique_lock<std::mutex>& lock) {
        const int more = std::min(2, toWake_ > 0 ? toWake_ : queue_.empty() ? 0 : sleepers_);
        lock.unlock();
        for (int i = 0; i < more; ++i) wake_.notify_one();
    }

    // Under mutex_: the first useful ticket, dropping those of jobs whose chunks are
    // all taken; null when there is none.
    std::shared_ptr<Job> popLocked() {
        std::shared_ptr<Job> job;
        while (!job && !queue_.empty()) {
            if (!queue_.front()->exhausted()) job = std::move(queue_.front());
            queue_.pop_front();
        }
        queued_.store(queue_.size(), std::memory_order_relaxed);
        return job;
    }

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> queue_;
    // queue_.size(), for looking without the mutex (on a line of its own: the helpers
    // looking read it while the mutex changes hands).
    alignas(64) std::atomic<std::size_t> queued_{0};
    int sleepers_ = 0;  // helpers asleep on wake_
    int toWake_ = 0;  // of those, how many wakeHelpers() still wants woken (≤ sleepers_)
};

// OpenCV's parallel loops on the pool.
class OpenCVOnPool final : public cv::parallel::ParallelForAPI {
public:
    explicit OpenCVOnPool(int threads) : threads_(threads) {}
    void parallel_for(int tasks, FN_parallel_for_body_cb_t body, void* data) override {
        parallelFor(tasks, 1, [&](std::int64_t a, std::int64_t b) { body(int(a), int(b), data); });
    }
    int getThreadNum() const override { return workerIndex; }
    int getNumThreads() const override { return threads_; }
    int setNumThreads(int) override { return threads_; }  // the budget is the process's
    const char* getName() const override { return "quill-pixel-pool"; }

private:
    int threads_;
};

// The thread budget, read once.
int budget() {
    static const int value = budgetFromSystem();
    return value;
}

Pool& pool() {
    // Never destroyed: worker threads may still wait for work while the process exits.
    static Pool* const instance = new Pool(budget());
    return *instance;
}

// OpenCV's parallel loops go to the pool from the program's start rather than from the
// pool's first loop: an OpenCV function called before that (a resize, a colour
// conversion) would otherwise start OpenCV's own threads, as many as the machine has,
// beside the pool's. The pool itself starts with its first loop.
[[maybe_unused]] const bool openCVOnPool = [] {
    cv::parallel::setParallelForBackend(std::make_shared<OpenCVOnPool>(budget()), false);
    return true;
}();

}  // namespace

int pixelThreadBudget() {
    pool();
    return budget();
}

void wakeHelpers() { pool().wakeHelpers(); }

std::int64_t balancedGrain(std::int64_t count, std::int64_t grain, int threads) {
    grain = std::max<std::int64_t>(1, grain);
    const std::int64_t n = threads > 0 ? threads : pixelThreadBudget();
    const std::int64_t chunks = count / grain + (count % grain != 0);
    if (n <= 1 || chunks <= 1) return grain;
    const std::int64_t even = (chunks + n - 1) / n * n;  // chunks in whole rounds
    return count / even + (count % even != 0);
}

void parallelFor(std::int64_t count, std::int64_t grain, const std::function<void(std::int64_t, std::int64_t)>& body) {
    if (count <= 0) return;
    grain = std::max<std::int64_t>(1, grain);
    const std::int64_t chunks = (count + grain - 1) / grain;
    Pool& p = pool();
    if (chunks == 1 || p.helpers() == 0) {
        body(0, count);
        return;
    }
    auto job = std::make_shared<Job>();
    job->count = count;
    job->grain = grain;
    job->chunks = chunks;
    job->body = &body;
    p.offer(job, std::size_t(std::min<std::int64_t>(chunks - 1, std::int64_t(p.helpers()))));
    job->work();
    job->wait();
}

void parallelRuns(std::int64_t count, std::int64_t step, std::int64_t leastStolen,
                  const std::function<void(std::int64_t, std::int64_t, std::int64_t)>& piece) {
    step = std::max<std::int64_t>(1, step);
    const std::int64_t lanes = std::clamp<std::int64_t>((count + step - 1) / step, 1, pixelThreadBudget());
    if (lanes == 1) {
        for (std::int64_t b = 0; b < count; b += step) piece(b, std::min(count, b + step), count);
        return;
    }
    // A lane's rows [begin, end) in one word: begin below, end above.
    const auto pack = [](std::int64_t b, std::int64_t e) { return std::uint64_t(b) | std::uint64_t(e) << 32; };
    const auto beginOf = [](std::uint64_t v) { return std::int64_t(v & 0xffffffffu); };
    const auto endOf = [](std::uint64_t v) { return std::int64_t(v >> 32); };
    struct alignas(64) Lane {
        std::atomic<std::uint64_t> rows;
    };
    std::vector<Lane> lane(static_cast<std::size_t>(lanes));
    for (std::int64_t i = 0; i < lanes; ++i) lane[std::size_t(i)].rows = pack(count * i / lanes, count * (i + 1) / lanes);
    parallelFor(lanes, 1, [&](std::int64_t l0, std::int64_t l1) {
        for (std::int64_t l = l0; l < l1; ++l) {
            std::atomic<std::uint64_t>& own = lane[std::size_t(l)].rows;
            for (;;) {
                for (std::uint64_t v = own.load(std::memory_order_relaxed); beginOf(v) < endOf(v);) {
                    const std::int64_t b = beginOf(v), e = std::min(endOf(v), b + step);
                    if (!own.compare_exchange_weak(v, pack(e, endOf(v)), std::memory_order_relaxed)) continue;
                    piece(b, e, endOf(v));
                    v = own.load(std::memory_order_relaxed);
                }
                // Out of rows: the lower half of the longest run left.
                std::atomic<std::uint64_t>* victim = nullptr;
                std::uint64_t seen = 0;
                for (Lane& other : lane) {
                    const std::uint64_t v = other.rows.load(std::memory_order_relaxed);
                    if (endOf(v) - beginOf(v) > (victim ? endOf(seen) - beginOf(seen) : 0)) victim = &other.rows, seen = v;
                }
                const std::int64_t left = victim ? endOf(seen) - beginOf(seen) : 0;
                if (left / 2 < std::max(step, leastStolen)) break;
                const std::int64_t mid = endOf(seen) - left / 2;
                if (victim->compare_exchange_strong(seen, pack(beginOf(seen), mid), std::memory_order_relaxed))
                    own.store(pack(mid, endOf(seen)), std::memory_order_relaxed);
            }
        }
    });
}

}  // namespace quill::imaging

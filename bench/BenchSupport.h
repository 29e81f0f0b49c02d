#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace quill::bench {

// Runs body(begin, end) over [0, count) split into one band per core.
template <typename F>
void parallelBands(std::size_t count, F&& body) {
    const std::size_t threads = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    const std::size_t band = (count + threads - 1) / threads;
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t) {
        const std::size_t begin = t * band;
        const std::size_t end = std::min(count, begin + band);
        if (begin >= end) break;
        workers.emplace_back([&body, begin, end] { body(begin, end); });
    }
    for (auto& w : workers) w.join();
}

// Processor time of the whole process (all threads), in milliseconds. On a machine
// shared with other work the wall-clock figure says more about the neighbours than
// about the code; this one, divided by the cores, estimates the figure on an idle one.
inline double processMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// A "/proc/self/status" figure given in kB ("VmRSS:" resident now, "VmHWM:" resident
// peak since the last reset through "/proc/self/clear_refs"), in bytes; 0 when absent.
inline long processStatusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string field;
    long value = 0;
    while (status >> field) {
        if (field == key) {
            status >> value;
            return value * 1024;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

// Times the loop's processor time and reports it per iteration as "cpuMs".
class ProcessTime {
public:
    explicit ProcessTime(benchmark::State& state) : state_(state), start_(processMilliseconds()) {}
    ~ProcessTime() {
        if (state_.iterations() > 0)
            state_.counters["cpuMs"] = (processMilliseconds() - start_) / double(state_.iterations());
    }

private:
    benchmark::State& state_;
    double start_;
};

}  // namespace quill::bench

#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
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

}  // namespace quill::bench

#pragma once
#include <algorithm>
#include <cstddef>
#include <exception>
#include <future>
#include <vector>

// Runs of a small model over many crops (the face detector's tiles, the person
// detector's corners), a few at once. One run of a small network is held back at each
// of its operators by the slowest of the runtime's threads, the more so on a busy
// machine; runs side by side fill those waits. Measured on the face detector's 20
// tiles of a 3000 × 2000 photo (whole process, against one run at a time): four at
// once took 0.82× the time and 0.76× the processor time on a quiet machine, 0.64× the
// time with every core kept busy by other processes, at 2 % more memory.
//
//   runSideBySide(count, work)   calls work(i) for every i in [0, count), on up to
//                                kSideBySideRuns threads (the caller's among them),
//                                lane k taking k, k + lanes, …; returns once every
//                                call has returned.
// Threads: `work` is called on several threads at once, each index once; it writes
// only what its index owns (a slot of a vector sized beforehand). An exception it
// throws ends its lane and is thrown here once the other lanes have ended.
namespace quill {

inline constexpr std::size_t kSideBySideRuns = 4;

template <typename Work>
void runSideBySide(std::size_t count, Work work) {
    const std::size_t lanes = std::max<std::size_t>(1, std::min(count, kSideBySideRuns));
    const auto lane = [&](std::size_t first) {
        for (std::size_t i = first; i < count; i += lanes) work(i);
    };
    std::vector<std::future<void>> others;
    for (std::size_t k = 1; k < lanes; ++k) others.push_back(std::async(std::launch::async, lane, k));
    std::exception_ptr failure;
    try {
        lane(0);
    } catch (...) {
        failure = std::current_exception();
    }
    for (auto& other : others) {
        try {
            other.get();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace quill

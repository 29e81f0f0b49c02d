#pragma once
#include <chrono>
#include <cstdint>

// The hard limits of the decode worker (quillmarrow-decoder), the process that
// decodes what a person did not open on purpose: grid and filmstrip thumbnails,
// file facts for listings and sheets, the first read of a batch's photos.
//
// MEMORY. The worker limits its own address space (RLIMIT_AS) to what it maps once
// started (libraries, Qt, the pixel pool's threads and their stacks: about 230 MiB,
// 24 MiB of it resident) plus kMemoryBudget. 1 GiB holds the largest sound decodes
// these requests make with room to spare (peak resident sets measured in a release
// build): a 48 MP HEIC decoded whole for its thumbnail, 540 MiB; a 24 MP DNG's sensor
// decode, 170 MiB; a 1-bit A4 page at 600 dpi (TIFF, Group 4), 175 MiB; a 12 MP HEIC,
// 125 MiB; a 100 MP panorama JPEG (decoded at 1/8 scale), 60 MiB. Malloc keeps at most
// two arenas (M_ARENA_MAX), so that per-thread arenas of 64 MiB do not eat the budget.
// Under AddressSanitizer the shadow memory rules out an address-space limit: the child
// gets ASan's own limits instead (largest allocation the budget, resident set the
// budget plus kSanitizerResidentMarginMiB), which end it the same way.
//
// TIME. Each request may use kCpuSeconds of processor time (RLIMIT_CPU, re-armed per
// request: SIGXCPU ends the worker). Processor time does not grow on a loaded
// machine, so a sound file is not cut off because others are busy. The costliest
// sound file measured, a 48 MP HEIC of 23 MB with film-like noise, takes 6.3 s (one
// core; a phone's 48 MP HEIC about 1.5 s), so 20 s leaves room for slower machines.
// The client adds a wall-clock deadline as a safety net for a worker that hangs
// without using the processor (kWallDeadlineFactor × the processor limit).
// Sanitizer builds run several times slower: their limits are scaled by
// kSanitizerTimeScale.
//
// A worker past a limit is dead: the client reports the request as failed with the
// limit's reason, remembers the file (path, size, modification time) so it is not
// decoded again, and starts a fresh worker for the next request.
namespace quill::decodeworker {

inline constexpr std::int64_t kMemoryBudget = std::int64_t(1) << 30;
inline constexpr int kSanitizerResidentMarginMiB = 512;
inline constexpr int kCpuSeconds = 20;
inline constexpr int kSanitizerTimeScale = 4;
inline constexpr int kWallDeadlineFactor = 4;

// The exit status of a worker whose memory ran out (its allocator failed).
inline constexpr int kExitMemoryLimit = 87;

inline constexpr bool kBuiltWithSanitizer =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

inline constexpr int cpuSecondsPerRequest() {
    return kBuiltWithSanitizer ? kCpuSeconds * kSanitizerTimeScale : kCpuSeconds;
}

// What a worker is started with (its command line: --memory-mib=N --cpu-seconds=N).
struct Limits {
    std::int64_t memoryBudgetMiB = kMemoryBudget >> 20;
    int cpuSeconds = cpuSecondsPerRequest();
    std::chrono::seconds wallDeadline() const { return std::chrono::seconds(cpuSeconds * kWallDeadlineFactor); }
};

}  // namespace quill::decodeworker

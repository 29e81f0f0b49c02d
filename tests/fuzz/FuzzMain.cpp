// Main of the fuzz targets when they are not built with libFuzzer.
//
//   fuzz_<target> <file or folder>...                 runs the target once on every
//                                                     file (a folder: its regular files)
//   fuzz_<target> -mutate=<seconds> [-seed=<n>] <file or folder>...
//                                                     runs it on random mutations of
//                                                     those files for that long
//   -timeout=<seconds>                                the most one input may take (10)
//   -rss_limit_mb=<MiB>                               the most memory one input may hold at
//                                                     once (0: no limit): its heap, counted
//                                                     through the sanitizers' allocator hooks
//                                                     in sanitizer builds; elsewhere what the
//                                                     process's peak resident memory rose by
//
// The first form is the test CI runs over tests/fuzz/seeds/<target>/; it fails when
// there is no input at all, so a mistyped folder cannot pass. The second is a plain
// mutation loop, without coverage feedback, for a quick local search where clang's
// libFuzzer is not at hand. The two limits take libFuzzer's names, so that a test's
// command line means the same in both builds. When an input crashes the process (a
// sanitizer report, an abort), runs longer or holds more memory than the limits, it
// is written to
// "crash-<target>-<pid>" in the working folder before the process ends, so it can be
// added to the seed folder.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "Support/AllocationStatistics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Present when a sanitizer runtime is linked: called before a sanitizer ends the process.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

unsigned gTimeoutSeconds = 10;
std::size_t gHeapLimitBytes = 0;

// The input being run, for the crash handlers.
const Bytes* gCurrent = nullptr;
char gCrashPath[256] = "crash";

void saveCurrentInput() {
    if (!gCurrent) return;
    if (FILE* f = std::fopen(gCrashPath, "wb")) {
        std::fwrite(gCurrent->data(), 1, gCurrent->size(), f);
        std::fclose(f);
        std::fprintf(stderr, "\nThe input is saved as %s (%zu bytes)\n", gCrashPath, gCurrent->size());
    }
}

void onFatalSignal(int signal) {
    if (signal == SIGALRM) std::fprintf(stderr, "\nAn input ran for more than %u s\n", gTimeoutSeconds);
    saveCurrentInput();
    std::signal(signal, SIG_DFL);
    std::raise(signal == SIGALRM ? SIGABRT : signal);
}

// A figure of /proc/self/status in bytes ("VmRSS:", "VmHWM:"), 0 when unknown.
std::size_t processStatusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(key)) return std::size_t(std::strtoull(line.c_str() + std::strlen(key), nullptr, 10)) << 10;
    return 0;
}

void run(const Bytes& input) {
    gCurrent = &input;
    std::size_t peak = 0;
    {
        const quill::test::AllocationWatch watch;
        // Without the allocator hooks: the peak resident memory restarts from what is
        // resident now, and what it rose by is the input's.
        const bool resident = !quill::test::AllocationWatch::available() && gHeapLimitBytes > 0;
        std::size_t before = 0;
        if (resident) {
            std::ofstream("/proc/self/clear_refs") << "5";
            before = processStatusBytes("VmRSS:");
        }
        alarm(gTimeoutSeconds);
        LLVMFuzzerTestOneInput(input.data(), input.size());
        alarm(0);
        peak = resident ? processStatusBytes("VmHWM:") - std::min(before, processStatusBytes("VmHWM:")) : watch.peakBytes();
    }
    if (gHeapLimitBytes > 0 && peak > gHeapLimitBytes) {
        std::fprintf(stderr, "\nAn input held %zu MiB of memory at once, more than the limit of %zu MiB\n", peak >> 20,
                     gHeapLimitBytes >> 20);
        saveCurrentInput();
        std::signal(SIGABRT, SIG_DFL);
        std::abort();
    }
    gCurrent = nullptr;
}

bool readFile(const fs::path& path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Every regular file named, or inside a folder named, in a stable order.
std::vector<fs::path> inputFiles(const std::vector<std::string>& arguments) {
    std::vector<fs::path> files;
    for (const std::string& argument : arguments) {
        std::error_code error;
        if (fs::is_directory(argument, error)) {
            std::vector<fs::path> inside;
            for (const auto& entry : fs::directory_iterator(argument, error))
                if (entry.is_regular_file()) inside.push_back(entry.path());
            std::sort(inside.begin(), inside.end());
            files.insert(files.end(), inside.begin(), inside.end());
        } else if (fs::is_regular_file(argument, error)) {
            files.emplace_back(argument);
        } else {
            std::fprintf(stderr, "No such file or folder: %s\n", argument.c_str());
        }
    }
    return files;
}

// ---- Mutations -------------------------------------------------------------------------

// Byte strings that often sit at the edges of what parsers accept.
const std::string_view kInteresting[] = {
    "0", "-1", "1", "2147483647", "2147483648", "-2147483649", "4294967296", "9223372036854775807",
    "-9223372036854775808", "18446744073709551616", "1e308", "-1e308", "1e-320", "0.5", "1e39", "nan",
    "null", "true", "false", "[]", "{}", "\"\"", "\"x\"", "[[[[", "{\"a\":", "\\u0000", "\xff\xff\xff\xff",
    std::string_view("\0\0\0\0", 4), "\x7f\xff\xff\xff", "\x80\0\0\0", "\xc3\xa9", "..", "/", "#", "\r\n",
};

class Mutator {
public:
    Mutator(std::uint64_t seed, const std::vector<Bytes>& corpus) : random_(seed), corpus_(corpus) {}

    Bytes next() {
        Bytes data = corpus_[pick(corpus_.size())];
        const std::size_t steps = 1 + pick(6);
        for (std::size_t i = 0; i < steps; ++i) mutate(data);
        return data;
    }

private:
    std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::size_t(random_() % n); }

    void mutate(Bytes& d) {
        switch (pick(9)) {
            case 0:  // flip a bit
                if (!d.empty()) d[pick(d.size())] ^= std::uint8_t(1u << pick(8));
                break;
            case 1: {  // set a byte to an edge value
                static constexpr std::uint8_t kEdges[] = {0, 1, 0x7f, 0x80, 0xff};
                if (!d.empty()) d[pick(d.size())] = kEdges[pick(std::size(kEdges))];
                break;
            }
            case 2:  // a random byte
                if (!d.empty()) d[pick(d.size())] = std::uint8_t(random_());
                break;
            case 3: {  // erase a run
                if (d.empty()) break;
                const std::size_t at = pick(d.size());
                d.erase(d.begin() + long(at), d.begin() + long(std::min(d.size(), at + 1 + pick(16))));
                break;
            }
            case 4: {  // insert an interesting string
                const auto s = kInteresting[pick(std::size(kInteresting))];
                d.insert(d.begin() + long(pick(d.size() + 1)), s.begin(), s.end());
                break;
            }
            case 5:  // replace a number in the text by an interesting one
                replaceNumber(d);
                break;
            case 6: {  // copy a run of another input in (crossover)
                const Bytes& other = corpus_[pick(corpus_.size())];
                if (other.empty()) break;
                const std::size_t from = pick(other.size());
                const std::size_t length = std::min(other.size() - from, 1 + pick(64));
                d.insert(d.begin() + long(pick(d.size() + 1)), other.begin() + long(from),
                         other.begin() + long(from + length));
                break;
            }
            case 7:  // cut the end off
                if (!d.empty()) d.resize(pick(d.size()));
                break;
            case 8: {  // overwrite 1, 2 or 4 bytes with an edge integer (binary headers)
                if (d.size() < 4) break;
                const std::uint32_t values[] = {0, 1, 0xffffffffu, 0x7fffffffu, 0x80000000u, 0xffffu, 65536, 50001};
                const std::uint32_t v = values[pick(std::size(values))];
                const std::size_t width = std::size_t(1) << pick(3);
                const std::size_t at = pick(d.size() - width + 1);
                const bool littleEndian = pick(2) == 0;
                for (std::size_t k = 0; k < width; ++k)
                    d[at + k] = std::uint8_t(v >> (8 * (littleEndian ? k : width - 1 - k)));
                break;
            }
        }
    }

    void replaceNumber(Bytes& d) {
        if (d.empty()) return;
        std::size_t at = pick(d.size());
        while (at < d.size() && !(d[at] >= '0' && d[at] <= '9')) ++at;
        if (at == d.size()) return;
        std::size_t end = at;
        while (end < d.size() && ((d[end] >= '0' && d[end] <= '9') || d[end] == '.' || d[end] == 'e')) ++end;
        const auto s = kInteresting[pick(12)];
        d.erase(d.begin() + long(at), d.begin() + long(end));
        d.insert(d.begin() + long(at), s.begin(), s.end());
    }

    std::mt19937_64 random_;
    const std::vector<Bytes>& corpus_;
};

}  // namespace

int main(int argc, char** argv) {
    double mutateSeconds = 0;
    std::uint64_t seed = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("-mutate="))
            mutateSeconds = std::atof(argv[i] + 8);
        else if (argument.starts_with("-seed="))
            seed = std::strtoull(argv[i] + 6, nullptr, 10);
        else if (argument.starts_with("-timeout="))
            gTimeoutSeconds = unsigned(std::max(1L, std::strtol(argv[i] + 9, nullptr, 10)));
        else if (argument.starts_with("-rss_limit_mb="))
            gHeapLimitBytes = std::size_t(std::max(0L, std::strtol(argv[i] + 14, nullptr, 10))) << 20;
        else
            arguments.emplace_back(argument);
    }

    const std::string name = fs::path(argv[0]).filename().string();
    std::snprintf(gCrashPath, sizeof gCrashPath, "crash-%s-%d", name.c_str(), int(getpid()));
    // Sanitizers report faults themselves and then call back; aborts (failed
    // properties) and timeouts are caught here.
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(saveCurrentInput);
    std::signal(SIGABRT, onFatalSignal);
    std::signal(SIGALRM, onFatalSignal);

    std::vector<Bytes> corpus;
    for (const fs::path& path : inputFiles(arguments)) {
        Bytes bytes;
        if (!readFile(path, bytes)) {
            std::fprintf(stderr, "Cannot read %s\n", path.c_str());
            return 1;
        }
        std::fprintf(stderr, "%s\n", path.filename().c_str());
        run(bytes);
        corpus.push_back(std::move(bytes));
    }
    if (corpus.empty()) {
        std::fprintf(stderr, "No inputs\n");
        return 1;
    }
    std::fprintf(stderr, "%s: %zu inputs ran\n", name.c_str(), corpus.size());
    if (mutateSeconds <= 0) return 0;

    std::fprintf(stderr, "Mutating for %.0f s with -seed=%llu\n", mutateSeconds, static_cast<unsigned long long>(seed));
    Mutator mutator(seed, corpus);
    const auto stop = std::chrono::steady_clock::now() + std::chrono::duration<double>(mutateSeconds);
    std::uint64_t runs = 0;
    while (std::chrono::steady_clock::now() < stop) {
        const Bytes input = mutator.next();
        run(input);
        ++runs;
    }
    std::fprintf(stderr, "%s: %llu mutated inputs ran\n", name.c_str(), static_cast<unsigned long long>(runs));
    return 0;
}

// Opening and thumbnailing the costly files of every format but HEIF that the tests
// generate (tests/Support/ImageFamilies.h), as the gallery and the editor do, each
// with its time and the process's peak resident memory above what it held before;
// and the sound files of every format, each of which must open and thumbnail.
// The memory figure is what the process held at its peak above what it held before
// (freed memory the allocator keeps can hide some): for whole-process figures set
// QUILL_IMAGE_FAMILIES_DIR, and every file is written there, to be opened one at a
// time by quill_raw_decode_process under `/usr/bin/time -v`.
#include "BenchSupport.h"

#include "Platform/ImageIO/ImageSource.h"
#include "Support/ImageFamilies.h"

#include <QFile>

#include <chrono>
#include <cstdio>
#include <fstream>

namespace {

using namespace quill;

// The peak resident memory restarts from what is resident now.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

void writeFiles(benchmark::State& state, const char* kind, const std::vector<test::GeneratedFile>& files) {
    const QString dir = qEnvironmentVariable("QUILL_IMAGE_FAMILIES_DIR");
    if (dir.isEmpty()) return;
    for (const test::GeneratedFile& f : files) {
        QString name = QString::fromStdString(f.name);
        for (const QChar c : {QLatin1Char(' '), QLatin1Char(','), QLatin1Char('('), QLatin1Char(')'), QLatin1Char(':')})
            name.replace(c, QLatin1Char('_'));
        QFile out(dir + QLatin1Char('/') + QLatin1String(kind) + QLatin1Char('-') + name);
        if (!out.open(QIODevice::WriteOnly) || out.write(f.bytes) != f.bytes.size()) state.SkipWithError("cannot write");
    }
}

// Each file once: the open with the full decode, then the gallery thumbnail.
void runFiles(benchmark::State& state, const char* kind, const std::vector<test::GeneratedFile>& files, bool mustDecode) {
    writeFiles(state, kind, files);
    double worstMs = 0, worstMiB = 0;
    for (auto _ : state) {
        for (const test::GeneratedFile& f : files) {
            const long before = bench::processStatusBytes("VmRSS:");
            resetPeakMemory();
            const auto start = std::chrono::steady_clock::now();
            auto source = ImageSource::fromData(f.bytes);
            std::optional<ImageIOError> error;
            if (!source) {
                error = source.error();
            } else {
                if (auto image = source->decodeOriented(); !image) error = image.error();
                if (auto thumbnail = source->thumbnail({.maxPixelSize = 320, .useEmbedded = true}); !thumbnail && !error)
                    error = thumbnail.error();
            }
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            const double mib = double(bench::processStatusBytes("VmHWM:") - before) / (1 << 20);
            worstMs = std::max(worstMs, ms);
            worstMiB = std::max(worstMiB, mib);
            std::printf("%-64s %8.0f KB %8.1f ms %7.1f MiB  %s\n", f.name.c_str(), f.bytes.size() / 1024.0, ms, mib,
                        error ? qPrintable(error->message) : "decoded");
            if (mustDecode && error) state.SkipWithError(("refused: " + f.name).c_str());
        }
    }
    state.counters["worst_ms"] = worstMs;
    state.counters["worst_MiB"] = worstMiB;
}

void BM_CostlyImageFamilies(benchmark::State& state) { runFiles(state, "costly", test::costlyImageFamilies(), false); }
void BM_SoundImageFiles(benchmark::State& state) { runFiles(state, "sound", test::soundImageFiles(true), true); }
BENCHMARK(BM_CostlyImageFamilies)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SoundImageFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

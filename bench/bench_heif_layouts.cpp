// Opening and thumbnailing HEIF files of derived images, as the gallery and the
// editor do: every file of the costly layouts the tests generate and of their grids
// of random bytes after each tile's slice (each its time and the process's peak
// resident memory above what it held before), and sound camera grids of 12 and 48
// megapixels (512-pixel tiles of a smooth picture with grain).
#include "BenchSupport.h"

#include "Platform/ImageIO/ImageSource.h"
#include "Support/HeifLayouts.h"

#include <QFile>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

using namespace quill;

// The peak resident memory restarts from what is resident now.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

Bitmap photoTile(int column, int row) {
    Bitmap tile = *Bitmap::allocate(512, 512);
    std::uint32_t state = std::uint32_t(column * 7919 + row * 104729 + 1);
    for (int y = 0; y < 512; ++y) {
        std::uint8_t* p = tile.mutableRow(y);
        for (int x = 0; x < 512; ++x, p += 4) {
            state = state * 1664525u + 1013904223u;
            const int grain = int(state >> 28) - 8;
            const double fx = (column * 512 + x) / 4000.0, fy = (row * 512 + y) / 3000.0;
            const double base = 128 + 90 * std::sin(fx * 9 + std::cos(fy * 7) * 2) * std::cos(fy * 5 - fx * 3);
            p[0] = std::uint8_t(std::clamp(base + grain, 0.0, 255.0));
            p[1] = std::uint8_t(std::clamp(255 - base * 0.8 + grain, 0.0, 255.0));
            p[2] = std::uint8_t(std::clamp(base * 0.6 + 40 + grain, 0.0, 255.0));
            p[3] = 255;
        }
    }
    return tile;
}

// A camera's grid: the canvas cut from whole 512-pixel tiles; mirrored, libheif
// decodes it whole once its tiles are judged.
QByteArray cameraGrid(int width, int height, bool mirrored = false) {
    test::HeifLayout layout;
    const int columns = (width + 511) / 512, rows = (height + 511) / 512;
    std::vector<int> tiles;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) tiles.push_back(layout.coded(photoTile(c, r)));
    const int grid = layout.grid(columns, rows, tiles, std::uint32_t(width), std::uint32_t(height));
    if (mirrored) layout.mirror(grid, 0);
    return layout.file(grid);
}

const QByteArray& photo12() {
    static const QByteArray file = cameraGrid(4032, 3024);
    return file;
}
const QByteArray& photo48() {
    static const QByteArray file = cameraGrid(8064, 6048);
    return file;
}

void openAndDecode(benchmark::State& state, const QByteArray& file) {
    bench::ProcessTime cpu(state);
    for (auto _ : state) {
        auto source = ImageSource::fromData(file);
        if (!source) state.SkipWithError("refused");
        else benchmark::DoNotOptimize(source->decodeOriented());
    }
}

void thumbnail(benchmark::State& state, const QByteArray& file) {
    bench::ProcessTime cpu(state);
    for (auto _ : state) {
        auto source = ImageSource::fromData(file);
        if (!source) state.SkipWithError("refused");
        else benchmark::DoNotOptimize(source->thumbnail({.maxPixelSize = 320, .useEmbedded = true}));
    }
}

void BM_Heif12MPOpen(benchmark::State& state) { openAndDecode(state, photo12()); }
void BM_Heif12MPThumbnail(benchmark::State& state) { thumbnail(state, photo12()); }
void BM_Heif48MPOpen(benchmark::State& state) { openAndDecode(state, photo48()); }
void BM_Heif48MPThumbnail(benchmark::State& state) { thumbnail(state, photo48()); }
BENCHMARK(BM_Heif12MPOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Heif12MPThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Heif48MPOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Heif48MPThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

// Each costly file once: the open with the full decode, then the gallery thumbnail,
// as the hostile-file table of the tests runs them. The memory figure is what the
// process held at its peak above what it held before (freed memory the allocator
// keeps can hide some): for exact figures set QUILL_HEIF_LAYOUTS_DIR, and every file
// (and the two sound photos) is written there, to be opened one at a time by
// quill_raw_decode_process under `/usr/bin/time -v`.
void BM_CostlyHeifLayouts(benchmark::State& state) {
    std::vector<test::NamedFile> files = test::costlyHeifLayouts();
    for (test::NamedFile& f : test::junkAfterSliceHeifGrids()) files.push_back(std::move(f));
    for (test::NamedFile& f : test::smoothJunkAfterSliceHeifGrids()) files.push_back(std::move(f));
    for (test::NamedFile& f : test::copiedRowHeifGrids()) files.push_back(std::move(f));
    for (test::NamedFile& f : test::misreadLocationHeifFiles()) files.push_back(std::move(f));
    for (test::NamedFile& f : test::misreadReferenceHeifFiles()) files.push_back(std::move(f));
    if (const QString dir = qEnvironmentVariable("QUILL_HEIF_LAYOUTS_DIR"); !dir.isEmpty()) {
        const auto write = [&](const std::string& name, const QByteArray& bytes) {
            QFile out(dir + QLatin1Char('/') + QString::fromStdString(name).replace(QLatin1Char(' '), QLatin1Char('-')) +
                      QStringLiteral(".heic"));
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) state.SkipWithError("cannot write");
        };
        for (const test::NamedFile& f : files) write(f.name, f.bytes);
        write("sound 12 MP", photo12());
        write("sound 48 MP", photo48());
        write("sound 12 MP mirrored", cameraGrid(4032, 3024, true));
    }
    double worstMs = 0, worstMiB = 0;
    for (auto _ : state) {
        for (const test::NamedFile& f : files) {
            const long before = bench::processStatusBytes("VmRSS:");
            resetPeakMemory();
            const auto start = std::chrono::steady_clock::now();
            auto source = ImageSource::fromData(f.bytes);
            bool decoded = false;
            if (source) {
                decoded = source->decodeOriented().has_value();
                benchmark::DoNotOptimize(source->thumbnail({.maxPixelSize = 320, .useEmbedded = true}));
            }
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            const double mib = double(bench::processStatusBytes("VmHWM:") - before) / (1 << 20);
            worstMs = std::max(worstMs, ms);
            worstMiB = std::max(worstMiB, mib);
            std::printf("%-72s %6.0f KB %8.1f ms %7.1f MiB  %s\n", f.name.c_str(), f.bytes.size() / 1024.0, ms, mib,
                        !source ? qPrintable(source.error().message) : decoded ? "decoded" : "refused by the decoder");
        }
    }
    state.counters["worst_ms"] = worstMs;
    state.counters["worst_MiB"] = worstMiB;
}
BENCHMARK(BM_CostlyHeifLayouts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

Bitmap flatBitmap(int width, int height) {
    Bitmap image = *Bitmap::allocate(width, height);
    std::memset(image.mutableBits(), 140, std::size_t(image.byteCount()));
    return image;
}

// The costliest flat files still within the free allowance (opened, not refused):
// a 12 MP camera grid of one colour (and the same mirrored), one 25 MP coded picture
// of one colour, 361 own copies of a flat 64² tile, and one 48 MP picture of a
// noiseless gradient or of one colour. Each is opened and decoded, then thumbnailed.
void BM_LargestAcceptedFlatLayouts(benchmark::State& state) {
    std::vector<std::pair<std::string, QByteArray>> files;
    {
        test::HeifLayout layout;
        const Bitmap tile = flatBitmap(512, 512);
        std::vector<int> tiles;
        for (int t = 0; t < 48; ++t) tiles.push_back(layout.coded(tile));
        files.emplace_back("sound-flat-12-MP-grid", layout.file(layout.grid(8, 6, tiles, 4032, 3024)));
        const int mirrored = layout.grid(8, 6, tiles, 4032, 3024);
        layout.mirror(mirrored, 0);
        files.emplace_back("sound-flat-12-MP-grid-mirrored", layout.file(mirrored));
    }
    {
        test::HeifLayout layout;
        files.emplace_back("sound-flat-25-MP-picture", layout.file(layout.coded(flatBitmap(5000, 5000))));
    }
    {
        test::HeifLayout layout;
        const Bitmap tile = flatBitmap(64, 64);
        std::vector<int> tiles;
        for (int t = 0; t < 19 * 19; ++t) tiles.push_back(layout.coded(tile));
        files.emplace_back("sound-flat-19x19-small-tiles", layout.file(layout.grid(19, 19, tiles)));
    }
    {
        // One coded picture of 48 MP: a noiseless gradient, and one colour.
        Bitmap gradient = *Bitmap::allocate(8000, 6000);
        for (int y = 0; y < 6000; ++y) {
            std::uint8_t* p = gradient.mutableRow(y);
            for (int x = 0; x < 8000; ++x, p += 4)
                p[0] = std::uint8_t(x * 255 / 8000), p[1] = std::uint8_t(y * 255 / 6000), p[2] = 128, p[3] = 255;
        }
        test::HeifLayout layout;
        files.emplace_back("sound-gradient-48-MP-picture", layout.file(layout.coded(gradient)));
        test::HeifLayout flat;
        files.emplace_back("sound-flat-48-MP-picture", flat.file(flat.coded(flatBitmap(8000, 6000))));
    }
    const QString dir = qEnvironmentVariable("QUILL_HEIF_LAYOUTS_DIR");
    for (auto _ : state) {
        for (const auto& [name, bytes] : files) {
            if (!dir.isEmpty()) {
                QFile out(dir + QLatin1Char('/') + QString::fromStdString(name) + QStringLiteral(".heic"));
                if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) state.SkipWithError("cannot write");
            }
            const auto start = std::chrono::steady_clock::now();
            auto source = ImageSource::fromData(bytes);
            const bool decoded = source && source->decodeOriented().has_value() &&
                                 source->thumbnail({.maxPixelSize = 320, .useEmbedded = true}).has_value();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            std::printf("%-40s %6.0f KB %8.1f ms  %s\n", name.c_str(), bytes.size() / 1024.0, ms,
                        decoded ? "decoded" : !source ? qPrintable(source.error().message) : "refused by the decoder");
        }
    }
}
BENCHMARK(BM_LargestAcceptedFlatLayouts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

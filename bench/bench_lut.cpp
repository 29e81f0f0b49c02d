// Cube LUTs: parsing `.cube` text, and the colour-cube lookup of the LUT stage.
#include "BenchSupport.h"

#include "Platform/Imaging/Bitmap.h"
#include "Render/ColorCube.h"
#include "Render/CubeLUT.h"

#include <QByteArray>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// A warm grade written as exporters write tables: six decimals, red fastest.
QByteArray warmCubeText(int n) {
    QByteArray text = "TITLE \"Warm\"\nLUT_3D_SIZE " + QByteArray::number(n) + "\n";
    text.reserve(qsizetype(n) * n * n * 27 + 64);
    char line[64];
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const double x = double(r) / (n - 1), y = double(g) / (n - 1), z = double(b) / (n - 1);
                const int length =
                    std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", 0.08 + 0.92 * x, 0.02 + 0.96 * y, 0.85 * z);
                text.append(line, length);
            }
    return text;
}

void BM_ParseCubeText(benchmark::State& state) {
    const QByteArray text = warmCubeText(int(state.range(0)));
    for (auto _ : state) {
        auto parsed = quill::parseCubeLUT(text, QStringLiteral("warm.cube"));
        if (!parsed) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * text.size());
}
BENCHMARK(BM_ParseCubeText)->Arg(65)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();

quill::PreparedLUT warmCube33() {
    return quill::parseCubeLUT(warmCubeText(33), QStringLiteral("warm.cube"))->prepared();
}

// The hot piece as a filter uses it: float RGBA rows read from one image and
// written to another (like the bandwidth baseline), one row at a time so the
// lookup runs on rows still in cache, banded over the cores.
void BM_ApplyColorCubeFloat(benchmark::State& state) {
    const auto width = std::size_t(state.range(0)), height = std::size_t(state.range(1));
    const quill::PreparedLUT cube = warmCube33();
    std::vector<float> source(width * height * 4);
    std::vector<float> result(width * height * 4);
    quill::bench::parallelBands(height, [&](std::size_t y0, std::size_t y1) {
        for (std::size_t i = y0 * width; i < y1 * width; ++i) {
            source[i * 4 + 0] = float(i % width) / float(width);
            source[i * 4 + 1] = float(i / width) / float(height);
            source[i * 4 + 2] = float(i % 251) / 250.f;
            source[i * 4 + 3] = 1.f;
        }
        std::fill(result.begin() + std::ptrdiff_t(y0 * width * 4), result.begin() + std::ptrdiff_t(y1 * width * 4),
                  0.f);
    });
    for (auto _ : state) {
        quill::bench::parallelBands(height, [&](std::size_t y0, std::size_t y1) {
            for (std::size_t y = y0; y < y1; ++y) {
                float* row = result.data() + y * width * 4;
                std::memcpy(row, source.data() + y * width * 4, width * 4 * sizeof(float));
                quill::applyColorCube(cube, row, width);
            }
        });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * width * height));
}
BENCHMARK(BM_ApplyColorCubeFloat)->Args({1600, 1200})->Args({6000, 4000})->Unit(benchmark::kMillisecond)->UseRealTime();

// One core, one 1600-pixel row in cache: the lookup's own cost per pixel, which a
// loaded machine does not distort as it does the parallel figures.
void BM_ApplyColorCubeOneCoreRow(benchmark::State& state) {
    const quill::PreparedLUT cube = warmCube33();
    constexpr std::size_t kWidth = 1600;
    std::vector<float> source(kWidth * 4), row(kWidth * 4);
    for (std::size_t i = 0; i < kWidth; ++i) {
        source[i * 4 + 0] = float(i) / kWidth;
        source[i * 4 + 1] = float(i % 97) / 96.f;
        source[i * 4 + 2] = float(i % 251) / 250.f;
        source[i * 4 + 3] = 1.f;
    }
    for (auto _ : state) {
        std::memcpy(row.data(), source.data(), row.size() * sizeof(float));
        quill::applyColorCube(cube, row.data(), kWidth);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * kWidth));
}
BENCHMARK(BM_ApplyColorCubeOneCoreRow);

// The 8-bit convenience over a Bitmap (its own parallel bands).
void BM_ApplyColorCubeBitmap(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const quill::PreparedLUT cube = warmCube33();
    quill::Bitmap bitmap = quill::Bitmap::allocate(width, height).value();
    std::uint8_t* bits = bitmap.mutableBits();
    for (std::int64_t i = 0; i < std::int64_t(width) * height * 4; ++i) bits[i] = std::uint8_t((i * 37) >> 3);
    for (auto _ : state) {
        quill::applyColorCube(cube, bitmap);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * width * height);
}
BENCHMARK(BM_ApplyColorCubeBitmap)
    ->Args({1600, 1200})
    ->Args({6000, 4000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

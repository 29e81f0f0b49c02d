// Encoding and decoding the mask file of a 6000×4000 photo, as saving and opening
// a photo with an inpainting mask do.
#include "BenchSupport.h"

#include "Inpainting/InpaintMaskCanvas.h"
#include "Inpainting/InpaintMaskCodec.h"

#include <cmath>
#include <memory>
#include <random>

#include <zlib.h>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Brush strokes as a user paints them: a few dozen wavy strokes of large discs.
std::shared_ptr<quill::InpaintMaskCanvas> strokesCanvas() {
    auto canvas = quill::InpaintMaskCanvas::create(kWidth, kHeight);
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int stroke = 0; stroke < 40; ++stroke) {
        double x = unit(rng) * kWidth, y = unit(rng) * kHeight;
        const double radius = 10 + unit(rng) * 60;
        double angle = unit(rng) * 6.283;
        for (int step = 0; step < 300; ++step) {
            canvas->stamp(false, x, y, radius);
            angle += (unit(rng) - 0.5) * 0.3;
            x += std::cos(angle) * radius * 0.25;
            y += std::sin(angle) * radius * 0.25;
        }
    }
    canvas->setHasPaint(true);
    return canvas;
}

// Every pixel independent: the least compressible mask there is.
std::shared_ptr<quill::InpaintMaskCanvas> noiseCanvas() {
    std::vector<std::uint8_t> bytes(std::size_t(kWidth) * kHeight);
    std::mt19937 rng(7);
    for (auto& b : bytes) b = (rng() & 1) ? 255 : 0;
    return quill::InpaintMaskCanvas::create(kWidth, kHeight, std::move(bytes));
}

const quill::InpaintMaskCanvas& canvasFor(const benchmark::State& state) {
    static const auto strokes = strokesCanvas();
    static const auto noise = noiseCanvas();
    return state.range(0) == 0 ? *strokes : *noise;
}

void BM_EncodeMask(benchmark::State& state) {
    const auto& canvas = canvasFor(state);
    std::size_t fileSize = 0;
    for (auto _ : state) {
        auto file = quill::InpaintMaskCodec::encode(canvas.width(), canvas.height(), canvas.bytes());
        fileSize = std::size_t(file->size());
        benchmark::DoNotOptimize(file);
    }
    state.counters["file_KB"] = double(fileSize) / 1024.0;
    state.SetLabel(state.range(0) == 0 ? "strokes" : "noise");
}
BENCHMARK(BM_EncodeMask)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_DecodeMask(benchmark::State& state) {
    const auto& canvas = canvasFor(state);
    const auto file = *quill::InpaintMaskCodec::encode(canvas.width(), canvas.height(), canvas.bytes());
    if (const auto check = quill::InpaintMaskCodec::decode(file); !check || check->bytes != canvas.bytes()) {
        state.SkipWithError("the decoded mask differs from the encoded one");
        return;
    }
    for (auto _ : state) {
        auto mask = quill::InpaintMaskCodec::decode(file);
        benchmark::DoNotOptimize(mask);
    }
    state.SetLabel(state.range(0) == 0 ? "strokes" : "noise");
}
BENCHMARK(BM_DecodeMask)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// A tiny file whose header declares 50000×10000 (within the pixel budget) but whose
// payload inflates to 1 MB only: must be refused quickly.
void BM_DecodeHostileHeader(benchmark::State& state) {
    const std::vector<std::uint8_t> small(std::size_t(8000) * 1000, 0);
    auto file = *quill::InpaintMaskCodec::encode(8000, 1000, small);  // inflates to 1 MB of zeros
    const char huge[8] = {'\x50', '\xC3', 0, 0, '\x10', '\x27', 0, 0};  // 50000, 10000
    file.replace(5, 8, huge, 8);
    for (auto _ : state) {
        auto mask = quill::InpaintMaskCodec::decode(file);
        benchmark::DoNotOptimize(mask);
    }
}
BENCHMARK(BM_DecodeHostileHeader)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

// A mask of the whole pixel budget (23170 × 23170, fully painted) coded at DEFLATE's
// greatest ratio: a file of about 65 KB that the codec must still read, since a
// conforming compressor may write it. Its cost is what the payload inflates to.
void BM_DecodeMaskAtTheGreatestRatio(benchmark::State& state) {
    constexpr int kSide = 23170;
    const std::size_t rowBytes = (kSide + 7) / 8;
    std::vector<std::uint8_t> packed(rowBytes * kSide, 0xFF);
    for (std::size_t y = 0; y < std::size_t(kSide); ++y) packed[y * rowBytes + rowBytes - 1] = 0xC0;  // unused bits clear
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray file("QMMK\x01", 5);
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 4; ++k) file.append(char((std::uint32_t(kSide) >> (8 * k)) & 0xFF));
    QByteArray payload(qsizetype(deflateBound(&zs, uLong(packed.size()))), Qt::Uninitialized);
    zs.next_in = packed.data();
    zs.avail_in = uInt(packed.size());
    zs.next_out = reinterpret_cast<Bytef*>(payload.data());
    zs.avail_out = uInt(payload.size());
    deflate(&zs, Z_FINISH);
    payload.truncate(qsizetype(zs.total_out));
    deflateEnd(&zs);
    file += payload;
    packed = {};
    state.counters["file_KB"] = double(file.size()) / 1024;
    quill::bench::ProcessTime cpu(state);
    for (auto _ : state) {
        auto mask = quill::InpaintMaskCodec::decode(file);
        if (!mask) state.SkipWithError("refused");
        benchmark::DoNotOptimize(mask);
    }
}
BENCHMARK(BM_DecodeMaskAtTheGreatestRatio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

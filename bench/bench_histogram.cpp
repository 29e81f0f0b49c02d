// The editor's histogram view: one paint of a 300×120 canvas from cached outlines
// (the view repaints with these while the histogram stays the same), and one
// recompute for a new histogram (display scale and the three outlines), on the
// histogram of a noisy 1600×1200 picture in rgb mode.
#include "Views/Editor/HistogramView.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <random>

namespace quill {
namespace {

ImageHistogram noisyHistogram() {
    std::mt19937 random(11);
    std::normal_distribution<float> tone(110, 45);
    ImageHistogram h;
    const auto bin = [&] { return std::size_t(std::clamp(int(tone(random)), 0, 255)); };
    constexpr int samples = 1600 * 1200;
    for (int i = 0; i < samples; ++i) {
        h.red[bin()] += 1.0f / samples;
        h.green[bin()] += 1.0f / samples;
        h.blue[bin()] += 1.0f / samples;
        h.luma[bin()] += 1.0f / samples;
    }
    h.luma[255] += 0.05f;  // clipped highlights
    return h;
}

const QSize canvas(300, 120);

void BM_HistogramPaintCached(benchmark::State& state) {
    const ImageHistogram h = noisyHistogram();
    const auto mode = HistogramDisplayMode::rgb;
    const auto paths = HistogramView::channelPaths(h, mode, h.displayScale(mode), QSizeF(canvas));
    QImage target(canvas, QImage::Format_ARGB32_Premultiplied);
    const QPalette palette;
    for (auto _ : state) {
        target.fill(Qt::transparent);
        QPainter painter(&target);
        HistogramView::draw(painter, canvas, paths, mode, palette);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_HistogramPaintCached)->Unit(benchmark::kMicrosecond);

void BM_HistogramRecompute(benchmark::State& state) {
    const ImageHistogram h = noisyHistogram();
    const auto mode = HistogramDisplayMode::rgb;
    for (auto _ : state) {
        const auto paths = HistogramView::channelPaths(h, mode, h.displayScale(mode), QSizeF(canvas));
        benchmark::DoNotOptimize(paths.data());
    }
}
BENCHMARK(BM_HistogramRecompute)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quill

// Painting the zoomable preview's photo: a 1600×1200 proxy of a 6000×4500 photo
// (72 dpi, so 6000×4500 pt at 100 %) drawn into a 1920×1080 preview at the fit,
// 100 %, 400 % and 800 %, each frame at a random allowed offset, through the
// same transform and exposed-rectangle path the preview uses.
#include "Views/Editor/PreviewGeometry.h"
#include "Views/Editor/PreviewImageLayer.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <random>

namespace quill {
namespace {

void BM_PreviewPaint(benchmark::State& state) {
    const QSizeF container(1920, 1080);
    const QSizeF points(6000, 4500);
    const double fit = previewFitScale(points, container);
    const double scales[] = {fit, 1.0, 4.0, 8.0};
    const double scale = scales[state.range(0)];

    QImage proxy(1600, 1200, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < proxy.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(proxy.scanLine(y));
        for (int x = 0; x < proxy.width(); ++x) line[x] = qRgb(x & 255, y & 255, (x ^ y) & 255);
    }
    PreviewImageLayer layer;
    layer.setImage(proxy);
    QImage target(container.toSize(), QImage::Format_ARGB32_Premultiplied);

    // The fixed seed gives each benchmark call the same series of draws, so runs can be compared.
    std::mt19937 random(7);
    // Half of what the scaled photo extends past the preview on this axis, so an offset within it
    // uncovers no edge. At 1.0 that is (6000 − 1920) / 2 = 2040 across and (4500 − 1080) / 2 =
    // 1710 down. A photo smaller than the preview gives a negative difference, which max turns
    // into 0: the photo stays centred and the distribution's bounds stay in order.
    const double allowanceX = std::max(0.0, (points.width() * scale - container.width()) / 2);
    const double allowanceY = std::max(0.0, (points.height() * scale - container.height()) / 2);
    std::uniform_real_distribution<double> ux(-allowanceX, allowanceX), uy(-allowanceY, allowanceY);
    for (auto _ : state) {
        const QSizeF offset(ux(random), uy(random));
        QPainter painter(&target);
        // Content points pass through these calls last to first: photo centre to the origin,
        // scale, then preview centre plus offset. With no offset, (3000, 2250) lands on (960,
        // 540).
        painter.translate(container.width() / 2 + offset.width(), container.height() / 2 + offset.height());
        painter.scale(scale, scale);
        painter.translate(-points.width() / 2, -points.height() / 2);
        PreviewPaintContext context;
        context.scale = scale;
        context.pointSize = points;
        context.pixelSize = QSize(6000, 4500);
        // The preview's rectangle mapped back to content points; at 4.0 it covers 480 × 270 pt.
        context.exposedContent = painter.transform().inverted().mapRect(QRectF(QPointF(0, 0), container));
        layer.paint(painter, context);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetLabel(state.range(0) == 0 ? "fit" : "");
}
BENCHMARK(BM_PreviewPaint)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quill

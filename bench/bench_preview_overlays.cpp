// The preview's overlays under the pointer, as the preview repaints them: only the
// changed parts, through the same transform and exposed-rectangle path.
//
// BM_InpaintStrokeMoves: a 2000-move brush stroke (40 px brush, steps of 6 pt) over
// a 6000×4500 photo fitted into a 1920×1080 preview; each move updates the overlay
// and repaints what it changed (the photo beneath, then the overlay). Counters: the
// median time of the first and of the last 100 moves and their ratio (flat when
// the cost of a move does not grow with the stroke).
//
// BM_MagnifierMoves: 500 pointer moves of the loupe over the same preview at
// 100 %; each repaints the old and the new loupe (the photo beneath, then the
// loupe). Counters: time and pixels repainted per move.
#include "Views/Editor/InpaintMaskOverlay.h"
#include "Views/Editor/PreviewGeometry.h"
#include "Views/Editor/PreviewImageLayer.h"
#include "Views/Editor/PreviewOverlayGeometry.h"
#include "Views/Editor/ScreenMagnifierOverlay.h"

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace quill {
namespace {

const QSizeF container(1920, 1080);
const QSizeF points(6000, 4500);
const QSize pixels(6000, 4500);

QImage proxyPhoto() {
    QImage proxy(1600, 1200, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < proxy.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(proxy.scanLine(y));
        for (int x = 0; x < proxy.width(); ++x) line[x] = qRgb(x & 255, y & 255, (x ^ y) & 255);
    }
    return proxy;
}

// Collects what a layer asks to repaint, as the preview does.
class RecordingHost final : public PreviewLayerHost {
public:
    double scale = 1;
    QRectF dirty;
    bool all = false;
    QSizeF contentPointSize() const override { return points; }
    double contentScale() const override { return scale; }
    void repaintContent(const QRectF& rect) override {
        if (rect.isEmpty()) all = true;
        else dirty = dirty.isEmpty() ? rect : dirty.united(rect);
    }
};

// Paints the layers into the part of the preview that shows `content`.
void repaint(QImage& target, double scale, const QRectF& content, std::initializer_list<PreviewLayer*> layers) {
    QPainter painter(&target);
    painter.translate(container.width() / 2, container.height() / 2);
    painter.scale(scale, scale);
    painter.translate(-points.width() / 2, -points.height() / 2);
    const QRect area = painter.transform().mapRect(content).toAlignedRect().adjusted(-1, -1, 1, 1);
    painter.setClipRect(painter.transform().inverted().mapRect(QRectF(area)));
    PreviewPaintContext context;
    context.scale = scale;
    context.pointSize = points;
    context.pixelSize = pixels;
    context.exposedContent = painter.transform().inverted().mapRect(QRectF(area));
    for (PreviewLayer* layer : layers) {
        painter.save();
        layer->paint(painter, context);
        painter.restore();
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_InpaintStrokeMoves(benchmark::State& state) {
    const double scale = previewFitScale(points, container);
    PreviewImageLayer photo;
    photo.setImage(proxyPhoto());
    InpaintMaskOverlay overlay;
    RecordingHost host;
    host.scale = scale;
    QObject lifetime;
    overlay.attach(&host, &lifetime);
    overlay.setImagePixelSize(pixels);
    overlay.setBrushRadiusImagePx(40);
    overlay.setDrawingEnabled(true);
    int moved = 0;
    overlay.onStrokeMove = [&moved](QPointF) { ++moved; };
    QImage target(container.toSize(), QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::black);

    // A path that winds across the photo: 2000 points 6 pt apart.
    std::vector<QPointF> path;
    for (int i = 0; i < 2000; ++i) {
        const double t = i * 0.006;
        path.emplace_back(3000 + 2600 * std::sin(t * 1.3), 2250 + 1900 * std::sin(t * 2.1 + 0.5));
    }
    std::vector<double> first, last;
    for (auto _ : state) {
        overlay.press(path.front());
        for (std::size_t i = 1; i < path.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            host.dirty = {};
            overlay.move(path[i]);
            repaint(target, scale, host.dirty, {&photo, &overlay});
            const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            if (i <= 100) first.push_back(us);
            if (i >= path.size() - 100) last.push_back(us);
        }
        overlay.release(path.back());
        overlay.setMaskOverlay(QImage(), static_cast<int>(state.iterations()));  // the editor's answer
        benchmark::DoNotOptimize(target.constBits());
    }
    const double a = median(first), b = median(last);
    state.counters["first100_us"] = a;
    state.counters["last100_us"] = b;
    state.counters["ratio"] = a > 0 ? b / a : 0;
    state.counters["moves_per_stroke"] = state.iterations() ? static_cast<double>(moved) / state.iterations() : 0;
}
BENCHMARK(BM_InpaintStrokeMoves)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MagnifierMoves(benchmark::State& state) {
    PreviewImageLayer photo;
    photo.setImage(proxyPhoto());
    const QPixmap& pixmap = photo.pixmap();
    QImage target(container.toSize(), QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::black);
    std::int64_t repainted = 0, moves = 0;
    for (auto _ : state) {
        QPointF cursor(100, 100);
        for (int i = 0; i < 500; ++i) {
            const QPointF next(100 + (i * 7) % 1700, 100 + (i * 3) % 880);
            QRegion dirty(LoupeGeometry::paintedRect(cursor).toAlignedRect());
            dirty += LoupeGeometry::paintedRect(next).toAlignedRect();
            cursor = next;
            for (const QRect& r : dirty) repainted += static_cast<std::int64_t>(r.width()) * r.height();
            ++moves;
            // The photo beneath, then the loupe, in the dirty part only.
            const double scale = 1;
            repaint(target, scale, QRectF(dirty.boundingRect()).translated(points.width() / 2 - container.width() / 2,
                                                                          points.height() / 2 - container.height() / 2),
                    {&photo});
            LoupeGeometry::Input input;
            input.cursor = cursor;
            input.pointSize = points;
            input.pixelSize = QSizeF(pixels);
            input.scale = scale;
            input.containerSize = container;
            input.imageSize = pixmap.size();
            input.screenFactor = 1;
            const auto loupe = LoupeGeometry::loupe(input);
            QPainter painter(&target);
            painter.setClipRegion(dirty);
            ScreenMagnifierOverlay::paintLoupe(painter, *loupe, pixmap);
        }
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["time_per_move"] =
        benchmark::Counter(static_cast<double>(moves), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["pixels_per_move"] = moves ? static_cast<double>(repainted) / moves : 0;
}
BENCHMARK(BM_MagnifierMoves)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quill

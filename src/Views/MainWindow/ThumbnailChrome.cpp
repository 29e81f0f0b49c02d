/*
 * Renders the outline, fill and shadow of a cell into transparent square images and hands them
 * back as pixmaps. All three start from canvas, which sizes the image in device pixels but lets
 * the painter work in points. The shadow alone needs further steps: a black shape is drawn, its
 * alpha is blurred in place, and the colour is laid over the result.
 */
#include "Views/MainWindow/ThumbnailChrome.h"

#include "Views/Shell/PaintStyle.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quill {
namespace {

QImage canvas(double side, qreal ratio) {
    // Rounded up so a fractional size is not cut short: 51 points at ratio 1.5 are 76.5, hence 77
    // pixels.
    const int pixels = int(std::ceil(side * ratio));
    QImage image(QSize(pixels, pixels), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

// Three box-blur passes over the alpha of a premultiplied image of one colour:
// close to a Gaussian of the given radius.
void blurAlpha(QImage& image, int radius) {
    if (radius < 1) return;
    const int w = image.width();
    const int h = image.height();
    std::vector<int> alpha(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) alpha[std::size_t(y) * w + x] = qAlpha(row[x]);
    }
    std::vector<int> line(std::size_t(std::max(w, h)));
    // The half-width of one averaging window: a radius of 8 gives 4, so each pass averages 9
    // samples, and three passes spread the shape by 12 pixels.
    const int box = std::max(1, radius / 2);
    // Blurs one row (stride 1) or one column (stride w) with a running sum, so the cost does not
    // grow with the radius. Indices beyond the ends are clamped, which repeats the edge sample.
    auto pass = [&](int count, int stride, int start) {
        int sum = 0;
        for (int i = -box; i <= box; ++i) sum += alpha[start + std::clamp(i, 0, count - 1) * stride];
        for (int i = 0; i < count; ++i) {
            // Results go to a separate line because the sum still has to subtract unblurred
            // samples behind the current position.
            line[i] = sum / (2 * box + 1);
            sum += alpha[start + std::min(i + box + 1, count - 1) * stride];
            sum -= alpha[start + std::max(i - box, 0) * stride];
        }
        for (int i = 0; i < count; ++i) alpha[start + i * stride] = line[i];
    };
    for (int round = 0; round < 3; ++round) {
        for (int y = 0; y < h; ++y) pass(w, 1, y * w);
        for (int x = 0; x < w; ++x) pass(h, w, x);
    }
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Black with any alpha is valid premultiplied data, so no colour channel needs scaling.
        for (int x = 0; x < w; ++x) row[x] = qRgba(0, 0, 0, alpha[std::size_t(y) * w + x]);
    }
}

}  // namespace

QPixmap cellOutline(double side, double radius, const QColor& color, double width, qreal ratio) {
    QImage image = canvas(side, ratio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, width));
    // A pen is centred on its path, so the path moves in by half the width: side 100 and width 2
    // give a rectangle from 1 to 99, with the stroke reaching 0 and 100.
    const double half = width / 2;
    p.drawRoundedRect(QRectF(half, half, side - width, side - width), radius - half, radius - half);
    p.end();
    return QPixmap::fromImage(image);
}

QPixmap cellFill(double side, double radius, const QColor& color, qreal ratio) {
    QImage image = canvas(side, ratio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    fillRoundedRect(p, QRectF(0, 0, side, side), radius, color);
    p.end();
    return QPixmap::fromImage(image);
}

QPixmap cellShadow(double side, double radius, double blur, const QColor& color, qreal ratio) {
    // Leaves room for the blur to fade out: blur 4 at ratio 2 gives a margin of 16 pixels, against
    // a spread of 12.
    const double margin = 2 * blur;
    QImage image = canvas(side + 2 * margin, ratio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(margin, margin, side, side), radius, radius);
    p.end();
    blurAlpha(image, int(std::lround(blur * ratio)));
    QPainter tint(&image);
    // SourceIn multiplies the colour by the alpha already there, so the blurred shape stays and a
    // translucent colour weakens it.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(QRectF(0, 0, side + 2 * margin, side + 2 * margin), color);
    tint.end();
    return QPixmap::fromImage(image);
}

}  // namespace quill

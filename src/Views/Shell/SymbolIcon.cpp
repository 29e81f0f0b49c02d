/*
 * Turns SVG drawings from the resources into coloured pixmaps. Both public ways of drawing end in
 * render, which takes the drawing's text from a cache, puts the colour in and rasterises it. The
 * pixmap function also caches its results, while the icon engine renders anew for each request.
 * Both caches are function statics without a lock, so calls must stay on one thread.
 */
#include "Views/Shell/SymbolIcon.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QLoggingCategory>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

namespace quill::SymbolIcon {
namespace {

Q_LOGGING_CATEGORY(lcIcons, "SymbolIcon")

// How much of its colour's opacity a disabled icon keeps.
constexpr float disabledOpacity = 0.4f;

QString resourcePath(const QString& name) { return QStringLiteral(":/icons/%1.svg").arg(name); }

// The drawing's text, read once per name; empty when there is none.
const QByteArray& svgText(const QString& name) {
    static QHash<QString, QByteArray> texts;
    auto it = texts.find(name);
    if (it == texts.end()) {
        QFile file(resourcePath(name));
        QByteArray text;
        if (file.open(QIODevice::ReadOnly)) {
            text = file.readAll();
        } else {
            qCWarning(lcIcons) << "no drawing for symbol" << name;
        }
        // A failed read is stored as empty text too, so later requests for that name neither open
        // the file nor log again.
        it = texts.insert(name, text);
    }
    // The reference points into the hash, where a later insertion can move entries, so it must be
    // used before another name is looked up.
    return it.value();
}

QPixmap render(const QString& name, const QColor& color, QSize pixelSize) {
    const QByteArray& text = svgText(name);
    if (text.isEmpty() || pixelSize.isEmpty()) {
        return {};
    }
    QByteArray coloured = text;
    // The colour goes in as #rrggbb without its alpha, which is given to the painter as opacity
    // below.
    coloured.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(coloured);
    if (!renderer.isValid()) {
        return {};
    }
    QPixmap result(pixelSize);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setOpacity(color.alphaF());
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixelSize)));
    return result;
}

class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QString name, QColor color, QColor disabled)
        : name_(std::move(name)), color_(color), disabled_(disabled) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // On a screen with ratio 2 a 16 by 16 rectangle is rendered at 32 by 32 pixels and drawn
        // back into the 16 by 16 one, which keeps it sharp.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap image = pixmap(rect.size() * ratio, mode, state);
        painter->drawPixmap(rect, image);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        if (mode != QIcon::Disabled) return render(name_, color_, size);
        QColor faded = disabled_.isValid() ? disabled_ : color_;
        // The fading multiplies the alpha the colour already has: 0.5 becomes 0.2.
        faded.setAlphaF(faded.alphaF() * disabledOpacity);
        return render(name_, faded, size);
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(name_, color_, disabled_); }
    bool isNull() override { return svgText(name_).isEmpty(); }

private:
    QString name_;
    QColor color_;
    QColor disabled_;
};

}  // namespace

// Looks only for the file, so asking about an unknown name logs nothing.
bool exists(const QString& name) { return QFile::exists(resourcePath(name)); }

QPixmap pixmap(const QString& name, const QColor& color, int logicalSize, qreal devicePixelRatio) {
    static QHash<QString, QPixmap> cache;
    const int pixels = qMax(1, qRound(logicalSize * devicePixelRatio));
    // The ratio is part of the key beside the pixel count: size 32 at ratio 1 and size 16 at ratio
    // 2 both take 32 pixels, but their pixmaps carry different ratios.
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(name, color.name(QColor::HexArgb)).arg(pixels).arg(devicePixelRatio);
    auto it = cache.constFind(key);
    if (it != cache.constEnd()) {
        return it.value();
    }
    QPixmap result = render(name, color, QSize(pixels, pixels));
    if (!result.isNull()) {
        result.setDevicePixelRatio(devicePixelRatio);
    }
    // Null results are cached as well, so a name without a drawing is not rendered again.
    cache.insert(key, result);
    return result;
}

QIcon icon(const QString& name, const QColor& color, const QColor& disabledColor) {
    if (svgText(name).isEmpty()) {
        return {};
    }
    return QIcon(new SymbolIconEngine(name, color, disabledColor));
}

}  // namespace quill::SymbolIcon

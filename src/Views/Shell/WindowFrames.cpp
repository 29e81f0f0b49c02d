/*
 * Keeps window frames in the user's settings as JSON and works out frames that fit the attached
 * screens. Saving and restoring go through one pair of helpers, and each window passes in its own
 * key and size limits. A restored frame comes back just as it was stored, so a caller who wants it
 * on a current screen has to pass it through the clamp afterwards. The geometry takes the screen
 * layout as an argument; only currentScreens() asks Qt for the real one.
 */
#include "Views/Shell/WindowFrames.h"

#include "Platform/UserDefaults.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace quill {
namespace {

void saveFrame(const char* key, const QRectF& frame, const QSizeF& threshold) {
    // Written as a negated >= so that a NaN width or height fails as well. The threshold is lower
    // than the size needed for reading: a main window of 500 × 400 is stored here, replacing the
    // older frame, yet reads back as none.
    if (!(frame.width() >= threshold.width() && frame.height() >= threshold.height())) return;
    const QJsonObject object{{QStringLiteral("x"), frame.x()},
                             {QStringLiteral("y"), frame.y()},
                             {QStringLiteral("w"), frame.width()},
                             {QStringLiteral("h"), frame.height()}};
    (void)UserDefaults::standard().set(QString::fromLatin1(key),
                                       QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<QRectF> savedFrame(const char* key, const QSizeF& minimum) {
    const auto data = UserDefaults::standard().data(QString::fromLatin1(key));
    if (!data) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    if (!document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    double values[4];
    const char* names[4] = {"x", "y", "w", "h"};
    for (int i = 0; i < 4; ++i) {
        const QJsonValue v = object.value(QLatin1String(names[i]));
        // JSON has no NaN or infinity and Qt writes them as null, so a stored origin that was not
        // finite fails isDouble() here.
        if (!v.isDouble() || !std::isfinite(v.toDouble())) return std::nullopt;
        values[i] = v.toDouble();
    }
    if (!(values[2] >= minimum.width() && values[3] >= minimum.height())) return std::nullopt;
    return QRectF(values[0], values[1], values[2], values[3]);
}

// Pulls the origin up to areaMin first, then back so that the far edge fits. With an area of 0 to
// 1280 and size 760, an origin of 1500 becomes 520. With an area of 0 to 700 the same size gives
// −60, so the far edges line up and the near edge hangs out.
double clampOrigin(double origin, double areaMin, double areaMax, double size) {
    double o = std::max(origin, areaMin);
    if (o > areaMax - size) o = areaMax - size;
    return o;
}

QRectF centred(const QPointF& centre, const QSizeF& size) {
    return {centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height()};
}

const QRectF kFallbackArea(0, 0, 1280, 800);

}  // namespace

std::optional<QRectF> ScreenLayout::primaryArea() const {
    if (primary < 0 || primary >= available.size()) return std::nullopt;
    return available[primary];
}

ScreenLayout currentScreens() {
    ScreenLayout layout;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        // The list's size before the append is the index this screen is about to get.
        if (screen == primary) layout.primary = int(layout.available.size());
        layout.available.append(QRectF(screen->availableGeometry()));
    }
    return layout;
}

void saveMainWindowFrame(const QRectF& frame) { saveFrame(kMainWindowFrameKey, frame, {320, 240}); }
std::optional<QRectF> savedMainWindowFrame() { return savedFrame(kMainWindowFrameKey, kMainWindowMinimumSize); }
void saveToolWindowFrame(const QRectF& frame) { saveFrame(kToolWindowFrameKey, frame, {400, 300}); }
std::optional<QRectF> savedToolWindowFrame() { return savedFrame(kToolWindowFrameKey, kToolWindowMinimumSize); }

QRectF clampFrameToVisibleScreens(const QRectF& frame, const QSizeF& minimum, const ScreenLayout& screens) {
    std::optional<QRectF> area;
    // The first screen in list order wins, not the one with the largest overlap. Rectangles that
    // merely share an edge do not count as intersecting.
    for (const QRectF& a : screens.available)
        if (a.intersects(frame)) {
            area = a;
            break;
        }
    if (!area) area = screens.primaryArea();
    if (!area) return frame;
    // The minimum is applied last, so on an area smaller than the minimum the frame keeps the
    // minimum and overhangs.
    const double w = std::max(minimum.width(), std::min(area->width(), frame.width()));
    const double h = std::max(minimum.height(), std::min(area->height(), frame.height()));
    return {clampOrigin(frame.x(), area->left(), area->left() + area->width(), w),
            clampOrigin(frame.y(), area->top(), area->top() + area->height(), h), w, h};
}

QRectF defaultToolWindowFrame(const std::optional<QRectF>& parent, const std::optional<QRectF>& parentScreenArea,
                              const ScreenLayout& screens) {
    QRectF frame;
    if (parent) {
        const QRectF area = parentScreenArea.value_or(screens.primaryArea().value_or(kFallbackArea));
        // A parent of 2000 × 1400 on an area of 2560 × 1400 gives 1000 × 700. A parent of 1200 ×
        // 900 on 1280 × 800 would give 600 × 450, which the minimum lifts to 760 × 520.
        const QSizeF size(
            std::max(kToolWindowMinimumSize.width(), std::min(0.95 * area.width(), 0.5 * parent->width())),
            std::max(kToolWindowMinimumSize.height(), std::min(0.95 * area.height(), 0.5 * parent->height())));
        frame = centred(parent->center(), size);
    } else {
        const QRectF area = screens.primaryArea().value_or(kFallbackArea);
        // On a 1280 × 800 screen this gives 640 × 400 at (320, 200); the clamp below then raises
        // the size to 760 × 520 and keeps that origin.
        const QSizeF size(std::min(0.5 * area.width(), 960.0), std::min(0.5 * area.height(), 640.0));
        frame = centred(area.center(), size);
    }
    return clampFrameToVisibleScreens(frame, kToolWindowMinimumSize, screens);
}

}  // namespace quill

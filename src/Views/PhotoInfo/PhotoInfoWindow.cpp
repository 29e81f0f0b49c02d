/*
 * Keeps a single panel widget behind thePanel() and passes each call through it. show() creates
 * the panel if needed, swaps in new content and, only when it was hidden, computes a place from
 * the stored frame, the anchor or the primary screen. On the way back, FrameKeeper and close()
 * both call saveFrame(), which writes the geometry that the next placement reads.
 */
#include "Views/PhotoInfo/PhotoInfoWindow.h"

#include "Editor/EditorViewModel.h"
#include "Platform/L10n.h"
#include "Platform/UserDefaults.h"
#include "Views/PhotoInfo/PhotoInfoDetailView.h"
#include "Views/Shell/AppearancePreference.h"
#include "Views/Shell/LayoutContent.h"

#include <QEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>

namespace quill {
namespace {

QString number(double v) { return QString::number(v, 'g', 15); }

// Saves the frame when the panel moves, is resized or is closed with its button;
// closing only hides it (the panel is not deleted on close).
class FrameKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Close: PhotoInfoWindow::saveFrame(); break;
        default: break;
        }
        // False lets the event go on to the panel; true would swallow it, and the close button
        // would no longer hide anything.
        return false;
    }
};

// The QPointer becomes null by itself when the widget is deleted, so callers test it and show()
// can create a new panel afterwards.
QPointer<QWidget>& thePanel() {
    static QPointer<QWidget> panel;
    return panel;
}

QWidget* makePanel() {
    auto* panel = new QWidget(nullptr, Qt::Tool);
    panel->setObjectName(QStringLiteral("PhotoInfoWindow"));
    panel->setWindowTitle(L10n::text("editor.imageInfo"));
    panel->setMinimumSize(kPhotoInfoWindowMinimumSize.toSize());
    panel->resize(kPhotoInfoWindowInitialSize.toSize());
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    panel->installEventFilter(new FrameKeeper(panel));
    // Escape hides the panel as its close button does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), panel);
    // Works whichever child inside the panel has the keyboard focus.
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, panel, [] { PhotoInfoWindow::close(); });
    return panel;
}

void setContent(QWidget* panel, QWidget* content) { replaceLayoutContent(panel->layout(), content); }

}  // namespace

QString photoInfoFrameString(const QRectF& frame) {
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(number(frame.x()), number(frame.y()), number(frame.width()), number(frame.height()));
}

std::optional<QRectF> parsePhotoInfoFrameString(const QString& text) {
    // The pattern checks only the braces and commas and captures four pieces of text; whether they
    // are numbers is left to the loop. "{{a, 0}, {340, 520}}" matches here and is rejected below.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*\{\s*\{\s*([^,{}\s]+)\s*,\s*([^,{}\s]+)\s*\}\s*,\s*\{\s*([^,{}\s]+)\s*,\s*([^,{}\s]+)\s*\}\s*\}\s*$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = match.captured(i + 1).toDouble(&ok);
        if (!ok || !std::isfinite(values[i])) return std::nullopt;
    }
    return QRectF(values[0], values[1], values[2], values[3]);
}

QRectF photoInfoPanelPlacement(const std::optional<QString>& storedFrame, const std::optional<QRectF>& anchor,
                               const QSizeF& size, const ScreenLayout& screens) {
    // An unreadable or too small stored frame is not an error: control falls through to the anchor
    // and then to the centre.
    if (storedFrame) {
        if (const auto frame = parsePhotoInfoFrameString(*storedFrame);
            frame && frame->width() >= kPhotoInfoWindowMinimumSize.width() &&
            frame->height() >= kPhotoInfoWindowMinimumSize.height())
            return clampFrameToVisibleScreens(*frame, kPhotoInfoWindowMinimumSize, screens);
    }
    // With an anchor at (100, 50) sized 1200 × 800 and a panel of 340 × 520, x is 1300 − 340 − 24
    // = 936 and y is 50 + 48 = 98.
    if (anchor) return QRectF(anchor->right() - size.width() - 24, anchor->top() + 48, size.width(), size.height());
    // The fixed area stands in when there is no primary screen; a 340 × 520 panel then lands at
    // (470, 140).
    const QRectF area = screens.primaryArea().value_or(QRectF(0, 0, 1280, 800));
    QRectF frame(QPointF(), size);
    frame.moveCenter(area.center());
    return frame;
}

namespace PhotoInfoWindow {

QWidget* panel() { return thePanel().data(); }

void resetForTesting() { delete thePanel().data(); }

// The view is returned without a parent, so the caller must place it in a layout or delete it.
QWidget* makeRootView(const std::optional<QVariantMap>& properties, const std::optional<PhotoFileInfo>& fileInfo) {
    auto* view = new PhotoInfoDetailView(properties, fileInfo);
    applyAppearance(view, storedAppearance());
    return view;
}

void show(const std::optional<QVariantMap>& properties, const std::optional<PhotoFileInfo>& fileInfo,
          const std::optional<QRectF>& anchor) {
    if (!thePanel()) thePanel() = makePanel();
    QWidget* p = thePanel();
    setContent(p, makeRootView(properties, fileInfo));
    // A panel already on screen stays where the user put it and only changes its content.
    if (!p->isVisible()) {
        const QRectF frame = photoInfoPanelPlacement(UserDefaults::standard().string(kPhotoInfoWindowFrameKey), anchor,
                                                     QSizeF(p->size()), currentScreens());
        // Rounds outwards to whole pixels, so a fractional frame never loses size: a width of
        // 300.5 becomes at least 301.
        p->setGeometry(frame.toAlignedRect());
    }
    p->show();
    p->raise();
    p->activateWindow();
}

void refresh(const std::optional<QVariantMap>& properties, const std::optional<PhotoFileInfo>& fileInfo) {
    // The view is built only after the test passes, so a hidden panel leaves no unowned widget
    // behind.
    if (thePanel() && thePanel()->isVisible()) setContent(thePanel(), makeRootView(properties, fileInfo));
}

void show(const EditorViewModel& editor, const std::optional<QRectF>& anchor) {
    show(editor.sourceImageProperties(), editor.sourceFileInfo(), anchor);
}

void refresh(const EditorViewModel& editor) { refresh(editor.sourceImageProperties(), editor.sourceFileInfo()); }

void close() {
    if (!thePanel()) return;
    // hide() sends no close event, so FrameKeeper would not store the frame on this path.
    saveFrame();
    thePanel()->hide();
}

bool isVisible() { return thePanel() && thePanel()->isVisible(); }

void saveFrame() {
    QWidget* p = thePanel();
    // The width test lets a hidden panel be saved as well. geometry() excludes the window
    // decoration, as does the setGeometry() call in show(), so saving and restoring use the same
    // rectangle.
    if (!p || !(p->isVisible() || p->width() > 0)) return;
    UserDefaults::standard().set(kPhotoInfoWindowFrameKey, photoInfoFrameString(QRectF(p->geometry())));
}

}  // namespace PhotoInfoWindow
}  // namespace quill

/*
 * Divides the window into side-by-side panes and reduces a handle drag to one signal at its end.
 * The splitter raises a flag at each move; its handles, as friends, lower the flag on press and
 * read it on release, so a click without movement reports nothing. The width helpers translate
 * between lists of shown panes and QSplitter's own lists, which count hidden panes too.
 */
#include "Views/MainWindow/MacRootSplitter.h"

#include "Views/Shell/AppTheme.h"

#include <QMouseEvent>
#include <QPainter>

namespace quill {

MacRootSplitter::MacRootSplitter(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
    setObjectName(QStringLiteral("MacRootSplitter"));
    setChildrenCollapsible(false);
    setHandleWidth(kHandleWidth);
    setOpaqueResize(true);
    // Setting sizes from code does not emit splitterMoved, so only moves of a handle raise the
    // flag.
    connect(this, &QSplitter::splitterMoved, this, [this] { moved_ = true; });
}

QSplitterHandle* MacRootSplitter::createHandle() { return new MacRootSplitterHandle(orientation(), this); }

QList<QWidget*> MacRootSplitter::shownPanes() const {
    QList<QWidget*> panes;
    for (int i = 0; i < count(); ++i)
        if (QWidget* pane = widget(i); !pane->isHidden()) panes.append(pane);
    return panes;
}

QList<int> MacRootSplitter::shownPaneWidths() const {
    QList<int> widths;
    const QList<int> all = sizes();
    for (int i = 0; i < count(); ++i)
        if (!widget(i)->isHidden()) widths.append(all.value(i));
    return widths;
}

// With the second of three panes hidden, {200, 600} becomes {200, 0, 600}. Too few widths end the
// loop early and too many are caught after it; in both cases no size has been touched yet.
void MacRootSplitter::setShownPaneWidths(const QList<int>& widths) {
    QList<int> all;
    int next = 0;
    for (int i = 0; i < count(); ++i) {
        const bool shown = !widget(i)->isHidden();
        if (shown && next >= widths.size()) return;
        all.append(shown ? widths[next++] : 0);
    }
    if (next != widths.size()) return;
    setSizes(all);
}

MacRootSplitterHandle::MacRootSplitterHandle(Qt::Orientation orientation, MacRootSplitter* parent)
    : QSplitterHandle(orientation, parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setCursor(Qt::SplitHCursor);
}

QSize MacRootSplitterHandle::sizeHint() const {
    return {MacRootSplitter::kHandleWidth, QSplitterHandle::sizeHint().height()};
}

void MacRootSplitterHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const qreal x = width() / 2.0;
    painter.setPen(QPen(AppTheme::hairline().resolve(palette()), 1));
    painter.drawLine(QPointF(x, 0), QPointF(x, height()));
}

void MacRootSplitterHandle::mousePressEvent(QMouseEvent* event) {
    if (auto* owner = static_cast<MacRootSplitter*>(splitter())) owner->moved_ = false;
    QSplitterHandle::mousePressEvent(event);
}

void MacRootSplitterHandle::mouseReleaseEvent(QMouseEvent* event) {
    // The base class finishes its part of the release first, so listeners of dragFinished() find
    // the handle at rest.
    QSplitterHandle::mouseReleaseEvent(event);
    auto* owner = static_cast<MacRootSplitter*>(splitter());
    if (event->button() == Qt::LeftButton && owner && owner->moved_) {
        owner->moved_ = false;
        Q_EMIT owner->dragFinished();
    }
}

}  // namespace quill

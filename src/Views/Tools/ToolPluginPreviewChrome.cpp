/*
 * Wraps a canvas widget in a scrollable, round-cornered pane with zoom buttons underneath. The
 * buttons only change the zoom state; its signals then lead to layoutDocument(), which sizes the
 * scrolled document, keeps the visible centre and centres the canvas. In the other direction, the
 * pane reports its size to the zoom state, so resizing can change the fit and come back as another
 * layout.
 */
#include "Views/Tools/ToolPluginPreviewChrome.h"

#include "Platform/L10n.h"
#include "Tools/ToolPluginPreviewZoomState.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/ClearScrollContent.h"
#include "Views/Shell/SymbolIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace quill {
namespace {

// Shared by the painted backdrop and the child mask through roundedPath(), so their corners
// coincide.
constexpr double kCornerRadius = 6;

QPainterPath roundedPath(const QSize& size) {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(), QSizeF(size)), kCornerRadius, kCornerRadius);
    return path;
}

// The rounded pane: paints the backdrop, clips the scroll area to its corners and
// reports its size.
class PreviewArea final : public QWidget {
public:
    PreviewArea(std::function<void()> onResize, QWidget* parent) : QWidget(parent), onResize_(std::move(onResize)) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    QSize sizeHint() const override { return {320, 240}; }
    // Lets the layout shrink the pane below its hint, down to nothing.
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The alpha is 0.85 × 255 = 216.75, rounded to 217.
        painter.fillPath(roundedPath(size()), QColor(0, 0, 0, int(std::lround(0.85 * 255))));
    }
    void resizeEvent(QResizeEvent*) override {
        // The scroll area is placed by hand as no layout manages it. It is rectangular, so the
        // mask cuts its corners to match the backdrop and has to be rebuilt for the new size.
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            child->setGeometry(rect());
            child->setMask(QRegion(roundedPath(size()).toFillPolygon().toPolygon()));
        }
        // Called after the children have their new geometry, because the owner's layout reads the
        // scroll viewport's size.
        onResize_();
    }

private:
    std::function<void()> onResize_;
};

QToolButton* makeButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

}  // namespace

ToolPluginPreviewChrome::ToolPluginPreviewChrome(ToolPluginPreviewZoomState* zoom, QWidget* canvas, QWidget* parent)
    : QWidget(parent), zoom_(zoom), canvas_(canvas) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 0, 0, 0);
    column->setSpacing(8);

    area_ = new PreviewArea([this] { paneResized(); }, this);
    scroll_ = new QScrollArea(area_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(false);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Transparent all the way down, so the backdrop shows around small content.
    scroll_->setAutoFillBackground(false);
    document_ = new QWidget;

    // A side of 1 marks a document that hasn't been laid out, for which layoutDocument() uses the
    // middle, 0.5, as its anchor.
    document_->resize(1, 1);
    canvas_->setParent(document_);
    setClearScrollContent(scroll_, document_);
    column->addWidget(area_, 1);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    zoomOut_ = makeButton(this);
    zoomOut_->setObjectName(QStringLiteral("zoomOut"));
    zoomOut_->setAccessibleName(QStringLiteral("−"));
    zoomFit_ = makeButton(this);
    zoomFit_->setObjectName(QStringLiteral("zoomToFit"));
    zoomFit_->setText(L10n::text("mac.zoomFitToWindow"));
    zoomIn_ = makeButton(this);
    zoomIn_->setObjectName(QStringLiteral("zoomIn"));
    zoomIn_->setAccessibleName(QStringLiteral("+"));
    row->addWidget(zoomOut_);
    row->addWidget(zoomFit_);
    row->addWidget(zoomIn_);
    column->addLayout(row);
    updateIcons();

    connect(zoomOut_, &QToolButton::clicked, zoom_, &ToolPluginPreviewZoomState::zoomOut);
    connect(zoomFit_, &QToolButton::clicked, this, &ToolPluginPreviewChrome::zoomToFit);
    connect(zoomIn_, &QToolButton::clicked, zoom_, &ToolPluginPreviewZoomState::zoomIn);
    // Fit and factor both alter the displayed size, so either signal leads to a new layout without
    // the buttons having to ask for one.
    connect(zoom_, &ToolPluginPreviewZoomState::fitScaleChanged, this, &ToolPluginPreviewChrome::layoutDocument);
    connect(zoom_, &ToolPluginPreviewZoomState::zoomFactorChanged, this, &ToolPluginPreviewChrome::layoutDocument);
    connect(zoom_, &ToolPluginPreviewZoomState::contentPixelSizeChanged, this, [this] {
        paneResized();
        layoutDocument();
    });
    // Gives the document and canvas a geometry at once, without waiting for a resize or a zoom
    // signal.
    layoutDocument();
}

void ToolPluginPreviewChrome::zoomToFit() { zoom_->zoomToFit(); }

void ToolPluginPreviewChrome::paneResized() {
    const QSize s = area_->size();
    zoom_->setContainerSize(s.width(), s.height());
    // Needed even though a changed fit already triggers a layout: the pane can change size while
    // the fit stays the same, and the canvas must still be centred again.
    layoutDocument();
}

void ToolPluginPreviewChrome::layoutDocument() {
    const QSizeF pane = QSizeF(area_->size());
    const QSizeF content = zoom_->displayedContentSize();
    // With a pane of 800 × 600 and content of 400 × 900, the document is 800 × 900: the canvas is
    // centred across at x = 200 and scrolls vertically from y = 0.
    const QSizeF doc(std::max(content.width(), pane.width()), std::max(content.height(), pane.height()));
    const QSize next(std::max(1, int(std::lround(doc.width()))), std::max(1, int(std::lround(doc.height()))));
    const QSize old = document_->size();
    // Both sizes are whole numbers, so a difference of one pixel passes. With no change the scroll
    // position is left alone.
    if (std::abs(old.width() - next.width()) > 0.5 || std::abs(old.height() - next.height()) > 0.5) {
        QScrollBar* h = scroll_->horizontalScrollBar();
        QScrollBar* v = scroll_->verticalScrollBar();
        const QSize viewport = scroll_->viewport()->size();
        // Must be worked out before the resize, while the scroll values still refer to the old
        // document. For width 800, viewport 400 and scroll 200, the anchor is (200 + 200) / 800 =
        // 0.5.
        const double ax = old.width() > 1 ? (h->value() + viewport.width() / 2.0) / old.width() : 0.5;
        const double ay = old.height() > 1 ? (v->value() + viewport.height() / 2.0) / old.height() : 0.5;
        document_->resize(next);
        // Read again because the resize can make scroll bars appear or vanish, which changes the
        // viewport.
        const QSize shown = scroll_->viewport()->size();
        // Continuing that example, a new width of 1600 gives 0.5 × 1600 − 200 = 600. The scroll
        // bar itself limits values beyond its maximum.
        h->setValue(int(std::lround(std::max(0.0, ax * next.width() - shown.width() / 2.0))));
        v->setValue(int(std::lround(std::max(0.0, ay * next.height() - shown.height() / 2.0))));
    }
    const QSize c(int(std::lround(content.width())), int(std::lround(content.height())));
    // Outside the size check above, since the canvas can change size while the document stays as
    // large as the pane, as when small content is zoomed.
    canvas_->setGeometry((next.width() - c.width()) / 2, (next.height() - c.height()) / 2, c.width(), c.height());
}

// The icons are made from colours resolved against the current palette, so they don't follow a
// theme change by themselves; changeEvent() calls this again when the palette changes.
void ToolPluginPreviewChrome::updateIcons() {
    const QColor ink = AppTheme::textPrimary().resolve(palette());
    const QColor muted = AppTheme::textSecondary().resolve(palette());
    zoomOut_->setIcon(SymbolIcon::icon(QStringLiteral("minus"), ink, muted));
    zoomIn_->setIcon(SymbolIcon::icon(QStringLiteral("plus"), ink, muted));
}

void ToolPluginPreviewChrome::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) updateIcons();
    QWidget::changeEvent(event);
}

}  // namespace quill

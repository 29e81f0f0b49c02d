/*
 * Shows the editor's running work above the preview as either a restore panel or a spinning ring.
 * Control runs one way: editor signals call refresh(), which asks modeFor() for the mode, creates,
 * updates or deletes the panel, sets visibility and mouse handling, then has place() centre the
 * children. Painting adds only the dim. The editor is held weakly, so this layer never prolongs
 * its life, and an expired editor counts as no work.
 */
#include "Views/MainWindow/PreviewProgressLayer.h"

#include "Views/Editor/RestoreProcessingHUD.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/PaintStyle.h"

#include <QPainter>
#include <QVariantAnimation>

namespace quill {

namespace {

constexpr int platePadding = 20;
constexpr int ringSide = 32;

// An indeterminate ring on a translucent rounded plate: an accent arc turning once
// a second over a hairline track, only while shown.
class BusyPlate final : public QWidget {
public:
    explicit BusyPlate(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(ringSide + 2 * platePadding, ringSide + 2 * platePadding);
        spin_ = new QVariantAnimation(this);
        spin_->setStartValue(0.0);
        spin_->setEndValue(360.0);
        spin_->setDuration(1000);
        spin_->setLoopCount(-1);
        connect(spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    // The animation loops without end, so it is tied to visibility; a hidden plate costs no timer
    // ticks or repaints.
    void showEvent(QShowEvent*) override { spin_->start(); }
    void hideEvent(QHideEvent*) override { spin_->stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = AppTheme::raised().resolve(palette());
        fill.setAlphaF(0.8f);
        fillRoundedRect(painter, QRectF(rect()), 14, fill);
        // The 3-wide pen paints 1.5 to each side of the path. Insetting by 1.5 and shrinking the
        // side to 29 keeps the stroke's outer edge on the 32-unit square inside the padding.
        const QRectF ring(platePadding + 1.5, platePadding + 1.5, ringSide - 3, ringSide - 3);
        painter.setPen(QPen(AppTheme::hairline().resolve(palette()), 3));
        painter.drawEllipse(ring);
        QPen arc(AppTheme::accent().resolve(palette()), 3);
        arc.setCapStyle(Qt::RoundCap);
        painter.setPen(arc);
        const double angle = spin_->currentValue().toDouble();
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
        // Subtracting from 90 starts at the top and turns clockwise: at angle 90 the start is 0,
        // and the negative span sweeps a quarter down to six o'clock.
        painter.drawArc(ring, int((90 - angle) * 16), -90 * 16);
    }

private:
    QVariantAnimation* spin_ = nullptr;
};

}  // namespace

PreviewProgressLayer::Mode PreviewProgressLayer::modeFor(const EditorViewModel& editor) {
    if (editor.restoreProgress()) return Mode::restore;
    if (editor.isProcessing() || editor.isExporting() || editor.isDitherRendering()) return Mode::busy;
    return Mode::none;
}

PreviewProgressLayer::PreviewProgressLayer(std::shared_ptr<EditorViewModel> editor, QWidget* escapeContext,
                                           QWidget* parent)
    : QWidget(parent), editor_(editor), escapeContext_(escapeContext) {
    plate_ = new BusyPlate(this);
    plate_->hide();
    if (editor) {
        using E = EditorViewModel;
        for (auto signal : {&E::restoreProgressChanged, &E::restoreTimeLeftChanged, &E::isProcessingChanged,
                            &E::isExportingChanged, &E::isDitherRenderingChanged})
            connect(editor.get(), signal, this, &PreviewProgressLayer::refresh);
    }
    // Signals report only later changes, so work already running at construction is picked up
    // here.
    refresh();
}

void PreviewProgressLayer::refresh() {
    const auto editor = editor_.lock();
    mode_ = editor ? modeFor(*editor) : Mode::none;
    if (mode_ == Mode::restore) {
        if (!panel_) {
            // Made in the Escape context (its shortcut lives there), then shown here.
            panel_ = new RestoreProcessingHUD(*editor->restoreProgress(), [weak = editor_] {
                if (auto e = weak.lock()) e->cancelRestore();
            }, escapeContext_ ? escapeContext_.data() : this);
            // setParent() hides a widget, hence the explicit show() after it.
            panel_->setParent(this);
            panel_->show();
        } else {
            panel_->setProgress(*editor->restoreProgress());
        }
        panel_->setTimeLeft(editor->restoreTimeLeft());
    } else if (panel_) {
        // The QPointer becomes null on deletion, so the next restore builds a new panel and
        // place() skips this one.
        delete panel_;
    }
    plate_->setVisible(mode_ == Mode::busy);
    setAttribute(Qt::WA_TransparentForMouseEvents, mode_ != Mode::restore);
    setVisible(mode_ != Mode::none);
    if (mode_ != Mode::none) {
        raise();
        // The panel's size hint is read again on every refresh, since new progress or time text
        // may change it.
        place();
    }
    update();
}

void PreviewProgressLayer::place() {
    const QPoint centre = rect().center();
    if (panel_) {
        const QSize size = panel_->sizeHint().expandedTo(panel_->minimumSizeHint());
        panel_->setGeometry(QRect(centre - QPoint(size.width() / 2, size.height() / 2), size));
    }
    plate_->move(centre - QPoint(plate_->width() / 2, plate_->height() / 2));
}

void PreviewProgressLayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void PreviewProgressLayer::paintEvent(QPaintEvent*) {
    if (mode_ == Mode::none) return;
    QPainter(this).fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.12f));
}

}  // namespace quill

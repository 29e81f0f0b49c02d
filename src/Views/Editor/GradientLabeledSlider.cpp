/*
 * Draws a slider over a colour gradient and turns mouse positions on its track into values. The
 * track row keeps no state: it paints from the slider's fields and hands each press, move and
 * release to the slider. dragTo() maps the position to a value, stores it, asks for a repaint and
 * then reports it, and endDrag() closes the drag. The drawn thumb and the mouse mapping use the
 * same travel length, so the thumb's centre follows the pointer until it reaches an end of the
 * track.
 */
#include "Views/Editor/GradientLabeledSlider.h"

#include "Views/Shell/AppTheme.h"
#include "Views/Shell/PaintStyle.h"
#include "Views/Shell/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace quill {

namespace {

constexpr double thumbDiameter = 18;
constexpr double thumbRadius = thumbDiameter / 2;
constexpr int rowHeight = 22;

// The distance the thumb's centre can cover, half a thumb being kept free at each end: 100 for a
// row 118 wide. The minimum of 1 keeps the division in valueAt() away from zero or a negative
// length on a very narrow row.
double travel(double width) { return std::max(1.0, width - thumbDiameter); }

}  // namespace

class GradientTrackRow final : public QWidget {
public:
    explicit GradientTrackRow(GradientLabeledSlider* slider) : QWidget(slider), slider_(slider) {
        setFixedHeight(rowHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(40);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double w = width();
        const double h = height();
        const QColor hairline = AppTheme::hairline().resolve(palette());

        const QRectF track(1, h / 2 - 3, std::max(0.0, w - 2), 6);
        QLinearGradient paint(track.left(), 0, track.right(), 0);
        paint.setStops(slider_->gradient_);
        QPainterPath capsule;
        capsule.addRoundedRect(track, 3, 3);
        painter.fillPath(capsule, paint);
        // The outline path lies 0.25 px inside the capsule, half the width of its pen, so the
        // stroke does not spill over the edge. The radius shrinks by the same amount, from 3 to
        // 2.75.
        QPainterPath inner;
        inner.addRoundedRect(track.adjusted(0.25, 0.25, -0.25, -0.25), 2.75, 2.75);
        painter.setPen(QPen(withAlpha(hairline, 0.55), 0.5));
        painter.drawPath(inner);

        const QPointF centre(slider_->thumbCenterX(w), h / 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.18f));
        painter.drawEllipse(centre + QPointF(0, 0.5), thumbRadius + 1.5 / 2, thumbRadius + 1.5 / 2);
        painter.setBrush(Qt::white);
        painter.drawEllipse(centre, thumbRadius, thumbRadius);
        painter.setPen(QPen(hairline, 1));
        painter.setBrush(Qt::NoBrush);
        // Radius 8.5 with a 1-px pen covers 8 to 9, so the border ends exactly at the thumb's
        // edge.
        painter.drawEllipse(centre, thumbRadius - 0.5, thumbRadius - 0.5);
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
        slider_->dragTo(event->position().x());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // Moves also arrive while another button is held. The flag lets them change the value only
        // after a left press has started a drag.
        if (slider_->dragging_) slider_->dragTo(event->position().x());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) slider_->endDrag();
    }

private:
    GradientLabeledSlider* slider_;
};

GradientLabeledSlider::GradientLabeledSlider(const QString& title, double lower, double upper, QGradientStops gradient,
                                             QWidget* parent)
    : QWidget(parent), lower_(lower), upper_(upper), gradient_(std::move(gradient)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    titleLabel_ = new QLabel(title, this);
    titleLabel_->setFont(AppTheme::subheadlineFont());
    valueLabel_ = new QLabel(valueText(value_), this);
    valueLabel_->setFont(AppTheme::captionFont());
    // Needs both labels, so it comes after they are created.
    applyColors();
    header->addWidget(titleLabel_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(valueLabel_, 0, Qt::AlignVCenter);
    column->addLayout(header);
    track_ = new GradientTrackRow(this);
    column->addWidget(track_);
}

void GradientLabeledSlider::applyColors() {
    setTextColor(titleLabel_, AppTheme::ink().resolve(palette()));
    setTextColor(valueLabel_, AppTheme::inkMuted().resolve(palette()));
}

// The labels keep the colours they were given, so these are resolved again for a new palette. The
// track needs no such step, as it resolves its colour on each paint.
void GradientLabeledSlider::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) applyColors();
    QWidget::changeEvent(event);
}

void GradientLabeledSlider::hideEvent(QHideEvent* event) {
    endDrag();  // the row no longer receives the release
    QWidget::hideEvent(event);
}

// The value is stored as given, without clamping. In a range of -1 to 1, a value of 2 puts the
// thumb at the right end while the label reads "+2.00".
void GradientLabeledSlider::setValue(double value) {
    value_ = value;
    valueLabel_->setText(valueText(value));
    track_->update();
}

void GradientLabeledSlider::setGradient(QGradientStops gradient) {
    gradient_ = std::move(gradient);
    track_->update();
}

QString GradientLabeledSlider::valueText(double value) {
    // Values that would round to zero lose their sign here, so 0.004 gives "0" and not "+0.00",
    // while -0.3 gives "-0.30".
    if (std::abs(value) < 0.005) return QStringLiteral("0");
    return QString::asprintf("%+.2f", value);
}

QGradientStops GradientLabeledSlider::hueGradient(double centerHue) {
    static constexpr double offsets[] = {-0.55, -0.35, -0.15, 0, 0.15, 0.35, 0.55};
    const double centre = std::isfinite(centerHue) ? centerHue : 0.0;
    QGradientStops stops;
    for (int i = 0; i < 7; ++i) {
        // The fourth stop, at position 0.5, is the centre hue itself. With a centre of 0 the first
        // stop is -0.066, which the next line wraps to 0.934.
        double hue = centre + 0.12 * offsets[i];
        hue -= std::floor(hue);  // the fractional part, plus 1 when negative
        // A tiny negative hue plus 1 can round to exactly 1, which is the same colour as 0.
        if (hue >= 1) hue = 0;
        stops.append({i / 6.0, QColor::fromHsvF(float(hue), 0.88f, 0.95f)});
    }
    return stops;
}

// The grey sits at the middle of the track, so in a range symmetric about 0 the value 0 lies on
// the neutral colour. tintGradient() uses the same grey.
QGradientStops GradientLabeledSlider::warmthGradient() {
    return {{0, QColor::fromRgbF(0.35f, 0.55f, 0.95f)},
            {0.5, QColor::fromRgbF(0.72f, 0.72f, 0.72f)},
            {1, QColor::fromRgbF(0.95f, 0.58f, 0.22f)}};
}

QGradientStops GradientLabeledSlider::tintGradient() {
    return {{0, QColor::fromRgbF(0.25f, 0.78f, 0.40f)},
            {0.5, QColor::fromRgbF(0.72f, 0.72f, 0.72f)},
            {1, QColor::fromRgbF(0.88f, 0.32f, 0.72f)}};
}

// In a range of -1 to 1 on a row 118 wide, the value 0.5 gives t = 0.75 and x = 9 + 75 = 84.
// valueAt(84, 118) leads back to 0.5.
double GradientLabeledSlider::thumbCenterX(double width) const {
    const double span = upper_ - lower_;
    double t = 0;
    if (span > 0 && std::isfinite(span) && std::isfinite(value_)) t = std::clamp((value_ - lower_) / span, 0.0, 1.0);
    return thumbRadius + t * travel(width);
}

double GradientLabeledSlider::valueAt(double x, double width) const {
    const double span = upper_ - lower_;
    // The negated test also catches a NaN span, which a plain comparison with 0 would let through.
    if (!(span > 0) || !std::isfinite(span) || !std::isfinite(x)) return lower_;
    const double t = std::clamp((x - thumbRadius) / travel(width), 0.0, 1.0);
    return lower_ + span * t;
}

void GradientLabeledSlider::dragTo(double x) {
    // The flag is set before the signal, so a listener that asks isDragging() already gets true.
    // Later moves skip this block, which keeps it to one start per drag.
    if (!dragging_) {
        dragging_ = true;
        emit editingChanged(true);
    }
    const double next = valueAt(x, track_->width());
    // valueAt() falls back to the lower bound, which may itself not be finite. The drag still
    // counts as started then, and endDrag() reports its end.
    if (!std::isfinite(next)) return;
    // Stored before it is reported, so value() already returns the new number inside a valueEdited
    // handler.
    setValue(next);
    emit valueEdited(next);
}

// Both the release and hiding call this, so the flag lets the first one through. It is cleared
// before the signal, so a handler that hides the slider does not cause a second report.
void GradientLabeledSlider::endDrag() {
    if (!dragging_) return;
    dragging_ = false;
    emit editingChanged(false);
}

}  // namespace quill

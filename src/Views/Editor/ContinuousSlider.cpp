/*
 * Joins mouse drags on an integer Qt slider to a range of doubles. EditingSlider brackets a
 * left-button drag with editingChanged; ContinuousSlider turns positions into values and back. A
 * user's change goes from valueChanged through valueAt and writtenValue to valueEdited, while the
 * model's value goes from setValue to placeKnob with signals blocked, so it does not come back as
 * an edit. During a drag the model's value waits in model_.
 */
#include "Views/Editor/ContinuousSlider.h"

#include "Views/Shell/FocusedWheel.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace quill {

EditingSlider::EditingSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) { takeWheelOnlyWhenFocused(this); }

void EditingSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || tracking_) return QSlider::mousePressEvent(event);
    tracking_ = true;
    emit editingChanged(true);
    // A press on the track moves the knob under the mouse, so the base handling
    // starts dragging it from there.
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const QPoint at = event->position().toPoint();
    if (!handle.contains(at)) {
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        // span is the distance the knob's left edge can travel, at least 1. With a groove of 210
        // pixels and a knob of 10, a press 105 pixels in gives x = 100 of 200, so position 5000 of
        // 10,000.
        const int span = std::max(1, groove.width() - handle.width());
        const int x = at.x() - groove.x() - handle.width() / 2;
        setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), x, span, option.upsideDown));
    }
    QSlider::mousePressEvent(event);
}

void EditingSlider::mouseReleaseEvent(QMouseEvent* event) {
    QSlider::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) endTracking();
}

void EditingSlider::hideEvent(QHideEvent* event) {
    if (tracking_) setSliderDown(false);
    endTracking();
    QSlider::hideEvent(event);
}

void EditingSlider::endTracking() {
    if (!tracking_) return;
    // Cleared before the signal, because the listener in ContinuousSlider calls setValue, which
    // would hold the value back again while isTracking() is true.
    tracking_ = false;
    emit editingChanged(false);
}

ContinuousSlider::ContinuousSlider(double lower, double upper, std::optional<double> step, QWidget* parent)
    : QWidget(parent), lower_(lower), upper_(upper), step_(step), knob_(lower), slider_(new EditingSlider(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(slider_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    slider_->setTracking(true);
    connect(slider_, &QSlider::valueChanged, this, [this](int position) {
        knob_ = valueAt(position);
        emit valueEdited(writtenValue(knob_, step_));
    });
    connect(slider_, &EditingSlider::editingChanged, this, [this](bool editing) {
        emit editingChanged(editing);
        // The model's value held back during the drag reaches the knob now.
        if (!editing && model_) setValue(*model_);
    });
    configure();
}

void ContinuousSlider::setRange(double lower, double upper) {
    if (lower == lower_ && upper == upper_) return;
    lower_ = lower;
    upper_ = upper;
    configure();
}

void ContinuousSlider::setStep(std::optional<double> step) {
    if (step == step_) return;
    step_ = step;
    configure();
}

// The value is stored even when the knob stays put, for use at the end of a drag. With step 0.01,
// a knob released at 0.4321 has written 0.43, and a model at 0.43 then pulls the knob onto it. The
// negated comparison also turns away NaN.
void ContinuousSlider::setValue(double value) {
    model_ = value;
    if (slider_->isTracking() || !(std::abs(value - knob_) > feedbackTolerance)) return;
    knob_ = std::isfinite(lower_) && std::isfinite(upper_) && lower_ <= upper_ ? std::clamp(value, lower_, upper_) : value;
    placeKnob();
}

double ContinuousSlider::writtenValue(double value, std::optional<double> step) {
    if (!step || !(*step > 0) || !std::isfinite(*step)) return value;
    return std::round(value / *step) * *step;
}

// 0 to 10 in steps of 1 gives 10 intervals and 11 marks; 0 to 12 would need 13, so it returns 0.
// The limits are checked before the cast, which needs a value that fits an int.
int ContinuousSlider::tickMarkCount(double lower, double upper, std::optional<double> step) {
    if (!step || !(*step >= 1) || !std::isfinite(*step)) return 0;
    const double intervals = std::round((upper - lower) / *step);
    if (!std::isfinite(intervals) || intervals < 1 || intervals + 1 > maxTickMarks) return 0;
    return int(intervals) + 1;
}

void ContinuousSlider::configure() {
    tickMarks_ = tickMarkCount(lower_, upper_, step_);
    // setRange can move the position into the new limits; unblocked, that would overwrite knob_
    // and go out as an edit.
    const QSignalBlocker block(slider_);
    if (tickMarks_ > 0) {
        slider_->setRange(0, tickMarks_ - 1);
        slider_->setTickPosition(QSlider::TicksBelow);
        slider_->setTickInterval(1);
        slider_->setSingleStep(1);
        slider_->setPageStep(1);
    } else {
        slider_->setRange(0, freePositions);
        slider_->setTickPosition(QSlider::NoTicks);
        const double span = upper_ - lower_;
        int single = 100;
        if (step_ && *step_ > 0 && std::isfinite(span) && span > 0) {
            // The step in slider positions: 0.05 over a span of 4 is 0.05 / 4 × 10,000 = 125. A
            // step finer than one position still moves the knob by 1.
            const double positions = *step_ / span * freePositions;
            single = positions >= 1 && positions <= freePositions ? int(std::lround(positions)) : 1;
        }
        slider_->setSingleStep(single);
        slider_->setPageStep(std::min(freePositions, single * 10));
    }
    placeKnob();
}

void ContinuousSlider::placeKnob() {
    const QSignalBlocker block(slider_);
    slider_->setValue(positionOf(knob_));
}

// The last position returns upper_ itself, so rounding cannot miss the end. Over −1 to 1, position
// 7500 of 10,000 gives −1 + 2 × 0.75 = 0.5.
double ContinuousSlider::valueAt(int position) const {
    const double span = upper_ - lower_;
    if (!std::isfinite(span) || !(span > 0)) return lower_;
    const int last = slider_->maximum();
    if (position >= last) return upper_;
    return lower_ + span * double(position) / double(std::max(1, last));
}

// Inverse of valueAt, held to the ends of the track. Without a usable range or a finite value the
// knob goes to one end; NaN compares false and gives 0.
int ContinuousSlider::positionOf(double value) const {
    const double span = upper_ - lower_;
    if (!std::isfinite(span) || !(span > 0) || !std::isfinite(value)) return value > lower_ ? slider_->maximum() : 0;
    const double fraction = std::clamp((value - lower_) / span, 0.0, 1.0);
    return int(std::lround(fraction * slider_->maximum()));
}

}  // namespace quill

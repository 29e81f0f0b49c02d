/*
 * Values reach the text and the knob through setValue(), which the constructor and setRange() also
 * use, while the user's edits leave through the two signals forwarded unchanged from the inner
 * slider. An edit alone changes neither value_ nor the text: the owner has to store the edited
 * number and hand it back through setValue(). Colours are resolved from the palette once at
 * construction and again on each palette change.
 */
#include "Views/Editor/LabeledSlider.h"

#include "Views/Shell/AppTheme.h"
#include "Views/Shell/TextStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace quill {

namespace {

}  // namespace

LabeledSlider::LabeledSlider(const QString& title, double lower, double upper, std::optional<double> step,
                             std::optional<QString> unit, QWidget* parent)
    : QWidget(parent), step_(step), unit_(std::move(unit)), value_(lower) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    titleLabel_ = new QLabel(title, this);
    titleLabel_->setFont(AppTheme::subheadlineFont());
    valueLabel_ = new QLabel(this);
    valueLabel_->setFont(AppTheme::captionFont());
    header->addWidget(titleLabel_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(valueLabel_, 0, Qt::AlignVCenter);
    column->addLayout(header);
    slider_ = new ContinuousSlider(lower, upper, step, this);
    column->addWidget(slider_);
    applyColors();
    setValue(lower);
    connect(slider_, &ContinuousSlider::valueEdited, this, &LabeledSlider::valueEdited);
    connect(slider_, &ContinuousSlider::editingChanged, this, &LabeledSlider::editingChanged);
}

void LabeledSlider::setValue(double value) {
    value_ = value;
    const QString text = valueText(value, step_, unit_);
    // Setting the same text again is skipped, as many nearby values round to one string during a
    // drag.
    if (valueLabel_->text() != text) valueLabel_->setText(text);
    slider_->setValue(value);
}

void LabeledSlider::setRange(double lower, double upper, std::optional<double> step) {
    // The step goes in before setValue() because valueText() picks its format from it; value_
    // itself is neither clamped nor snapped here.
    step_ = step;
    slider_->setRange(lower, upper);
    slider_->setStep(step);
    setValue(value_);
}

QString LabeledSlider::valueText(double value, std::optional<double> step, const std::optional<QString>& unit) {
    const QString u = unit.value_or(QString());
    // With step 1, 41.5 gives "42". A step of 0.05 falls through to the signed formats below, and
    // the finite tests keep infinity, which equals its own floor, out of the integer form.
    if (step && *step >= 1 && std::isfinite(*step) && std::floor(*step) == *step && std::isfinite(value))
        return QString::asprintf("%.0f", std::round(value) + 0.0) + u;  // + 0.0 turns −0 into 0
    // Without this, 0.004 would read "+0.00" in the two-decimal form.
    if (std::abs(value) < 0.005) return QStringLiteral("0") + u;
    if (u == QStringLiteral("°")) return QString::asprintf("%+.1f", value) + u;
    return QString::asprintf("%+.2f", value) + u;
}

void LabeledSlider::applyColors() {
    setTextColor(titleLabel_, AppTheme::primaryText().resolve(palette()));
    setTextColor(valueLabel_, AppTheme::secondaryText().resolve(palette()));
}

void LabeledSlider::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) applyColors();
    QWidget::changeEvent(event);
}

}  // namespace quill

#pragma once
#include "Views/Editor/ContinuousSlider.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

// A titled ContinuousSlider with its value text, the slider of every tool panel:
// a header row (the title in the subheadline font and ink, a stretch, the value
// text in the caption font, muted) and 4 px below it the slider. setValue() shows
// the model's value in both the text and (by the slider's feedback rule) the
// knob; valueEdited and editingChanged come from the slider. Main thread only.
namespace quill {

class LabeledSlider final : public QWidget {
    Q_OBJECT
public:
    LabeledSlider(const QString& title, double lower, double upper, std::optional<double> step = std::nullopt,
                  std::optional<QString> unit = std::nullopt, QWidget* parent = nullptr);

    void setValue(double value);
    double value() const { return value_; }
    // A new range and step for the slider and the value text (the shown value stays).
    void setRange(double lower, double upper, std::optional<double> step);

    // The value text, in the C locale whatever the user's locale, with u = unit or "":
    //   step ≥ 1 and whole:  the value rounded (halves away from zero) as an integer, then u;
    //   |value| < 0.005:     "0" then u;
    //   unit "°":            "%+.1f°";
    //   otherwise:           "%+.2f" then u.
    static QString valueText(double value, std::optional<double> step, const std::optional<QString>& unit);

    ContinuousSlider* slider() const { return slider_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* valueLabel() const { return valueLabel_; }

signals:
    void valueEdited(double value);
    void editingChanged(bool editing);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColors();

    std::optional<double> step_;
    std::optional<QString> unit_;
    double value_ = 0;
    QLabel* titleLabel_;
    QLabel* valueLabel_;
    ContinuousSlider* slider_;
};

}  // namespace quill

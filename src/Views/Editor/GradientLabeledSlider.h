#pragma once
#include <QGradientStops>
#include <QWidget>

class QLabel;

// The colour adjustments' slider whose track shows what the value does: a header
// (title in the subheadline font and ink; the value text in the caption font,
// muted) and 4 px below it a 22-px track row: a capsule 6 high, 1 px in from each
// end, filled with the gradient from leading to trailing edge and outlined inside
// by hairline at 55 % with a 0.5-px line; a white 18-px thumb (shadow black 18 %,
// radius 1.5, 0.5 down; 1-px hairline border inside) centred at
//   x = 9 + t × max(1, w − 18),   t = (value − lower) / (upper − lower) clamped to 0...1.
//
// A press anywhere in the row starts a drag: editingChanged(true) once, then on the
// press and every move value = lower + (upper − lower) × t with t = (x − 9) / max(1, w − 18)
// clamped to 0...1 (no step), reported by valueEdited; the release, or losing the
// row (hidden mid-drag), ends it with editingChanged(false): one false per true.
//
// A range whose upper bound is not above its lower bound (or not finite) gives t = 0
// and writes the lower bound; a non-finite value is shown at the leading end and is
// never written. setValue() shows a value without reporting it. Main thread only.
namespace quill {

class GradientLabeledSlider : public QWidget {
    Q_OBJECT
public:
    GradientLabeledSlider(const QString& title, double lower, double upper, QGradientStops gradient,
                          QWidget* parent = nullptr);

    void setValue(double value);
    double value() const { return value_; }
    void setGradient(QGradientStops gradient);
    const QGradientStops& gradient() const { return gradient_; }
    bool isDragging() const { return dragging_; }

    // "0" when |v| < 0.005, else "%+.2f" ("+0.01", "-1.00").
    static QString valueText(double value);
    // Seven colours at hues h + 0.12 × (−0.55, −0.35, −0.15, 0, 0.15, 0.35, 0.55), each
    // wrapped into [0, 1); saturation 0.88, brightness 0.95.
    static QGradientStops hueGradient(double centerHue);
    static QGradientStops warmthGradient();
    static QGradientStops tintGradient();

    // Thumb position and value mapping for a track row `width` wide.
    double thumbCenterX(double width) const;
    double valueAt(double x, double width) const;

    QWidget* trackRow() const { return track_; }
    QLabel* valueLabel() const { return valueLabel_; }

signals:
    void valueEdited(double value);
    void editingChanged(bool editing);

protected:
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class GradientTrackRow;
    void applyColors();
    void dragTo(double x);
    void endDrag();

    double lower_;
    double upper_;
    double value_ = 0;
    bool dragging_ = false;
    QGradientStops gradient_;
    QLabel* titleLabel_ = nullptr;
    QLabel* valueLabel_ = nullptr;
    QWidget* track_ = nullptr;
};

}  // namespace quill

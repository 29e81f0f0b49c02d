#pragma once
#include <QSlider>
#include <QWidget>

#include <optional>

// The tool panels' slider over a range of doubles: it writes its value on every
// movement of the knob, reports exactly when a mouse drag begins and ends (so the
// editor can make one drag one undo entry), and is never pulled back by the model
// while the user still holds the knob.
//
// EditingSlider maps the range onto integer positions: `freePositions` (10,000)
// for a free slider, so the knob follows the mouse; with tick marks, one position
// per mark. Tick marks show, and the knob snaps to them, only when the step is at
// least 1 and the range holds at most 11 whole steps (n = round((upper − lower) /
// step), halves away from zero, n + 1 ≤ 12 marks). A step that is absent, not
// positive or not finite, and a range that is not finite (or whose interval count
// does not fit a 64-bit integer), give a free slider without marks.
//
// Writing: every change of the knob (mouse, track click, keyboard) emits
// valueEdited(v) with v = round(knob / step) × step (halves away from zero) when a
// step is set, else the knob's value. A mouse press on the slider, on the knob or
// on the track (which jumps the knob there), emits editingChanged(true) before its
// first value and editingChanged(false) after its last one, at the release or when
// the slider is hidden mid-drag: one false per true. Keyboard changes are written
// without that bracket.
//
// Showing: setValue(v) is the model's value. It moves the knob only while no mouse
// drag runs and only when v differs from the knob by more than 0.0001; it never
// emits valueEdited, so a value outside the range is shown at the end of the track
// and never written back. Main thread only.
namespace quill {

class EditingSlider final : public QSlider {
    Q_OBJECT
public:
    explicit EditingSlider(QWidget* parent = nullptr);
    bool isTracking() const { return tracking_; }

signals:
    void editingChanged(bool editing);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void endTracking();
    bool tracking_ = false;
};

class ContinuousSlider final : public QWidget {
    Q_OBJECT
public:
    static constexpr int freePositions = 10000;
    static constexpr int maxTickMarks = 12;
    static constexpr double feedbackTolerance = 0.0001;

    ContinuousSlider(double lower, double upper, std::optional<double> step = std::nullopt,
                     QWidget* parent = nullptr);

    void setRange(double lower, double upper);
    void setStep(std::optional<double> step);
    double lower() const { return lower_; }
    double upper() const { return upper_; }
    std::optional<double> step() const { return step_; }

    // The model's value (see above).
    void setValue(double value);
    // Where the knob stands, as a value of the range (unrounded).
    double knobValue() const { return knob_; }
    bool isTracking() const { return slider_->isTracking(); }
    // Number of tick marks shown (0: a free slider).
    int tickMarkCount() const { return tickMarks_; }
    EditingSlider* nativeSlider() const { return slider_; }

    // The value written for a knob at `value`: rounded to the step when one is set.
    static double writtenValue(double value, std::optional<double> step);
    // Tick marks for a step over a range: n + 1 when step ≥ 1 and n + 1 ≤ 12, else 0.
    static int tickMarkCount(double lower, double upper, std::optional<double> step);

signals:
    void valueEdited(double value);
    void editingChanged(bool editing);

private:
    void configure();
    void placeKnob();
    double valueAt(int position) const;
    int positionOf(double value) const;

    double lower_;
    double upper_;
    std::optional<double> step_;
    double knob_;
    std::optional<double> model_;  // the latest value the model showed
    int tickMarks_ = 0;
    EditingSlider* slider_;
};

}  // namespace quill

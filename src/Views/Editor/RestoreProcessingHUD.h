#pragma once
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QShortcut;

// The small floating panel shown over the preview while a restore run reports
// progress: a determinate ring, the progress as a whole percentage, the time left
// when the run knows it, and a Cancel button that Escape also presses.
//
//   ring     36 px, the fraction p clamped to 0...1 (NaN counts as 0) as an
//            accent arc from the top, clockwise, over a hairline track
//   percent  percentText(p) in the title3 font, ink
//   left     timeLeftText(seconds) in the caption font, muted ink; hidden while the
//            editor has no estimate (restoreTimeLeft)
//   Cancel   "common.cancel"; pressing it, or Escape while the keyboard focus is
//            inside the panel's parent (the preview column), calls onCancel
//   frame    column centred, 12 apart, padded 20, at least 160 wide, translucent
//            raised fill with a hairline, corner radius 14
//
// The panel keeps no state of its own: its owner creates it with the current
// progress, updates it through setProgress and deletes it when the run's progress
// is gone. Cancelling does not hide it. The Escape shortcut lives in the parent's
// context, so a window-wide Escape (focus preview) is not made ambiguous by it
// while the focus is elsewhere; it goes with the panel. Main thread only.
namespace quill {

class RestoreProcessingHUD : public QWidget {
    Q_OBJECT
public:
    RestoreProcessingHUD(double progress, std::function<void()> onCancel, QWidget* parent = nullptr);
    ~RestoreProcessingHUD() override;

    void setProgress(double progress);
    double progress() const { return progress_; }
    void setTimeLeft(std::optional<double> seconds);
    // The fraction the ring shows: p clamped to 0...1, NaN and −∞ as 0, +∞ as 1.
    double ringFraction() const;

    // "N%" with n = 0 when p ≤ 0 or NaN, else round(min(p, 1) × 100), halves away from zero.
    static QString percentText(double progress);
    // Under a minute: "restore.timeLeftUnderAMinute"; else "restore.timeLeftMinutes"
    // with the minutes rounded up; none (or not a number): empty.
    static QString timeLeftText(std::optional<double> seconds);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QLabel* percentLabel() const { return percent_; }
    QLabel* timeLeftLabel() const { return timeLeft_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    double progress_ = 0;
    std::function<void()> onCancel_;
    QWidget* ring_ = nullptr;
    QLabel* percent_ = nullptr;
    QLabel* timeLeft_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPointer<QShortcut> escape_;
};

}  // namespace quill

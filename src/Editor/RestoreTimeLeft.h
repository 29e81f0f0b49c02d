#pragma once
#include <optional>
#include <utility>

// The time left of one stage of a restore run (the tiled upscale), from the
// stage's own progress reports.
//
// The first report above 0 (the first tile done, which also paid for loading and
// warming up the model) starts the measurement; every later report that advances
// the fraction gives the stage's seconds left as
//   left = (t − t₁) / (f − f₁) × (1 − f)
// with (t₁, f₁) that first report and (t, f) the latest, the times in seconds on one
// steady clock. Reports that do not advance the fraction leave the estimate as it
// was; before two advancing reports there is none. A fraction is clamped to 0...1.
//
// Threads: a plain value; its owner (the editor model, main thread) serialises it.
namespace quill {

class StageTimeLeft {
public:
    // Records a report and returns the estimate after it.
    std::optional<double> report(double fraction, double seconds);
    std::optional<double> estimate() const { return estimate_; }

private:
    std::optional<std::pair<double, double>> first_;  // (fraction, seconds)
    double latest_ = 0;
    std::optional<double> estimate_;
};

}  // namespace quill

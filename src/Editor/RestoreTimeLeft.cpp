/*
 * Estimates a stage's remaining seconds from the average speed since its first report above zero.
 */
#include "Editor/RestoreTimeLeft.h"

#include <algorithm>
#include <cmath>

namespace quill {

std::optional<double> StageTimeLeft::report(double fraction, double seconds) {
    if (std::isnan(fraction) || !std::isfinite(seconds)) return estimate_;
    const double f = std::clamp(fraction, 0.0, 1.0);
    if (!first_) {
        if (f > 0) first_ = std::pair{f, seconds}, latest_ = f;
        return estimate_;
    }
    if (f <= latest_) return estimate_;
    latest_ = f;
    // The check above keeps the divisor positive. Reports (0.25, 10 s) and (0.5, 30 s) give rate
    // 80, so 40 s left.
    const double rate = std::max(seconds - first_->second, 0.0) / (f - first_->first);
    estimate_ = rate * (1 - f);
    return estimate_;
}

}  // namespace quill

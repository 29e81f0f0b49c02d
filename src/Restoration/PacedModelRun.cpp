/*
 * Keeps the latest measured seconds per pixel and turns it into an expected duration and a capped
 * progress fraction.
 */
#include "Restoration/PacedModelRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quill {

void ModelRunRate::record(double pixels, double seconds) {
    // The negated comparison refuses NaN as well; a refused measurement leaves the earlier rate in
    // place.
    if (!(pixels >= 1) || !std::isfinite(seconds) || seconds <= 0) return;
    secondsPerPixel_.store(seconds / pixels, std::memory_order_relaxed);
}

std::optional<double> ModelRunRate::expectedSeconds(double pixels) const {
    const double rate = secondsPerPixel_.load(std::memory_order_relaxed);
    if (!(rate > 0) || !(pixels >= 1)) return std::nullopt;
    return rate * pixels;
}

PacingClock PacingClock::steady() {
    return {[] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); },
            [](std::future<void>& done, double seconds) {
                return done.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready;
            }};
}

double pacedFraction(double elapsed, double expected) {
    if (!(expected > 0) || !(elapsed > 0)) return 0;
    // With 20 s expected, 5 s gives 0.25, and from 19 s on the fraction stays at 0.95.
    return std::min(elapsed / expected, kPacedRunCap);
}

}  // namespace quill

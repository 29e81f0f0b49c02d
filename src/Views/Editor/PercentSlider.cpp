/*
 * Converts between stored fractions and whole percentages; a value that goes through both
 * functions comes back rounded to a hundredth.
 */
#include "Views/Editor/PercentSlider.h"

#include <algorithm>
#include <cmath>

namespace quill::PercentSlider {

double shown(double stored) { return std::round(100 * stored); }

double stored(double shown) {
    if (std::isnan(shown)) return 0;
    return std::clamp(std::round(shown), 0.0, 100.0) / 100;
}

}  // namespace quill::PercentSlider

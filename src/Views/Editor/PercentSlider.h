#pragma once

// The conversion of the look panel's percentage sliders (blend, film grain
// strength, vignette): a stored fraction v (0…1) shows as round(100·v); a slider
// value s stores min(max(round(s), 0), 100) / 100. Both round halves away from
// zero, so 0.335 shows 34 and 56.5 stores 0.57; s ≤ 0 and a non-number store 0.
// Pure functions, any thread.
namespace quill::PercentSlider {

double shown(double stored);
double stored(double shown);

}  // namespace quill::PercentSlider

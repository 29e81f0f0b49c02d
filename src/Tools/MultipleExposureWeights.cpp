/*
 * Turns transparency flags, and optionally capture data, into one blend weight per layer, with the
 * opaque layers' weights adding up to 1 apart from rounding.
 */
#include "Tools/MultipleExposureWeights.h"

#include <cmath>

namespace quill {

std::vector<double> equalLayerWeights(const std::vector<bool>& hasTransparency) {
    // Counted first because each share needs the total. With no opaque layer the division is never
    // reached. Flags {false, true, false} give 0.5, 1, 0.5.
    std::size_t opaque = 0;
    for (bool transparent : hasTransparency) opaque += transparent ? 0 : 1;
    std::vector<double> weights;
    for (bool transparent : hasTransparency) weights.push_back(transparent ? 1.0 : 1.0 / double(opaque));
    return weights;
}

std::optional<std::vector<double>> exifExposureWeights(const std::vector<bool>& hasTransparency,
                                                       const std::vector<std::optional<double>>& exposureSeconds,
                                                       const std::vector<std::optional<int>>& iso,
                                                       const std::vector<std::optional<double>>& aperture) {
    const std::size_t count = hasTransparency.size();
    if (count == 0 || exposureSeconds.size() != count || iso.size() != count || aperture.size() != count)
        return std::nullopt;
    std::vector<double> w(count, 0);
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (hasTransparency[i]) continue;
        const std::optional<double> t = exposureSeconds[i], n = aperture[i];
        if (!t || !iso[i] || !n) return std::nullopt;
        // The comparisons are written negated so that NaN, which fails every comparison, is
        // rejected too.
        if (!(*t > 0) || !std::isfinite(*t) || *iso[i] < 1 || !(*n > 0) || !std::isfinite(*n)) return std::nullopt;
        const double v = *t * double(*iso[i]) / (*n * *n);
        // Finite inputs can still overflow or underflow here.
        if (!(v > 0) || !std::isfinite(v)) return std::nullopt;
        w[i] = std::pow(v, 0.25);
        if (!(w[i] > 0) || !std::isfinite(w[i])) return std::nullopt;
        sum += w[i];
    }
    if (!(sum > 0) || !std::isfinite(sum)) return std::nullopt;
    std::vector<double> weights;
    // Example at 1 s and ISO 100: N = 2.5 gives v = 16 and w = 2, N = 10 gives v = 1 and w = 1, so
    // the weights are 2/3 and 1/3.
    for (std::size_t i = 0; i < count; ++i) weights.push_back(hasTransparency[i] ? 1.0 : w[i] / sum);
    return weights;
}

}  // namespace quill

#pragma once
#include <cstdint>
#include <optional>
#include <vector>

// Blend weights of the layers of a multiple exposure, one per layer in list order. A
// layer with transparency is laid over the blend rather than blended, so it always
// gets 1 and takes no share.
namespace quill {

// Equal shares: with n layers without transparency, each of them gets 1/n.
std::vector<double> equalLayerWeights(const std::vector<bool>& hasTransparency);

// Shares from the capture data, growing with the light each photo gathered: for every
// layer without transparency v = t·ISO / N² (t exposure seconds, N the f-number) and
// w = v^¼, then w / Σw; so a photo that gathered sixteen times the light counts twice.
// Nothing when the lists are empty or of different lengths, when some opaque layer
// lacks a value or has t ≤ 0, ISO < 1 or N ≤ 0 (or any of them not finite), when v or
// w is not finite and above 0, or when Σw is not (no opaque layer).
std::optional<std::vector<double>> exifExposureWeights(const std::vector<bool>& hasTransparency,
                                                       const std::vector<std::optional<double>>& exposureSeconds,
                                                       const std::vector<std::optional<int>>& iso,
                                                       const std::vector<std::optional<double>>& aperture);

}  // namespace quill

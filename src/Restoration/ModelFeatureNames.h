#pragma once
#include "Platform/ML/MLModelDescription.h"

#include <optional>
#include <string>
#include <vector>

// Which input a holder feeds and which output it reads, chosen from the model's
// description by the holder's rule. A name a rule falls back to ("image",
// "output") is used even when the model lacks it; the prediction then fails and
// is handled as a prediction error.
namespace quill {

struct ModelFeatureNames {
    std::string input;
    std::string output;
    bool operator==(const ModelFeatureNames&) const = default;
};

// The first feature of a kind, in the model's order.
std::optional<std::string> firstFeatureOfKind(const std::vector<MLFeatureDescription>& features, MLFeatureKind kind);
// The smallest name by plain byte comparison.
std::optional<std::string> firstFeatureNameAscending(const std::vector<MLFeatureDescription>& features);

// Input: first image, else first name ascending, else "image". Output: first
// multi-array, else first image, else first name ascending, else "output".
ModelFeatureNames superResolutionFeatureNames(const MLModelDescription& description);
// Input "image"; output "ab_channels" when the model has it, else "ab".
ModelFeatureNames colorizationFeatureNames(const MLModelDescription& description);
// Input: the first listed. Output: the first whose lower-cased name contains
// "depth", else the first listed.
ModelFeatureNames depthFeatureNames(const MLModelDescription& description);
// Denoise and deblur: first name ascending on each side, else "image" / "output".
ModelFeatureNames ascendingFeatureNames(const MLModelDescription& description);

// The denoiser's inputs: the image is the first input name ascending other than
// "noise_map" (else "image"); `noiseMap` is "noise_map" when the model has that
// input. Output: first name ascending, else "output".
struct DenoiseFeatureNames {
    std::string image;
    std::optional<std::string> noiseMap;
    std::string output;
    bool operator==(const DenoiseFeatureNames&) const = default;
};
DenoiseFeatureNames denoiseFeatureNames(const MLModelDescription& description);

}  // namespace quill

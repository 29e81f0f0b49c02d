/*
 * Chooses model input and output names by searching the feature lists in a description, one rule
 * for each kind of model. The rules chain two small searches and end in fixed names, so a caller
 * gets a name even from empty lists. Nothing here checks that a fallback name exists in the model.
 */
#include "Restoration/ModelFeatureNames.h"

#include <algorithm>
#include <cctype>

namespace quill {

std::optional<std::string> firstFeatureOfKind(const std::vector<MLFeatureDescription>& features, MLFeatureKind kind) {
    for (const auto& f : features)
        if (f.kind == kind) return f.name;
    return std::nullopt;
}

std::optional<std::string> firstFeatureNameAscending(const std::vector<MLFeatureDescription>& features) {
    // Without this test an empty list would make min_element return the end iterator, which must
    // not be dereferenced.
    if (features.empty()) return std::nullopt;
    const auto it = std::min_element(features.begin(), features.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return it->name;
}

ModelFeatureNames superResolutionFeatureNames(const MLModelDescription& d) {
    // Each or_else step runs only when the steps before it found nothing, so their order is the
    // order of preference.
    std::string input = firstFeatureOfKind(d.inputs, MLFeatureKind::image)
                            .or_else([&] { return firstFeatureNameAscending(d.inputs); })
                            .value_or("image");
    std::string output = firstFeatureOfKind(d.outputs, MLFeatureKind::multiArray)
                             .or_else([&] { return firstFeatureOfKind(d.outputs, MLFeatureKind::image); })
                             .or_else([&] { return firstFeatureNameAscending(d.outputs); })
                             .value_or("output");
    return {std::move(input), std::move(output)};
}

ModelFeatureNames colorizationFeatureNames(const MLModelDescription& d) {
    return {"image", d.output("ab_channels") ? "ab_channels" : "ab"};
}

ModelFeatureNames depthFeatureNames(const MLModelDescription& d) {
    std::string input = d.inputs.empty() ? "image" : d.inputs.front().name;
    std::string output = d.outputs.empty() ? "output" : d.outputs.front().name;
    for (const auto& f : d.outputs) {
        std::string lower = f.name;
        // The cast to unsigned char is needed because tolower is undefined for negative values.
        // Only the copy is lowered: "Depth_Out" matches and is returned with its own spelling.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (lower.find("depth") != std::string::npos) {
            output = f.name;
            break;
        }
    }
    return {std::move(input), std::move(output)};
}

ModelFeatureNames ascendingFeatureNames(const MLModelDescription& d) {
    return {firstFeatureNameAscending(d.inputs).value_or("image"), firstFeatureNameAscending(d.outputs).value_or("output")};
}

DenoiseFeatureNames denoiseFeatureNames(const MLModelDescription& d) {
    static const std::string noiseMap = "noise_map";
    std::vector<MLFeatureDescription> images;
    // The noise map must be left out before sorting, because an image input named "x" would
    // otherwise lose to "noise_map".
    for (const auto& f : d.inputs)
        if (f.name != noiseMap) images.push_back(f);
    return {firstFeatureNameAscending(images).value_or("image"),
            d.input(noiseMap) ? std::optional(noiseMap) : std::nullopt,
            firstFeatureNameAscending(d.outputs).value_or("output")};
}

}  // namespace quill

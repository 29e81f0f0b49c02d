#pragma once
#include "Platform/ML/MLTensor.h"
#include "Platform/RawValue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What a loaded model tells about its inputs and outputs. Names, element types and
// shapes come from the model file itself; what ONNX cannot say (whether a tensor is
// an image, its value range and channel order, the preferred size of a flexible
// image) comes from the optional JSON manifest beside the model (docs/models.md).
namespace quill {

enum class MLFeatureKind { image, multiArray };
constexpr auto rawValueTable(MLFeatureKind) {
    return std::array{std::pair{MLFeatureKind::image, "image"}, std::pair{MLFeatureKind::multiArray, "multiArray"}};
}

// The value range of a model's tensor: `unit` 0...1, `byte` 0...255, `detect`
// decided from the data when it is read (outputs only).
enum class MultiArrayValueRange { unit, byte, detect };
constexpr auto rawValueTable(MultiArrayValueRange) {
    return std::array{std::pair{MultiArrayValueRange::unit, "unit"}, std::pair{MultiArrayValueRange::byte, "byte"},
                      std::pair{MultiArrayValueRange::detect, "detect"}};
}

enum class MLChannelOrder { rgb, bgr };
constexpr auto rawValueTable(MLChannelOrder) {
    return std::array{std::pair{MLChannelOrder::rgb, "RGB"}, std::pair{MLChannelOrder::bgr, "BGR"}};
}

// How the size of an image feature may vary: `unspecified` is one fixed size,
// `range` any size (within the model's own limits). `enumerated` is kept for
// completeness of the holders' rules; ONNX models never report it.
enum class MLImageSizeConstraintType { unspecified, enumerated, range };

struct MLImageConstraint {
    int pixelsWide = 0;  // the fixed size, or the preferred size of a flexible image (0 when none is known)
    int pixelsHigh = 0;
    MLImageSizeConstraintType sizeType = MLImageSizeConstraintType::unspecified;
    MLChannelOrder channelOrder = MLChannelOrder::rgb;
    MultiArrayValueRange range = MultiArrayValueRange::unit;

    bool operator==(const MLImageConstraint&) const = default;
};

struct MLFeatureDescription {
    std::string name;
    MLFeatureKind kind = MLFeatureKind::multiArray;
    MLElementType elementType = MLElementType::float32;
    bool isTensor = true;
    std::vector<std::int64_t> shape;  // -1 for a dimension the model leaves open
    std::optional<MLImageConstraint> imageConstraint;  // image features only
    // The manifest's value range of a multi-array, when it gives one.
    std::optional<MultiArrayValueRange> valueRange;
};

struct MLModelDescription {
    std::vector<MLFeatureDescription> inputs;   // in the model's order
    std::vector<MLFeatureDescription> outputs;  // in the model's order

    const MLFeatureDescription* input(const std::string& name) const;
    const MLFeatureDescription* output(const std::string& name) const;
};

inline const MLFeatureDescription* MLModelDescription::input(const std::string& name) const {
    for (const auto& f : inputs)
        if (f.name == name) return &f;
    return nullptr;
}
inline const MLFeatureDescription* MLModelDescription::output(const std::string& name) const {
    for (const auto& f : outputs)
        if (f.name == name) return &f;
    return nullptr;
}

}  // namespace quill

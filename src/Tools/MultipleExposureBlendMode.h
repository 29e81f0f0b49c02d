#pragma once
#include "Platform/RawValue.h"

#include <array>
#include <utility>

namespace quill {

// How the opaque layers of a multiple exposure combine (MultipleExposureRenderer):
// `normal` lays them over one another with their opacity, `weighted` takes the
// weighted mean of the layers covering a pixel, `additive` adds them (clipped at
// white) and `screen` multiplies their inverses. Layers with transparency are always
// laid on top with ordinary alpha compositing. Stored by raw value; any other text
// names no mode. The declaration order is the order the mode picker lists them in.
enum class MultipleExposureBlendMode { normal, weighted, additive, screen };

constexpr auto rawValueTable(MultipleExposureBlendMode) {
    using M = MultipleExposureBlendMode;
    return std::array{std::pair{M::normal, "normal"}, std::pair{M::weighted, "weighted"},
                      std::pair{M::additive, "additive"}, std::pair{M::screen, "screen"}};
}

// The localisation key of the mode's label in the picker.
constexpr const char* labelKey(MultipleExposureBlendMode mode) {
    switch (mode) {
    case MultipleExposureBlendMode::normal: return "multipleExposure.blendNormal";
    case MultipleExposureBlendMode::weighted: return "multipleExposure.blendWeighted";
    case MultipleExposureBlendMode::additive: return "multipleExposure.blendAdditive";
    case MultipleExposureBlendMode::screen: return "multipleExposure.blendScreen";
    }
    return "";
}

}  // namespace quill

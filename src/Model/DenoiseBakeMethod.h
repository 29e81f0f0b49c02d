#pragma once
#include "Platform/RawValue.h"

#include <array>
#include <utility>

namespace quill {

// How a denoise bake was made: the model-free wavelet denoiser or the neural one.
// Stored by raw value in sidecars and result-cache recipes.
enum class DenoiseBakeMethod { wavelet, neural };

constexpr auto rawValueTable(DenoiseBakeMethod) {
    return std::array{std::pair{DenoiseBakeMethod::wavelet, "wavelet"}, std::pair{DenoiseBakeMethod::neural, "neural"}};
}

}  // namespace quill

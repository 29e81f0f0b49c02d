#pragma once
#include "Platform/RawValue.h"

#include <QString>

#include <array>
#include <utility>

namespace quill {

// How a denoise bake was made: the model-free wavelet denoiser or the neural one.
// Stored by raw value in sidecars and result-cache recipes.
enum class DenoiseBakeMethod { wavelet, neural };

constexpr auto rawValueTable(DenoiseBakeMethod) {
    return std::array{std::pair{DenoiseBakeMethod::wavelet, "wavelet"}, std::pair{DenoiseBakeMethod::neural, "neural"}};
}

// Localised, under the keys "Wavelet" and "Neural".
QString title(DenoiseBakeMethod method);

}  // namespace quill

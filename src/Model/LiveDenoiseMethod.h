#pragma once
#include "Platform/RawValue.h"

#include <array>
#include <utility>

namespace quill {

// Which live (not baked) denoise the detail stage runs. An edit holds it as an
// optional value, and no value means `smoothing`. Unlike the other enumerations
// of an edit, an unknown stored name is not an error: it reads as no value.
enum class LiveDenoiseMethod { smoothing, wavelet };

constexpr auto rawValueTable(LiveDenoiseMethod) {
    return std::array{std::pair{LiveDenoiseMethod::smoothing, "smoothing"}, std::pair{LiveDenoiseMethod::wavelet, "wavelet"}};
}

}  // namespace quill

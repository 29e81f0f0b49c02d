#pragma once
#include "Platform/RawValue.h"

#include <array>
#include <utility>

namespace quill {

// Photo frame of an edit, persisted by raw value; `none` draws no frame.
enum class PhotoFrameStyle { none, white, black, instantWhite, instantBlack };

constexpr auto rawValueTable(PhotoFrameStyle) {
    using F = PhotoFrameStyle;
    return std::array{std::pair{F::none, "none"}, std::pair{F::white, "white"}, std::pair{F::black, "black"},
                      std::pair{F::instantWhite, "instantWhite"}, std::pair{F::instantBlack, "instantBlack"}};
}

}  // namespace quill

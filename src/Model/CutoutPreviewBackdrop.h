#pragma once
#include "Platform/RawValue.h"

#include <array>
#include <utility>

namespace quill {

// What the preview draws behind a photo whose background was removed: a
// checkerboard that shows the transparency, or a plain white, light grey or dark
// grey surface. The editor keeps the choice; the views draw it.
enum class CutoutPreviewBackdrop { transparent, white, light, dark };

constexpr auto rawValueTable(CutoutPreviewBackdrop) {
    using B = CutoutPreviewBackdrop;
    return std::array{std::pair{B::transparent, "transparent"}, std::pair{B::white, "white"},
                      std::pair{B::light, "light"}, std::pair{B::dark, "dark"}};
}

}  // namespace quill

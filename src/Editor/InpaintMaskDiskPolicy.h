#pragma once
#include "Platform/RawValue.h"

#include <array>
#include <utility>

namespace quill {

// Whether the mask file beside the photo follows the editor's mask canvas. Only
// under mirrorCanvas does saving the sidecar write (or delete) the mask file;
// under unknown the file on disk is left alone, because the canvas may not yet
// hold what the file holds (a mask still loading, a photo just opened).
enum class InpaintMaskDiskPolicy { unknown, mirrorCanvas };

constexpr auto rawValueTable(InpaintMaskDiskPolicy) {
    using P = InpaintMaskDiskPolicy;
    return std::array{std::pair{P::unknown, "unknown"}, std::pair{P::mirrorCanvas, "mirrorCanvas"}};
}

}  // namespace quill

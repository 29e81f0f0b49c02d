#pragma once
#include "Platform/RawValue.h"

#include <array>
#include <utility>

namespace quill {

// Where a deblur bake replaces the photo's pixels: everywhere, only on the
// segmented subject, or only around it. Stored by raw value; any other text
// names no region.
enum class DeblurRegionMode { full, subject, background };

constexpr auto rawValueTable(DeblurRegionMode) {
    using R = DeblurRegionMode;
    return std::array{std::pair{R::full, "full"}, std::pair{R::subject, "subject"},
                      std::pair{R::background, "background"}};
}

}  // namespace quill

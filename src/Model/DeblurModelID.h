#pragma once
#include "Platform/RawValue.h"

#include <array>
#include <utility>

namespace quill {

// The two deblurring networks: one trained on camera-shake footage (GoPro), one on
// motion-blurred video (REDS). Stored by raw value in sidecars and result-cache
// recipes. Which of them are installed is decided by the restoration layer.
enum class DeblurModelID { gopro, reds };

constexpr auto rawValueTable(DeblurModelID) {
    return std::array{std::pair{DeblurModelID::gopro, "gopro"}, std::pair{DeblurModelID::reds, "reds"}};
}

}  // namespace quill

#pragma once
#include "Platform/RawValue.h"

#include <array>
#include <utility>

namespace quill {

// The face-restoration networks the restore run can use. Sidecars, profile steps
// and settings store the raw value; an unknown stored name names no model.
enum class FaceRestoreModelID { gfpgan12, gfpgan13, gfpgan14 };

constexpr auto rawValueTable(FaceRestoreModelID) {
    using M = FaceRestoreModelID;
    return std::array{std::pair{M::gfpgan12, "gfpgan12"}, std::pair{M::gfpgan13, "gfpgan13"},
                      std::pair{M::gfpgan14, "gfpgan14"}};
}

}  // namespace quill

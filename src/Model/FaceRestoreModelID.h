#pragma once
#include <QString>

#include "Platform/RawValue.h"

#include <array>
#include <utility>

namespace quill {

// The face-restoration networks, persisted by raw value (an unknown name does not
// read). Which of them are installed, and which one the user prefers, is decided
// by the restoration layer.
enum class FaceRestoreModelID { gfpgan12, gfpgan13, gfpgan14 };

constexpr auto rawValueTable(FaceRestoreModelID) {
    using F = FaceRestoreModelID;
    return std::array{std::pair{F::gfpgan12, "gfpgan12"}, std::pair{F::gfpgan13, "gfpgan13"},
                      std::pair{F::gfpgan14, "gfpgan14"}};
}

// Localised ("faceModel.gfpgan14.title").
QString title(FaceRestoreModelID model);
// Localised ("faceModel.gfpgan14.subtitle").
QString subtitle(FaceRestoreModelID model);

}  // namespace quill

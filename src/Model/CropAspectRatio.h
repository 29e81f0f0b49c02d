#pragma once
#include <QString>

#include "Platform/RawValue.h"

#include <array>
#include <utility>

namespace quill {

// Crop aspect choices of an edit, persisted by raw value. `original` keeps the
// photo's own proportions; `free` uses the edit's cropFreeAspect when it has one.
enum class CropAspectRatio { original, free, square, ratio3x4, ratio2x3, ratio4x3, ratio3x2, ratio16x9, ratio9x16 };

constexpr auto rawValueTable(CropAspectRatio) {
    using C = CropAspectRatio;
    return std::array{std::pair{C::original, "original"}, std::pair{C::free, "free"},
                      std::pair{C::square, "square"},     std::pair{C::ratio3x4, "ratio3x4"},
                      std::pair{C::ratio2x3, "ratio2x3"}, std::pair{C::ratio4x3, "ratio4x3"},
                      std::pair{C::ratio3x2, "ratio3x2"}, std::pair{C::ratio16x9, "ratio16x9"},
                      std::pair{C::ratio9x16, "ratio9x16"}};
}

// Label of the aspect pickers and step summaries: localised for `original` and
// `free` ("crop.original"), the ratio itself ("3:2") for the others.
QString title(CropAspectRatio aspect);

}  // namespace quill

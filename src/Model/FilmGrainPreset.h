#pragma once
#include "Platform/RawValue.h"

#include <array>
#include <utility>

namespace quill {

// Grain character of an edit, persisted by raw value; `off` adds no grain.
enum class FilmGrainPreset { off, fine, medium, coarse };

constexpr auto rawValueTable(FilmGrainPreset) {
    using F = FilmGrainPreset;
    return std::array{std::pair{F::off, "off"}, std::pair{F::fine, "fine"}, std::pair{F::medium, "medium"},
                      std::pair{F::coarse, "coarse"}};
}

}  // namespace quill

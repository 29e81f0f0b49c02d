#pragma once
#include "Platform/RawValue.h"

#include <QString>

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

// Localised display name ("adjust.filmGrainFine", …), looked up on every call. The
// grain each preset stands for belongs to the renderer (Render/FilmGrain.h).
QString title(FilmGrainPreset preset);

}  // namespace quill

#pragma once
#include <QString>

#include "Platform/RawValue.h"

#include <array>
#include <utility>

namespace quill {

// The file format of a profile's copies; `matchSource` keeps the source's format.
// Declared in the order the picker shows them.
enum class ProfileOutputFormat { matchSource, heic, jpeg, png };

constexpr auto rawValueTable(ProfileOutputFormat) {
    using F = ProfileOutputFormat;
    return std::array{std::pair{F::matchSource, "matchSource"}, std::pair{F::heic, "heic"}, std::pair{F::jpeg, "jpeg"},
                      std::pair{F::png, "png"}};
}

// Localised ("profileOutputFormat.jpeg").
QString title(ProfileOutputFormat format);

}  // namespace quill

#pragma once
#include <QString>

#include "Platform/RawValue.h"

#include <array>
#include <utility>

namespace quill {

// Where a profile's copies go. `askEachTime` asks through a save panel at each
// export, so it cannot serve a batch run; `fixedFolder` uses the profile's
// bookmarked folder; `besideOriginal` the folder of each source photo.
enum class ProfileDestination { askEachTime, fixedFolder, besideOriginal };

constexpr auto rawValueTable(ProfileDestination) {
    using D = ProfileDestination;
    return std::array{std::pair{D::askEachTime, "askEachTime"}, std::pair{D::fixedFolder, "fixedFolder"},
                      std::pair{D::besideOriginal, "besideOriginal"}};
}

// Localised ("profileDestination.fixedFolder").
QString title(ProfileDestination destination);

}  // namespace quill

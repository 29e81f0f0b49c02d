#pragma once
#include <QString>

#include "Model/ProfileDestination.h"
#include "Platform/RawValue.h"

#include <array>
#include <utility>
#include <vector>

namespace quill {

// How the names of a profile's copies are built.
enum class ProfileNamingStyle { keepName, prefix, dateTime, dateSerial };

constexpr auto rawValueTable(ProfileNamingStyle) {
    using N = ProfileNamingStyle;
    return std::array{std::pair{N::keepName, "keepName"}, std::pair{N::prefix, "prefix"},
                      std::pair{N::dateTime, "dateTime"}, std::pair{N::dateSerial, "dateSerial"}};
}

// Localised ("profileNaming.dateSerial").
QString title(ProfileNamingStyle style);

// The styles offered for a destination. Beside the original, keeping the name
// would write over the source, so `keepName` is not offered there.
std::vector<ProfileNamingStyle> namingStyleOptions(ProfileDestination destination);

}  // namespace quill

#pragma once
#include <QString>

#include "Platform/RawValue.h"

#include <array>
#include <utility>

namespace quill {

// The colour label of a profile's chip.
enum class ProfileColorLabel { teal, amber, rose, indigo, olive, slate };

constexpr auto rawValueTable(ProfileColorLabel) {
    using C = ProfileColorLabel;
    return std::array{std::pair{C::teal, "teal"},     std::pair{C::amber, "amber"}, std::pair{C::rose, "rose"},
                      std::pair{C::indigo, "indigo"}, std::pair{C::olive, "olive"}, std::pair{C::slate, "slate"}};
}

// An opaque colour in sRGB, components 0…1.
struct ProfileLabelColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const ProfileLabelColor&) const = default;
};

// "Teal", "Amber", "Rose", "Indigo", "Olive" are the same in every language;
// only "Slate" is localised ("profileColor.slate").
QString title(ProfileColorLabel label);
ProfileLabelColor color(ProfileColorLabel label);

}  // namespace quill

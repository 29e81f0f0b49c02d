/*
 * Looks up naming style titles by raw value and lists the styles that suit a destination.
 */
#include "Model/ProfileNamingStyle.h"

#include "Platform/L10n.h"

namespace quill {

QString title(ProfileNamingStyle style) { return L10n::text(QStringLiteral("profileNaming.") + rawValue(style)); }

std::vector<ProfileNamingStyle> namingStyleOptions(ProfileDestination destination) {
    using N = ProfileNamingStyle;
    if (destination == ProfileDestination::besideOriginal) return {N::prefix, N::dateTime, N::dateSerial};
    // Both askEachTime and fixedFolder get the full list.
    return {N::keepName, N::prefix, N::dateTime, N::dateSerial};
}

}  // namespace quill

/*
 * Looks up a destination's title under a key that ends in its raw value.
 */
#include "Model/ProfileDestination.h"

#include "Platform/L10n.h"

namespace quill {

QString title(ProfileDestination destination) {
    return L10n::text(QStringLiteral("profileDestination.") + rawValue(destination));
}

}  // namespace quill

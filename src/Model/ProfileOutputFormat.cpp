/*
 * Looks up a format's title under a key that ends in its raw value.
 */
#include "Model/ProfileOutputFormat.h"

#include "Platform/L10n.h"

namespace quill {

QString title(ProfileOutputFormat format) { return L10n::text(QStringLiteral("profileOutputFormat.") + rawValue(format)); }

}  // namespace quill

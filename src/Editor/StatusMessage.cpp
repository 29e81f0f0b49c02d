/*
 * Formats the message, then nests it with the separately looked-up reason when one is set.
 */
#include "Editor/StatusMessage.h"

#include "Platform/L10n.h"

namespace quill {

QString StatusMessage::text() const {
    const QString message = L10n::format(key, arguments);
    return reasonKey.isEmpty() ? message : L10n::format("status.withReason", message, L10n::text(reasonKey));
}

}  // namespace quill

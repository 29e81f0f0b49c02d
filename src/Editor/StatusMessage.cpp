#include "Editor/StatusMessage.h"

#include "Platform/L10n.h"

namespace quill {

QString StatusMessage::text() const {
    return L10n::format(key, arguments);
}

}  // namespace quill

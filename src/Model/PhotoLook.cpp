/*
 * Builds a translation key from a look's raw value and has L10n resolve it, with a fixed stem for
 * dokument instead.
 */
#include "Model/PhotoLook.h"

#include "Platform/L10n.h"

namespace quill {
namespace {

QString titleStem(PhotoLook look) {
    if (look == PhotoLook::dokument) return QStringLiteral("look.desaturated");
    return QStringLiteral("look.") + rawValue(look);
}

}  // namespace

QString title(PhotoLook look) { return L10n::text(titleStem(look)); }

QString macTitle(PhotoLook look) { return L10n::text(titleStem(look) + QStringLiteral("Mac")); }

}  // namespace quill

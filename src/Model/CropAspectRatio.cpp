/*
 * Turns a crop aspect into the label the pickers show.
 */
#include "Model/CropAspectRatio.h"

#include "Platform/L10n.h"

namespace quill {

QString title(CropAspectRatio aspect) {
    using C = CropAspectRatio;
    switch (aspect) {
    case C::original: return L10n::text("crop.original");
    case C::free: return L10n::text("crop.free");
    case C::square: return QStringLiteral("1:1");
    case C::ratio3x4: return QStringLiteral("3:4");
    case C::ratio2x3: return QStringLiteral("2:3");
    case C::ratio4x3: return QStringLiteral("4:3");
    case C::ratio3x2: return QStringLiteral("3:2");
    case C::ratio16x9: return QStringLiteral("16:9");
    case C::ratio9x16: return QStringLiteral("9:16");
    }
    // Reached only by a value outside the enumeration. With no default case above, compilers can
    // warn when a new aspect has no label.
    return {};
}

}  // namespace quill

/*
 * Forms the localisation keys of a model's title and subtitle from its raw value, so renaming one
 * changes both keys.
 */
#include "Model/FaceRestoreModelID.h"

#include "Platform/L10n.h"

namespace quill {

QString title(FaceRestoreModelID model) {
    return L10n::text(QStringLiteral("faceModel.") + rawValue(model) + QStringLiteral(".title"));
}

QString subtitle(FaceRestoreModelID model) {
    return L10n::text(QStringLiteral("faceModel.") + rawValue(model) + QStringLiteral(".subtitle"));
}

}  // namespace quill

/*
 * Supplies the display name and the sRGB colour of a profile label from two switches, which both
 * need a new case when a label is added.
 */
#include "Model/ProfileColorLabel.h"

#include "Platform/L10n.h"

namespace quill {

QString title(ProfileColorLabel label) {
    switch (label) {
    case ProfileColorLabel::teal: return QStringLiteral("Teal");
    case ProfileColorLabel::amber: return QStringLiteral("Amber");
    case ProfileColorLabel::rose: return QStringLiteral("Rose");
    case ProfileColorLabel::indigo: return QStringLiteral("Indigo");
    case ProfileColorLabel::olive: return QStringLiteral("Olive");
    case ProfileColorLabel::slate: return L10n::text("profileColor.slate");
    }
    // Reached only by a value outside the enumeration, whose title is then empty.
    return {};
}

ProfileLabelColor color(ProfileColorLabel label) {
    switch (label) {
    case ProfileColorLabel::teal: return {0.12, 0.52, 0.48};
    case ProfileColorLabel::amber: return {0.78, 0.52, 0.12};
    case ProfileColorLabel::rose: return {0.72, 0.28, 0.38};
    case ProfileColorLabel::indigo: return {0.32, 0.36, 0.62};
    case ProfileColorLabel::olive: return {0.42, 0.48, 0.22};
    case ProfileColorLabel::slate: return {0.38, 0.42, 0.45};
    }
    // The same fall-through gives black here, since the components default to 0.
    return {};
}

}  // namespace quill

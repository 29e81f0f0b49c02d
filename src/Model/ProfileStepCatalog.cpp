/*
 * Lists the step kinds for the add-step screen in titled groups, translated anew on each call, so
 * a list built after a language change has the new titles.
 */
#include "Model/ProfileStepCatalog.h"

#include "Platform/L10n.h"

namespace quill {

std::vector<ProfileStepCatalog::Group> ProfileStepCatalog::groups() {
    using K = ProfileStepKind;
    // Grouping is for display only: scale sits with geometry here, yet phase() orders it after the
    // other edits.
    return {
        {QStringLiteral("restore"), L10n::text("profileStep.groupRestore"), {K::bakeDenoise, K::faceRestore, K::colorize}},
        {QStringLiteral("auto"), L10n::text("profileStep.groupAuto"), {K::autoWhiteBalance, K::autoEnhance}},
        {QStringLiteral("geometry"),
         L10n::text("profileStep.groupGeometry"),
         {K::crop, K::rotate90, K::flipHorizontal, K::flipVertical, K::scale}},
        {QStringLiteral("look"), L10n::text("profileStep.groupLook"), {K::look, K::lut, K::filmGrain, K::vignette}},
    };
}

}  // namespace quill

/*
 * Maps a step kind to its localised title.
 */
#include "Model/ProfileStepKind.h"

#include "Platform/L10n.h"

namespace quill {

// The keys cannot be derived from the raw value: filmGrain and vignette use adjust keys, while
// autoWhiteBalance and autoEnhance use profile keys.
QString title(ProfileStepKind kind) {
    using K = ProfileStepKind;
    // Having no default label lets a compiler with switch warnings enabled point out a kind that
    // was added without a title. A value outside the enumeration falls through to the empty
    // string.
    switch (kind) {
    case K::dustScratch: return L10n::text("profileStep.dustScratch");
    case K::bakeDenoise: return L10n::text("profileStep.bakeDenoise");
    case K::bakeDeblur: return L10n::text("profileStep.bakeDeblur");
    case K::faceRestore: return L10n::text("profileStep.faceRestore");
    case K::colorize: return L10n::text("profileStep.colorize");
    case K::autoWhiteBalance: return L10n::text("profile.autoWhiteBalance");
    case K::autoEnhance: return L10n::text("profile.autoEnhance");
    case K::crop: return L10n::text("profileStep.crop");
    case K::rotate90: return L10n::text("profileStep.rotate90");
    case K::flipHorizontal: return L10n::text("profileStep.flipHorizontal");
    case K::flipVertical: return L10n::text("profileStep.flipVertical");
    case K::look: return L10n::text("profileStep.look");
    case K::lut: return L10n::text("profileStep.lut");
    case K::filmGrain: return L10n::text("adjust.filmGrain");
    case K::vignette: return L10n::text("adjust.vignette");
    case K::scale: return L10n::text("profileStep.scale");
    }
    return {};
}

}  // namespace quill

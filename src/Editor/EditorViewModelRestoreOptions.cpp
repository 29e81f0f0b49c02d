// EditorViewModel: the restore options derived from the restore panel's state —
// the denoise a restore bakes and the Restore button's title.
#include "Editor/EditorViewModel.h"
#include "Editor/RestoreFingerprint.h"

#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"

#include <algorithm>

namespace quill {

// Answers only when the denoise has to change. An empty result makes
// restoreRequestWithSelectedDenoise build a settings run with the committed denoise instead.
std::optional<DenoiseSettings> EditorViewModel::selectedDenoiseSettings() const {
    const bool neuralCommitted = committedDenoise_.method == DenoiseBakeMethod::neural;
    if (!neuralDenoiseSelected_ && !neuralCommitted) return std::nullopt;
    if (neuralDenoiseStrength_ < 1) {
        // A strength below 1 means no denoise. With a neural bake committed, that is a change,
        // expressed as settings without a method so that the run takes the bake out.
        if (neuralCommitted) return DenoiseSettings{.method = std::nullopt, .strength = 10.0};
        return std::nullopt;
    }
    if (neuralDenoiseNeedsApply()) {
        return DenoiseSettings{.method = DenoiseBakeMethod::neural,
                               .strength = std::clamp(neuralDenoiseStrength_, 0.0, 35.0)};
    }
    return std::nullopt;
}

// Faces come before upscaling and upscaling before deblur: with an enabled face and scale 2 the
// title names the scale, and deblur decides only when neither applies. An empty result means none
// of the three is on.
std::optional<QString> EditorViewModel::restoreButtonTitleForModes() const {
    const bool upscales = restoreScaleChoice_ >= 2;
    if (faceMode_.kind() == RestoreFaceMode::Kind::gfpgan && enabledFaceCount() > 0) {
        return upscales ? L10n::restoreButtonWithScale(restoreScaleChoice_) : L10n::text("restore.buttonFacesOnly");
    }
    if (upscales) return L10n::restoreButtonUpscaleOnly(restoreScaleChoice_);
    if (deblurMode_ != RestoreDeblurMode::off) return L10n::text("restore.deblurBake");
    return std::nullopt;
}

QString EditorViewModel::restoreFingerprint(const std::optional<DenoiseSettings>& denoise,
                                            const std::optional<RestoreConfiguration>& configuration) const {
    // Missing arguments fall back to the committed denoise and to the panel's current
    // configuration, not the applied one.
    return quill::restoreFingerprint(denoise.value_or(committedDenoise_),
                                     configuration ? *configuration : currentRestoreConfiguration());
}

}  // namespace quill

// EditorViewModel: the quick edit commands — auto-enhance, the adjustment steps of a
// profile, tone-and-colour reset, copy and paste, revert to the state before the last
// save, and the left quarter turn.
#include "Editor/EditorViewModel.h"

#include "Platform/Imaging/ImageHelpers.h"
#include "Render/AutoEnhance.h"
#include "Render/GeometryMapping.h"
#include "Render/WhiteBalanceEstimate.h"

#include <algorithm>
#include <cmath>

namespace quill {
namespace {

constexpr double kAutoEnhanceAnalysisSide = 1600;

// Process-wide, main thread only; lost when the application quits.
std::optional<EditAdjustments>& clipboard() {
    // Built on the first call and shared by all view models in the process, which is why settings
    // copied in one can be pasted in another.
    static std::optional<EditAdjustments> value;
    return value;
}

double profileRotation(ProfileRotateTurn turn) {
    // +90 is a left (counter-clockwise) turn here, as rotateLeft makes it.
    switch (turn) {
        case ProfileRotateTurn::ccw90:
            return 90;
        case ProfileRotateTurn::deg180:
            return 180;
        case ProfileRotateTurn::cw90:
            return -90;
    }
    // Reached only for a value outside the three cases; it counts as no turn.
    return 0;
}

// The adjustments a profile's steps set on the default adjustments.
EditAdjustments profileStepAdjustments(const EditProfile& profile) {
    // Steps assign rather than add up, so the last step of a kind wins: ccw90 followed by cw90
    // leaves -90, and two horizontal flips still leave the flip on. Step kinds without a branch
    // here are passed over; the automatic ones are handled in applyProfileEditSteps.
    EditAdjustments a;
    for (const ProfileStep& step : profile.steps) {
        const ProfileStepPayload& p = step.payload;
        if (const auto* crop = p.get<ProfileStepPayload::Crop>()) {
            a.cropAspect = crop->aspect;
        } else if (const auto* rotate = p.get<ProfileStepPayload::Rotate90>()) {
            a.rotationDegrees = profileRotation(rotate->turn);
        } else if (p.get<ProfileStepPayload::FlipHorizontal>()) {
            a.flipHorizontal = true;
        } else if (p.get<ProfileStepPayload::FlipVertical>()) {
            a.flipVertical = true;
        } else if (const auto* look = p.get<ProfileStepPayload::Look>()) {
            a.look = look->look;
            // Dither is set to full intensity whatever the step says; other looks keep the
            // intensity of the step.
            a.lookIntensity = look->look == PhotoLook::dither ? 1.0 : look->intensity;
            // NaN is tested first because std::clamp would hand it through, its comparisons being
            // false. Otherwise 0.4 becomes 1.0 and 9 becomes 6.0.
            a.ditherDotSize = std::isnan(look->ditherDotSize) ? 1.0 : std::clamp(look->ditherDotSize, 1.0, 6.0);
        } else if (const auto* lut = p.get<ProfileStepPayload::LUT>()) {
            a.lutID = lut->id;
        } else if (const auto* grain = p.get<ProfileStepPayload::FilmGrain>()) {
            a.filmGrain = grain->preset;
            a.filmGrainStrength = std::isnan(grain->strength) ? 0.0 : std::clamp(grain->strength, 0.0, 1.0);
        } else if (const auto* vignette = p.get<ProfileStepPayload::Vignette>()) {
            a.vignette = vignette->amount;
        }
    }
    return a;
}

}  // namespace

// The change is made on a copy so that setAdjustments can still compare it with the old values and
// emit only if something differs. It neither registers undo nor renders; callers do that.
void EditorViewModel::quickEditAdjustments(const std::function<void(EditAdjustments&)>& change) {
    EditAdjustments value = adjustments_;
    change(value);
    setAdjustments(value);
}

// ---- auto-enhance and the profile's adjustment steps ----

void EditorViewModel::autoEnhance(std::optional<Image> analysisImage, bool interactive) {
    // Without an image from the caller, the preview is analysed, then the full image. With none of
    // them, the command ends before touching undo or adjustments.
    if (!analysisImage) analysisImage = previewCIImage_ ? previewCIImage_ : fullCIImage_;
    if (!analysisImage) return;
    const Image reduced = downscaled(*analysisImage, kAutoEnhanceAnalysisSide);
    // Registered once, before the first adjustment changes, so a single undo step covers all ten
    // values set below.
    if (interactive) registerAdjustmentUndo();
    const AutoEnhanceSuggestion s = analyzeAutoEnhance(reduced, faceCount_);
    // The suggestion is worked out once, before any of these writes. Each write is its own
    // setAdjustments call, so listeners may get up to ten signals and see partly updated
    // adjustments in between.
    quickEditAdjustments([&](EditAdjustments& a) { a.exposure = s.exposure; });
    quickEditAdjustments([&](EditAdjustments& a) { a.warmth = s.warmth; });
    quickEditAdjustments([&](EditAdjustments& a) { a.tint = s.tint; });
    quickEditAdjustments([&](EditAdjustments& a) { a.shadows = s.shadows; });
    quickEditAdjustments([&](EditAdjustments& a) { a.blacks = s.blacks; });
    quickEditAdjustments([&](EditAdjustments& a) { a.whites = s.whites; });
    quickEditAdjustments([&](EditAdjustments& a) { a.gamma = s.gamma; });
    quickEditAdjustments([&](EditAdjustments& a) { a.vibrance = s.vibrance; });
    quickEditAdjustments([&](EditAdjustments& a) { a.clarity = s.clarity; });
    quickEditAdjustments([&](EditAdjustments& a) { a.sharpen = s.sharpen; });
    if (interactive) {
        schedulePreviewRender(true);
        setStatusMessage(StatusMessage("status.autoEnhanced"));
    }
}

void EditorViewModel::applyProfileEditSteps(const EditProfile& profile, std::optional<Image> analysisImage) {
    // Starts from the defaults, so earlier adjustments not set by the profile are lost. No undo
    // step or render is made here; both are left to the caller.
    setAdjustments(profileStepAdjustments(profile));
    if (!analysisImage) return;
    if (profile.containsStep(ProfileStepKind::autoWhiteBalance)) {
        // Must stay ahead of auto-enhance, which assigns warmth and tint as well. If a profile has
        // both steps, the auto-enhance values stand.
        const WhiteBalanceSuggestion balance = estimateWhiteBalance(*analysisImage);
        quickEditAdjustments([&](EditAdjustments& a) { a.warmth = balance.warmth; });
        quickEditAdjustments([&](EditAdjustments& a) { a.tint = balance.tint; });
    }
    if (profile.containsStep(ProfileStepKind::autoEnhance)) {
        autoEnhance(analysisImage, false);
        setStatusMessage(StatusMessage("status.autoEnhanced"));
    }
}

// ---- tone and colour ----

void EditorViewModel::resetToneColor() {
    EditAdjustments target = adjustments_;
    target.copyToneAndColor(EditAdjustments::defaultValue());
    // The denoise settings are put back after the copy, so a tone reset leaves them as they were
    // whatever copyToneAndColor wrote.
    target.denoise = adjustments_.denoise;
    target.liveDenoiseMethod = adjustments_.liveDenoiseMethod;
    target.waveletDenoiseStrength = adjustments_.waveletDenoiseStrength;
    // Stops before undo is registered, so a reset that changes nothing leaves no empty step in the
    // history.
    if (target == adjustments_) return;
    registerAdjustmentUndo();
    setAdjustments(target);
    schedulePreviewRender(true);
}

const std::optional<EditAdjustments>& EditorViewModel::toneColorClipboard() {
    return clipboard();
}

void EditorViewModel::clearToneColorClipboard() {
    clipboard().reset();
}

void EditorViewModel::copyToneColor() {
    if (originalImage_.isNull()) return;
    // Starts from the defaults and takes over only what copyToneAndColor covers, so the crop or
    // rotation of this photo is not carried along by other fields.
    EditAdjustments copied;
    copied.copyToneAndColor(adjustments_);
    clipboard() = copied;
    setStatusMessage(StatusMessage("status.toneColorCopied"));
}

void EditorViewModel::pasteToneColor() {
    if (originalImage_.isNull()) return;
    if (!clipboard()) {
        setStatusMessage(StatusMessage("status.toneColorClipboardEmpty"));
        return;
    }
    // Comes after both checks, so a paste with no photo or an empty clipboard adds no undo step.
    registerAdjustmentUndo();
    quickEditAdjustments([](EditAdjustments& a) { a.copyToneAndColor(*clipboard()); });
    applyProfileCropAspect();
    schedulePreviewRender(true);
    setStatusMessage(StatusMessage("status.toneColorApplied"));
}

// ---- revert and rotate ----

void EditorViewModel::revertToPreSave() {
    if (sessionOriginalImage_.isNull()) {
        resetAdjustments();
        return;
    }
    // The same photo at the same path: the load keeps sourceImageURL and the ready
    // document, and the originals are recorded again here.
    LoadRequest request;
    // The request keeps its own copies of the session originals. They are written back from it
    // after loadImage, so they survive even if the load replaces the members.
    request.image = sessionOriginalImage_;
    request.fileInfo = sourceFileInfo_;
    request.properties = sessionOriginalProperties_;
    request.originalFileData = sessionOriginalFileData_;
    request.startsNewSession = false;
    request.applyActiveProfile = false;
    request.showImmediately = true;
    loadImage(request);
    setSessionOriginalImage(request.image);
    setSessionOriginalProperties(request.properties);
    setSessionOriginalFileData(request.originalFileData);
    setDidSaveInPlaceSinceOpen(false);
    setStatusMessage(StatusMessage("status.revertedToPreSave"));
}

void EditorViewModel::rotateLeft() {
    rotateByQuarterTurn(90);
}

void EditorViewModel::rotateByQuarterTurn(double degrees) {
    // fmod keeps the angle between -360 and 360 and preserves its sign: 270 + 90 becomes 0, and
    // -90 + 90 becomes 0.
    changeGeometry([degrees](EditAdjustments& a) { a.rotationDegrees = std::fmod(a.rotationDegrees + degrees, 360.0); });
}

}  // namespace quill

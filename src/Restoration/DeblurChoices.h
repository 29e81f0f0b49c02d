#pragma once
#include "Model/DeblurModelID.h"
#include "Model/DeblurRegionMode.h"
#include "Platform/Imaging/Image.h"

#include <functional>
#include <optional>

// The user's remembered deblur choices, and the blend that limits a deblur to the
// photo's subject or to its background.
//
// Settings (UserDefaults::standard(), string raw values):
//   "quillmarrow.deblurModel.v1"  a DeblurModelID; when missing, unknown or its model
//                                 is not installed: DeblurService::firstAvailable()
//   "quillmarrow.deblurRegion.v1" a DeblurRegionMode; when missing or unknown: full
// Raw values match exactly ("Subject" is not a region). The editor writes the model
// key when it applies a photo's sidecar; here it is only read.
//
// Threads: the settings functions may be called from any thread; the blend only
// builds a graph and may run on any thread.
namespace quill {

inline constexpr char kDeblurModelSettingKey[] = "quillmarrow.deblurModel.v1";
inline constexpr char kDeblurRegionSettingKey[] = "quillmarrow.deblurRegion.v1";

DeblurModelID loadSavedDeblurModel();
// The same rule with another answer to "is this model installed" (the editor's
// model catalogue): the saved model when `isAvailable` says so, else the first of
// gopro, reds it accepts, else gopro.
DeblurModelID loadSavedDeblurModel(const std::function<bool(DeblurModelID)>& isAvailable);
DeblurRegionMode loadSavedDeblurRegion();
void saveDeblurRegion(DeblurRegionMode region);

// The deblurred image D where the region says, the original O elsewhere. With R
// the whole-pixel rectangle of D's extent: D unchanged when R is 1 pixel or less on
// a side; D cut to R for `full` or without a mask; otherwise D over O (moved to the
// origin, cut to R) through the mask (moved to the origin, cut to R, inverted for
// `background`): D where the mask is white, O where it is black. Callers pass
// images at the origin (the deblur service returns its result that way).
Image blendDeblurRegion(const Image& original, const Image& deblurred, const std::optional<Image>& subjectMask,
                        DeblurRegionMode mode);

}  // namespace quill

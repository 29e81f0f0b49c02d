#pragma once
#include "Editor/RestorationModelCatalog.h"
#include "Inpainting/AIBakeRecipe.h"
#include "Model/EditSidecarDocument.h"

#include <QString>

// The cache recipe a photo's restore result would have been stored under, derived
// from its sidecar document alone, so that opening can look the result up before
// the photo is decoded. It signs like the recipe the editor stores once every bake
// the document records has been applied (EditorViewModel::appliedBakeRecipe).
//
// Field by field (recipe order):
//   includeDenoiseBake     the document's flag
//   denoiseBakeStrength    the document's, else 4 for wavelet and 20 otherwise (not clamped)
//   denoiseBakeMethod      the document's, else neural
//   includeDeblurBake      the deblur mode (RestoreDeblurMode from the sidecar) is not off
//   selectedDeblurModelRaw the mode's model for gopro/reds; with the mode off and a
//                          deblur bake applied the document's model, else the saved
//                          one (reds when that is reds, gopro otherwise); else empty
//   includeFaceRestore     the document's flag
//   faceModeRaw            the face mode from the sidecar with the face model below
//   selectedFaceModelRaw   the document's when it names a model, else the saved one
//   restoreScaleChoice, useRealESRGAN, esrganBlend: the document's
//   disabledFacesFingerprint  sidecarDisabledFacesFingerprint
//   faceRestoreApplied, denoiseBakeApplied false; superResScale 1
//   deblurBakeApplied, inpaintApplied, colorizeApplied: the document's flags (absent = false)
//   inpaintEdgeSoftness    the document's, else 0.2
//   inpaintMaskFingerprint the document's when inpaintApplied, else empty
//   deblurRegionModeRaw    with a deblur bake applied the document's, else "full"
// Reads the saved face and deblur models through `models`. Main thread (settings).
namespace quill {

// jsonSHA256Hex of the document's switched-off faces: empty for an absent or empty list.
QString sidecarDisabledFacesFingerprint(const EditSidecarDocument& document);

AIBakeDiskCache::Recipe sidecarBakeRecipe(const EditSidecarDocument& document, const RestorationModelCatalog& models);

}  // namespace quill

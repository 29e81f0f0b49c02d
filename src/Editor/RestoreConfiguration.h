#pragma once
#include "Model/FaceRestoreModelID.h"
#include "Model/RestoreFaceMode.h"
#include "Model/SelectableFace.h"

#include <vector>

namespace quill {

// The settings of one restore run: what it does with faces and with which model,
// which deblur model it bakes with, the upscale factor and how it upscales, and the
// faces the user switched off (relative to the image, so they survive a rescale).
// The editor keeps the settings of the applied restore result and builds the
// pending ones from its restore panel (EditorViewModel::currentRestoreConfiguration).
//
// Deliberately without equality: an assignment of a configuration always counts as
// a change, and code that needs to know whether settings differ compares their
// fingerprints.
struct RestoreConfiguration {
    RestoreFaceMode faceMode = RestoreFaceMode::protect();
    FaceRestoreModelID faceModel = FaceRestoreModelID::gfpgan14;
    RestoreDeblurMode deblurMode = RestoreDeblurMode::off;
    int scale = 1;  // 1 = no upscale
    bool useRealESRGAN = true;
    double esrganBlend = 0.7;
    std::vector<SidecarDisabledFace> disabledFaces;
};

}  // namespace quill

/*
 * Answers each catalogue question by forwarding it to the face-restore functions or DeblurService,
 * holding no state of its own, so there is nothing to refresh.
 */
#include "Editor/InstalledRestorationModels.h"

#include "Restoration/DeblurService.h"
#include "Restoration/FaceRestoreModels.h"

namespace quill {

bool InstalledRestorationModels::isFaceModelAvailable(FaceRestoreModelID model) const {
    return isFaceRestoreModelAvailable(model);
}

FaceRestoreModelID InstalledRestorationModels::savedFaceModel() const {
    return loadSavedFaceRestoreModel();
}

bool InstalledRestorationModels::isDeblurModelAvailable(DeblurModelID model) const {
    return DeblurService::isAvailable(model);
}

}  // namespace quill

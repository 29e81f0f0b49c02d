#pragma once
#include "Editor/RestorationModelCatalog.h"

// The restoration models installed on this machine, as the model services find
// them (the application's resources, then the downloaded-models folder), looked up
// on every call so that a model installed or removed counts at once. The face
// model preference is the saved one ("quillmarrow.faceRestoreModel.v1") when it is
// installed. Any thread.
namespace quill {

class InstalledRestorationModels final : public RestorationModelCatalog {
public:
    bool isFaceModelAvailable(FaceRestoreModelID model) const override;
    FaceRestoreModelID savedFaceModel() const override;
    bool isDeblurModelAvailable(DeblurModelID model) const override;
};

}  // namespace quill

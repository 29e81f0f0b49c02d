#pragma once
#include "Model/DeblurModelID.h"
#include "Model/FaceRestoreModelID.h"

// Which restoration models are installed, and which face model the user prefers,
// as the editor needs to know when it starts and when the set of installed
// models changes. The model services answer it; tests pass their own. Answers may
// change over time (an optional model installed or removed), so the editor asks
// each time rather than keeping the answers.
namespace quill {

class RestorationModelCatalog {
public:
    virtual ~RestorationModelCatalog() = default;

    // The model file of this face model is found (resources or downloaded models).
    virtual bool isFaceModelAvailable(FaceRestoreModelID model) const = 0;
    // The saved face model ("quillmarrow.faceRestoreModel.v1") when it names an
    // available model; else the first available of gfpgan14, gfpgan12, gfpgan13;
    // gfpgan14 when none is available.
    virtual FaceRestoreModelID savedFaceModel() const = 0;
    // The model file of this deblur model is found.
    virtual bool isDeblurModelAvailable(DeblurModelID model) const = 0;
    // The saved deblur model ("quillmarrow.deblurModel.v1") when it is available;
    // else the first available of gopro, reds; else gopro.
    virtual DeblurModelID savedDeblurModel() const;
    // The neural denoise model is found; by default DenoiseBakeService's answer.
    virtual bool isNeuralDenoiseModelAvailable() const;
};

}  // namespace quill

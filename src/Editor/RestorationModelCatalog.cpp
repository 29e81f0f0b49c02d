/*
 * Gives the catalog's default answers; the saved deblur model is checked through the virtual
 * availability call, so a derived class's answer decides it.
 */
#include "Editor/RestorationModelCatalog.h"

#include "Restoration/DeblurChoices.h"
#include "Restoration/DenoiseBakeService.h"

namespace quill {

DeblurModelID RestorationModelCatalog::savedDeblurModel() const {
    return loadSavedDeblurModel([this](DeblurModelID model) { return isDeblurModelAvailable(model); });
}

bool RestorationModelCatalog::isNeuralDenoiseModelAvailable() const { return DenoiseBakeService::isNeuralModelAvailable(); }

}  // namespace quill

#include "Editor/RestorationModelCatalog.h"

#include "Restoration/DeblurChoices.h"

namespace quill {

DeblurModelID RestorationModelCatalog::savedDeblurModel() const {
    return loadSavedDeblurModel([this](DeblurModelID model) { return isDeblurModelAvailable(model); });
}

}  // namespace quill

/*
 * Answers which optional models are present by asking the model lookup anew each time.
 */
#include "Restoration/BundledModelAvailability.h"

#include "Restoration/ModelLocations.h"

namespace quill {

bool BundledModelAvailability::isInpaintModelAvailable() const { return isLaMaModelAvailable(); }

// An invalid name is refused before any lookup.
bool BundledModelAvailability::isDepthModelAvailable(const QString& resourceName) const {
    return isValidModelResourceName(resourceName) && bundledModelURL(resourceName).has_value();
}

}  // namespace quill

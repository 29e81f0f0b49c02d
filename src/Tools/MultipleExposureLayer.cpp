/*
 * Compares two layers field by field and stops at the first difference; a NaN opacity or scale
 * makes a layer unequal even to itself.
 */
#include "Tools/MultipleExposureLayer.h"

namespace quill {

bool MultipleExposureLayer::operator==(const MultipleExposureLayer& o) const {
    return id == o.id && fileURL == o.fileURL && fileName == o.fileName && pixelSize == o.pixelSize &&
           hasTransparency == o.hasTransparency && opacity == o.opacity && scale == o.scale && offset == o.offset &&
           exposureSeconds == o.exposureSeconds && iso == o.iso && aperture == o.aperture;
}

}  // namespace quill

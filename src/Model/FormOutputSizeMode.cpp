/*
 * Gives the sizing modes their localised names and derives the mode from a scale setting.
 */
#include "Model/FormOutputSizeMode.h"

#include "Platform/L10n.h"

namespace quill {

QString title(FormOutputSizeMode mode) {
    switch (mode) {
    case FormOutputSizeMode::dimensions: return L10n::text("geometry.outputSizeModeDimensions");
    case FormOutputSizeMode::longEdge: return L10n::text("geometry.outputSizeModeLongEdge");
    case FormOutputSizeMode::shortEdge: return L10n::text("geometry.outputSizeModeShortEdge");
    }
    return {};
}

// The index is cast unchecked, so `sizing` must order its alternatives like the enumeration: 0
// dimensions, 1 longEdge, 2 shortEdge.
FormOutputSizeMode sizingMode(const ProfileScaleSpec& spec) { return FormOutputSizeMode(spec.sizing.index()); }

}  // namespace quill

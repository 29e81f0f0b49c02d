#pragma once
#include <QString>

#include "Model/ProfileScaleSpec.h"
#include "Platform/RawValue.h"

#include <array>
#include <utility>

namespace quill {

// The three ways a scale step sizes its output, named like the cases of
// ProfileScaleSpec: exact dimensions, the long edge or the short edge.
enum class FormOutputSizeMode { dimensions, longEdge, shortEdge };

constexpr auto rawValueTable(FormOutputSizeMode) {
    using M = FormOutputSizeMode;
    return std::array{std::pair{M::dimensions, "dimensions"}, std::pair{M::longEdge, "longEdge"},
                      std::pair{M::shortEdge, "shortEdge"}};
}

// Localised ("geometry.outputSizeModeLongEdge").
QString title(FormOutputSizeMode mode);
// The mode of the scale setting's case.
FormOutputSizeMode sizingMode(const ProfileScaleSpec& spec);

}  // namespace quill

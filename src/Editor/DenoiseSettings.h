#pragma once
#include "Model/DenoiseBakeMethod.h"

#include <optional>

namespace quill {

// The denoise stage of a restore run as the editor records it: the method of the
// bake (none: no denoise bake) and its strength (0…35). The editor holds the
// applied one (`committedDenoise`) and its value at the last clean point.
//
// Equality is exact: a NaN strength equals nothing, so it always counts as a change.
struct DenoiseSettings {
    std::optional<DenoiseBakeMethod> method;
    double strength = 10;

    bool operator==(const DenoiseSettings&) const = default;
};

}  // namespace quill

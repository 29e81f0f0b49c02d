#pragma once
#include "Platform/RawValue.h"

#include <QString>

#include <array>
#include <utility>

// The hardware a model may run on, as model holders choose it. Here every choice
// runs on the CPU execution provider (the runtime we ship has no GPU or NPU
// provider); the choices still matter because a holder tries them in its own order
// and logs the one that loaded.
namespace quill {

enum class MLComputeUnits { cpuOnly, cpuAndGPU, all, cpuAndNeuralEngine };

constexpr auto rawValueTable(MLComputeUnits) {
    return std::array{
        std::pair{MLComputeUnits::cpuOnly, "cpuOnly"},
        std::pair{MLComputeUnits::cpuAndGPU, "cpuAndGPU"},
        std::pair{MLComputeUnits::all, "all"},
        std::pair{MLComputeUnits::cpuAndNeuralEngine, "cpuAndNeuralEngine"},
    };
}

// The word written to the log for a choice; "unknown" for a value outside the
// enumeration (a stored or casted integer).
inline QString computeUnitsLogName(MLComputeUnits units) {
    const QString name = rawValue(units);
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}

// What a model loaded with that choice actually runs on, for the log lines that name
// the choice: the runtime we ship has the CPU execution provider only.
inline QString computeUnitsRunLogName(MLComputeUnits) { return QStringLiteral("CPU"); }

}  // namespace quill

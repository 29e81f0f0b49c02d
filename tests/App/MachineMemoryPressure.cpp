// The memory-pressure source that some tests start (the crash reporter starts the
// monitor) reads the machine's own pressure and lives until the program ends; on a
// busy machine its events would reach any later test at any time. Every test of
// this program counts only the events it simulates.
#include "App/MemoryPressureMonitor.h"

#include <gtest/gtest.h>

namespace {

class MachineMemoryPressureIgnored final : public ::testing::Environment {
public:
    void SetUp() override { quill::MemoryPressureMonitor::setSourceEventsIgnoredForTesting(true); }
};

const auto* const machineMemoryPressureIgnored = ::testing::AddGlobalTestEnvironment(new MachineMemoryPressureIgnored);

}  // namespace

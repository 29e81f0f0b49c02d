// Checks, before the pictures are made, that the run was told where to write them.
#include "ShotSupport.h"

namespace {

class ShotsFolder final : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_FALSE(quill::shots::folder().isEmpty()) << "set QUILL_SHOTS to the folder for the pictures";
    }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new ShotsFolder);

}  // namespace

#pragma once
#include "Model/ProfileRunFailure.h"

#include <optional>

// How a profile run on the open photo ended. The batch exports a photo only after a
// success; a failure carries why, with the status text the run left; a cancelled run
// (its task cancelled, or another photo opened meanwhile) left no status of its own.
namespace quill {

struct ProfileRunOutcome {
    enum class Kind { succeeded, failed, cancelled };
    Kind kind = Kind::succeeded;
    std::optional<ProfileRunFailure> failure;  // set exactly when failed

    static ProfileRunOutcome succeeded() { return {}; }
    static ProfileRunOutcome cancelled() { return {Kind::cancelled, std::nullopt}; }
    static ProfileRunOutcome failed(ProfileRunFailure why) { return {Kind::failed, std::move(why)}; }

    bool operator==(const ProfileRunOutcome&) const = default;
};

}  // namespace quill

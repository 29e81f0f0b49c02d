#pragma once

// How one restore run ended, for the code that awaits it (the profile run tells a
// failure from a success by it). The user learns the same from the status line.
namespace quill {

enum class RestoreRunOutcome {
    committed,  // the result is the working image, with its undo entry
    refused,    // a check before the run refused it; only the status changed
    failed,     // a stage or the commit failed; the photo is as it was
    cancelled,  // cancelled while the photo stayed open; the photo is as it was
    stale,      // another photo was opened meanwhile; nothing of the run was kept
};

}  // namespace quill

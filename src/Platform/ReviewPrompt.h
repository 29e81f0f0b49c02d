#pragma once
#include <QString>

#include <chrono>
#include <functional>

// Asks, a few times over the program's life on a machine, for a review: at the
// 30th launch, the 3rd successful batch run and the 30th, 70th and 120th manual
// save or export. Each milestone asks at most once, ever.
//
// Settings (absent or unreadable values read as 0 / an empty list):
//   "quillmarrow.review.launchCount", "quillmarrow.review.successfulBatchCount",
//   "quillmarrow.review.manualSaveExportCount"   integers, growing for ever
//   "quillmarrow.review.firedMilestones"         string list, sorted ascending:
//       "launches.30", "batches.3", "saves.30", "saves.70", "saves.120"
//
// A milestone is recorded first; the request follows 0.8 s later on the main
// thread, through the installed ReviewRequester (none: nothing happens; the
// application installs one that opens the review page). Main thread.
namespace quill {

class ReviewRequester {
public:
    virtual ~ReviewRequester() = default;
    virtual void requestReview() = 0;
};

namespace ReviewPrompt {

inline constexpr std::chrono::milliseconds kRequestDelay{800};

void recordLaunch();
void recordSuccessfulBatch();
void recordManualSaveOrExport();

// The requester called for each fired milestone (not owned; nullptr for none).
void setRequester(ReviewRequester* requester);

// Tests: run delayed calls through `schedule` instead of a timer (empty restores
// the timer).
using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> call)>;
void setSchedulerForTesting(Scheduler schedule);

}  // namespace ReviewPrompt
}  // namespace quill

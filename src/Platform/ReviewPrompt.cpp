/*
 * Counts launches, batches and saves in the user defaults and schedules a review request when a
 * count lands on a milestone. The recording functions go through increment() and then
 * fireMilestone(). The requester and the scheduler are plain globals without a lock.
 */
#include "Platform/ReviewPrompt.h"

#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <algorithm>

namespace quill::ReviewPrompt {
namespace {

const QString kLaunchCount = QStringLiteral("quillmarrow.review.launchCount");
const QString kBatchCount = QStringLiteral("quillmarrow.review.successfulBatchCount");
const QString kSaveCount = QStringLiteral("quillmarrow.review.manualSaveExportCount");
const QString kFired = QStringLiteral("quillmarrow.review.firedMilestones");

ReviewRequester* gRequester = nullptr;
Scheduler gScheduler;

// Stores the counter plus one; returns the new value.
qint64 increment(const QString& key) {
    UserDefaults& defaults = UserDefaults::standard();
    const qint64 next = defaults.integer(key).value_or(0) + 1;
    (void)defaults.set(key, next);
    return next;
}

void fireMilestone(const QString& identifier) {
    UserDefaults& defaults = UserDefaults::standard();
    QStringList fired = defaults.stringList(kFired).value_or(QStringList());
    // Keeps a milestone from asking again if its counter starts over while this list remains.
    if (fired.contains(identifier)) return;
    fired.append(identifier);
    fired.removeDuplicates();
    std::sort(fired.begin(), fired.end());
    (void)defaults.set(kFired, fired);

    auto request = [] {
        // The requester is looked up when the delayed call runs, so one that goes away must first
        // be replaced or cleared with setRequester(nullptr).
        if (gRequester) gRequester->requestReview();
    };
    // With the application as context, the timer's call is dropped if the application object is
    // destroyed first.
    if (gScheduler) gScheduler(kRequestDelay, request);
    else QTimer::singleShot(kRequestDelay, QCoreApplication::instance(), request);
}

}  // namespace

void recordLaunch() {
    if (increment(kLaunchCount) == 30) fireMilestone(QStringLiteral("launches.30"));
}

void recordSuccessfulBatch() {
    if (increment(kBatchCount) == 3) fireMilestone(QStringLiteral("batches.3"));
}

void recordManualSaveOrExport() {
    // Raised once, outside the loop, so one save counts once.
    const qint64 count = increment(kSaveCount);
    for (qint64 milestone : {30, 70, 120})
        if (count == milestone) fireMilestone(QStringLiteral("saves.") + QString::number(milestone));
}

void setRequester(ReviewRequester* requester) { gRequester = requester; }

void setSchedulerForTesting(Scheduler schedule) { gScheduler = std::move(schedule); }

}  // namespace quill::ReviewPrompt

/*
 * Puts reports on disk first and leaves the network to a single sender thread. A capture goes
 * through spool(), which writes the report and then asks for a pass; run() wakes, uploads what is
 * pending and publishes the number it served. flush() waits for that number. senderMutex_ guards
 * the two counters and crumbsMutex_ the breadcrumbs, and neither is held during an upload.
 */
#include "Platform/CrashReport/OutboxCrashReporter.h"

#include "Platform/CrashReport/CrashReportDocument.h"
#include "Platform/CrashReport/CrashReportUpload.h"
#include "Platform/Log.h"

#include <QDateTime>
#include <QFile>

namespace quill {
namespace {

const QLoggingCategory& outboxLog() { return logCategory("CrashReporter"); }

constexpr qint64 kMaxReadBytes = CrashReportOutbox::kMaxBytes;

}  // namespace

OutboxCrashReporter::OutboxCrashReporter(Options options)
    : options_(std::move(options)), outbox_(options_.outboxFolder) {
    // Being above completed_ (0), this makes the first pass start without any capture. It needs no
    // lock because the thread does not exist yet.
    requested_ = 1;  // reports left by the last run
    sender_ = std::thread([this] { run(); });
}

OutboxCrashReporter::~OutboxCrashReporter() {
    {
        // stop_ is atomic, but setting it under the mutex keeps the sender from missing the
        // wake-up between testing its condition and going to sleep. The join must finish before
        // the members that run() uses are destroyed.
        std::lock_guard lock(senderMutex_);
        stop_ = true;
    }
    senderWake_.notify_all();
    sender_.join();
}

void OutboxCrashReporter::addBreadcrumb(const CrashReportBreadcrumb& breadcrumb) {
    std::lock_guard lock(crumbsMutex_);
    crumbs_.push_back(breadcrumb);
    if (!crumbs_.back().timestamp.isValid()) crumbs_.back().timestamp = QDateTime::currentDateTimeUtc();
    while (crumbs_.size() > std::size_t(kMaxBreadcrumbs)) crumbs_.pop_front();
}

std::vector<CrashReportBreadcrumb> OutboxCrashReporter::breadcrumbs() const {
    std::lock_guard lock(crumbsMutex_);
    return {crumbs_.begin(), crumbs_.end()};
}

void OutboxCrashReporter::captureEvent(const CrashReportEvent& event) { spool(event, {}); }

void OutboxCrashReporter::captureMessage(const CrashReportEvent& event) { spool(event, breadcrumbs()); }

void OutboxCrashReporter::spool(const CrashReportEvent& event, const std::vector<CrashReportBreadcrumb>& breadcrumbs) {
    const QByteArray json = crashReportJson(event, breadcrumbs, QDateTime::currentDateTimeUtc(), options_.homePath);
    if (auto spooled = outbox_.spool(json); !spooled) {
        qCWarning(outboxLog()) << "Crash report not written:" << spooled.error();
        return;
    }
    requestPass();
}

void OutboxCrashReporter::requestPass() {
    {
        std::lock_guard lock(senderMutex_);
        ++requested_;
    }
    senderWake_.notify_all();
}

bool OutboxCrashReporter::flush(double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(std::max(0.0, timeoutSeconds)));
    std::unique_lock lock(senderMutex_);
    // A pass already under way may have listed the outbox too early, so flush() asks for a new
    // number. With requested_ at 3 it wants 4, and a pass serving 3 does not end the wait.
    const quint64 wanted = ++requested_;
    senderWake_.notify_all();
    if (!passDone_.wait_until(lock, deadline, [&] { return completed_ >= wanted || stop_; })) return false;
    lock.unlock();
    return outbox_.pending().isEmpty();
}

void OutboxCrashReporter::run() {
    std::unique_lock lock(senderMutex_);
    for (;;) {
        senderWake_.wait(lock, [&] { return stop_ || requested_ > completed_; });
        if (stop_) return;
        // Read before the outbox is listed, so a request made during the pass stays above
        // completed_ and causes another one. Requests merge: if requested_ climbs from 4 to 7
        // during pass 4, a single pass serving 7 covers them.
        const quint64 serving = requested_;
        lock.unlock();
        for (const QString& path : outbox_.pending()) {
            if (stop_) break;
            // Only the sender thread touches unsent_, so it needs no lock. Without this check each
            // new capture would upload the failed reports again.
            if (unsent_.contains(path)) continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QByteArray report = file.read(kMaxReadBytes);
            file.close();
            switch (uploadCrashReport(options_.endpoint, report, options_.uploadTimeout, &stop_)) {
            case CrashReportUploadResult::sent: outbox_.remove(path); break;
            case CrashReportUploadResult::rejected:
            case CrashReportUploadResult::failed: unsent_.append(path); break;
            }
        }
        lock.lock();
        completed_ = serving;
        passDone_.notify_all();
    }
}

}  // namespace quill

#pragma once
#include "Platform/CrashReport/CrashReportOutbox.h"
#include "Platform/CrashReporter.h"

#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The application's crash reporter: events go to the outbox on disk at once, and
// a sender thread of the reporter's own posts them to the endpoint.
//
// - Breadcrumbs: the last kMaxBreadcrumbs, oldest dropped first; one without a
//   time gets the current one.
// - captureEvent(): spooled without breadcrumbs; captureMessage(): with the
//   breadcrumbs kept so far. Everything is scrubbed of the home folder and file
//   names (CrashReportDocument) before it is written.
// - Sending: at start (reports left by the last run) and after each capture the
//   sender posts the waiting reports, oldest first (CrashReportUpload). A 2xx reply
//   removes the file; any other outcome leaves it for the next launch (not retried
//   in this run).
// - flush(t): waits until the sender has gone through every report spooled before
//   the call, at most t seconds; true when the outbox is empty then.
//
// Options: no debug output, no hang tracking, no personal data (no user, host name
// or attachments). The endpoint is never logged. Threads: every call from any
// thread. The destructor stops the sender; an upload in flight is abandoned and
// its report stays in the outbox.
namespace quill {

class OutboxCrashReporter final : public CrashReporter {
public:
    static constexpr int kMaxBreadcrumbs = 100;

    struct Options {
        QUrl endpoint;
        QString outboxFolder;
        QString homePath;  // the folder shown as "~" in reports
        std::chrono::milliseconds uploadTimeout{30000};
    };

    explicit OutboxCrashReporter(Options options);
    ~OutboxCrashReporter() override;

    void captureEvent(const CrashReportEvent& event) override;
    void addBreadcrumb(const CrashReportBreadcrumb& breadcrumb) override;
    void captureMessage(const CrashReportEvent& event) override;
    bool flush(double timeoutSeconds) override;

    std::vector<CrashReportBreadcrumb> breadcrumbs() const;
    CrashReportOutbox& outbox() { return outbox_; }

private:
    void spool(const CrashReportEvent& event, const std::vector<CrashReportBreadcrumb>& breadcrumbs);
    void requestPass();
    void run();

    Options options_;
    CrashReportOutbox outbox_;

    mutable std::mutex crumbsMutex_;
    std::deque<CrashReportBreadcrumb> crumbs_;

    std::mutex senderMutex_;
    std::condition_variable senderWake_;
    std::condition_variable passDone_;
    quint64 requested_ = 0;  // passes asked for
    quint64 completed_ = 0;  // the request number the last finished pass served
    std::atomic<bool> stop_{false};
    QStringList unsent_;  // failed in this run; left for the next launch
    std::thread sender_;
};

}  // namespace quill

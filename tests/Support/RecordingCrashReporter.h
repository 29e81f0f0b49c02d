/*
 * Collects crash reports in memory and swaps the collector in for the process's reporter while a
 * scope object lives. Captured events, messages, breadcrumbs and flush time-outs go to separate
 * lists in order of arrival, all guarded by one mutex. The readers return copies made under that
 * mutex, so a test can go through a list while other threads go on reporting.
 */
#pragma once
#include "Platform/CrashReporter.h"

#include <QMutex>
#include <QMutexLocker>

#include <memory>
#include <vector>

namespace quill::test {

// Keeps everything handed to it, so tests can check exactly what would be sent.
class RecordingCrashReporter final : public CrashReporter {
public:
    void captureEvent(const CrashReportEvent& event) override {
        QMutexLocker lock(&mutex_);
        events_.push_back(event);
    }
    void addBreadcrumb(const CrashReportBreadcrumb& breadcrumb) override {
        QMutexLocker lock(&mutex_);
        breadcrumbs_.push_back(breadcrumb);
    }
    void captureMessage(const CrashReportEvent& event) override {
        QMutexLocker lock(&mutex_);
        messages_.push_back(event);
    }
    // Waits for nothing and reports success at once; only the time-out asked for is kept.
    bool flush(double timeoutSeconds) override {
        QMutexLocker lock(&mutex_);
        flushes_.push_back(timeoutSeconds);
        return true;
    }
    std::vector<CrashReportEvent> events() const {
        QMutexLocker lock(&mutex_);
        return events_;
    }
    std::vector<CrashReportBreadcrumb> breadcrumbs() const {
        QMutexLocker lock(&mutex_);
        return breadcrumbs_;
    }
    // Messages captured with the reporter's scope, and the time-outs of flush().
    std::vector<CrashReportEvent> messages() const {
        QMutexLocker lock(&mutex_);
        return messages_;
    }
    std::vector<double> flushes() const {
        QMutexLocker lock(&mutex_);
        return flushes_;
    }

private:
    // Mutable because the const readers lock it too.
    mutable QMutex mutex_;
    std::vector<CrashReportEvent> events_;
    std::vector<CrashReportBreadcrumb> breadcrumbs_;
    std::vector<CrashReportEvent> messages_;
    std::vector<double> flushes_;
};

// Installs a recording reporter as the process's reporter for the scope's lifetime.
class ScopedRecordingCrashReporter {
public:
    // The reporter in place is read before the new one is set, so the destructor can put it back.
    // Nested scopes must end in reverse order: if the outer ended first, the inner would then
    // reinstall the outer's recorder.
    ScopedRecordingCrashReporter() : previous_(crashReporter()), reporter_(std::make_shared<RecordingCrashReporter>()) {
        setCrashReporter(reporter_);
    }
    ~ScopedRecordingCrashReporter() { setCrashReporter(previous_); }
    RecordingCrashReporter& operator*() const { return *reporter_; }
    RecordingCrashReporter* operator->() const { return reporter_.get(); }

private:
    std::shared_ptr<CrashReporter> previous_;
    std::shared_ptr<RecordingCrashReporter> reporter_;
};

}  // namespace quill::test

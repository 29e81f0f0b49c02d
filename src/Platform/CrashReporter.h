#pragma once
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

// What the program hands to the crash reporter, and where it finds the one that
// the application started. The reporter itself (its outbox, its transport, whether
// anything leaves the machine: OutboxCrashReporter) is started by the application
// shell when an endpoint is configured; until then crashReporter() is null and
// events are dropped.
//
// Events and breadcrumbs carry only what their senders put in them. Senders must
// never put paths, file names or pixel data into any field.
namespace quill {

enum class CrashReportLevel { debug, info, warning, error, fatal };

struct CrashReportEvent {
    CrashReportLevel level = CrashReportLevel::error;
    QString message;
    QString loggerName;
    // Events with equal fingerprints are grouped as one issue by the receiving end.
    QStringList fingerprint;
    QMap<QString, QString> tags;
    QMap<QString, QString> extras;

    bool operator==(const CrashReportEvent&) const = default;
};

struct CrashReportBreadcrumb {
    QString category;
    QString message;
    CrashReportLevel level = CrashReportLevel::info;
    QDateTime timestamp;

    bool operator==(const CrashReportBreadcrumb&) const = default;
};

class CrashReporter {
public:
    virtual ~CrashReporter() = default;

    // Captures the event with a new, empty scope: none of the breadcrumbs, tags or
    // extras kept by the reporter are attached to it. Safe to call from any thread.
    virtual void captureEvent(const CrashReportEvent& event) = 0;

    // Remembers a breadcrumb for later crashes and events captured with the
    // reporter's own scope. Safe to call from any thread.
    virtual void addBreadcrumb(const CrashReportBreadcrumb& breadcrumb) = 0;

    // Captures a message with the reporter's scope: the event's level, extras and
    // tags, and the breadcrumbs kept so far. Safe to call from any thread.
    virtual void captureMessage(const CrashReportEvent& event) = 0;

    // Sends what has been captured, waiting at most `timeoutSeconds`; true when
    // nothing is left unsent. What is left goes out later. Any thread.
    virtual bool flush(double timeoutSeconds) = 0;
};

// The reporter started by the application, or null.
std::shared_ptr<CrashReporter> crashReporter();
// Installs the process's reporter (null removes it). The application shell calls
// this at launch; tests install a recording reporter of their own.
void setCrashReporter(std::shared_ptr<CrashReporter> reporter);

}  // namespace quill

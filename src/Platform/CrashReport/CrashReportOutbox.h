#pragma once
#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <expected>

// The folder where reports wait until they are sent: one JSON file per report,
// named "<milliseconds since 1970, 13 digits>-<8 hex digits>.json" so that the
// names sort oldest first. The folder is created owner-only (0700), each file is
// written atomically with mode 0600.
//
// The outbox holds at most kMaxReports reports and kMaxBytes bytes: after each
// spool the newest reports are kept while both limits hold, the older ones are
// removed (a single report larger than kMaxBytes is removed too). Files that are
// not reports (other names, the writer's temporaries) are left alone.
//
// Threads: any; one object's calls are serialised by its lock. Failures: spool()
// returns a message when the folder cannot be made or the file not written.
namespace quill {

class CrashReportOutbox {
public:
    static constexpr int kMaxReports = 50;
    static constexpr qint64 kMaxBytes = 5 * 1024 * 1024;

    explicit CrashReportOutbox(QString folder);

    const QString& folder() const { return folder_; }
    // Writes the report and trims the outbox; returns the report's path.
    std::expected<QString, QString> spool(const QByteArray& report);
    // Paths of the waiting reports, oldest first.
    QStringList pending() const;
    void remove(const QString& path);

    static bool isReportName(const QString& fileName);

private:
    void trim();

    QString folder_;
    mutable QMutex mutex_;
};

}  // namespace quill

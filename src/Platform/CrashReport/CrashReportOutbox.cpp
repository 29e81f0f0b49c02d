/*
 * Keeps waiting reports as files whose names carry their order, so no index is needed and the
 * queue outlasts the process. Spooling writes a file and then trims the folder; listing and
 * trimming both sort by name and pass over names that isReportName does not accept. The public
 * calls that touch the folder take the object's lock.
 */
#include "Platform/CrashReport/CrashReportOutbox.h"

#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace quill {
namespace {

// The time in milliseconds, strictly increasing within the process, so that names
// keep the order of spooling.
qint64 nextStamp() {
    // The last stamp is shared by all outbox objects in the process, so it needs a lock apart from
    // the one in each object.
    static QBasicMutex mutex;
    static qint64 last = 0;
    QMutexLocker lock(&mutex);
    // If the last stamp was 5000 and the clock now says 4990 or 5000, the result is 5001.
    last = std::max(QDateTime::currentMSecsSinceEpoch(), last + 1);
    return last;
}

}  // namespace

CrashReportOutbox::CrashReportOutbox(QString folder) : folder_(std::move(folder)) {}

bool CrashReportOutbox::isReportName(const QString& fileName) {
    // This must accept exactly what spool writes; a changed name format there would make reports
    // invisible to pending and trim.
    static const QRegularExpression pattern(QStringLiteral("^\\d{13}-[0-9a-f]{8}\\.json$"));
    return pattern.match(fileName).hasMatch();
}

std::expected<QString, QString> CrashReportOutbox::spool(const QByteArray& report) {
    QMutexLocker lock(&mutex_);
    if (auto made = AppPaths::ensurePrivateDirectory(folder_); !made) return std::unexpected(made.error());
    // Padding to 13 digits makes name order equal time order. The random part keeps apart reports
    // that two processes write in the same millisecond.
    const QString name = QStringLiteral("%1-%2.json")
                             .arg(nextStamp(), 13, 10, QLatin1Char('0'))
                             .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QString path = folder_ + u'/' + name;
    if (auto written = writeFileAtomically(path, report, {.newFileMode = 0600, .temporaryKind = QStringLiteral(".json")});
        !written)
        return std::unexpected(written.error().message);
    trim();
    return path;
}

QStringList CrashReportOutbox::pending() const {
    QMutexLocker lock(&mutex_);
    QStringList paths;
    const QStringList names = QDir(folder_).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names)
        if (isReportName(name)) paths.append(folder_ + u'/' + name);
    return paths;
}

void CrashReportOutbox::remove(const QString& path) {
    QMutexLocker lock(&mutex_);
    QFile::remove(path);
}

// Runs with mutex_ already held by spool. The mutex is not recursive, so locking it here or
// calling pending() would deadlock.
void CrashReportOutbox::trim() {
    const QFileInfoList files = QDir(folder_).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name | QDir::Reversed);
    int kept = 0;
    qint64 bytes = 0;
    bool full = false;  // once one report does not fit, every older one goes
    for (const QFileInfo& file : files) {
        if (!isReportName(file.fileName())) continue;
        // With three reports of 2 MB, the two newest add up to 4 MB and stay; the third would make
        // 6 MB, over the 5 MB limit, and is removed.
        full = full || kept >= kMaxReports || bytes + file.size() > kMaxBytes;
        if (full) {
            QFile::remove(file.filePath());
        } else {
            ++kept;
            bytes += file.size();
        }
    }
}

}  // namespace quill

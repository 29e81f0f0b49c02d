/*
 * Turns a failed inpainting run into a log line and, for the first failure of its kind, a crash
 * reporter event. The one-argument entry point gathers the program's environment and passes it on;
 * the two-argument one drops cancellations, puts filler words in place of missing fields, logs,
 * and then asks a process-wide set whether the fingerprint is new. Only then is an event built. A
 * mutex guards the set, so threads can share it.
 */
#include "Inpainting/LaMaInpaintFailure.h"

#include "Platform/AppInfo.h"
#include "Platform/CrashReporter.h"
#include "Platform/Log.h"

#include <QMutex>
#include <QSysInfo>

#include <array>
#include <set>

namespace quill {
namespace {

using Fingerprint = std::array<QString, 4>;

struct ReportedFingerprints {
    QMutex mutex;
    std::set<Fingerprint> seen;
};

// Lives for the whole run: the same kind of failure reaches the crash reporter once
// per run, however often it happens.
ReportedFingerprints& reportedInpaintFingerprints() {
    // Built on first use; C++ makes the construction of a local static thread-safe, so the first
    // reports may race here.
    static ReportedFingerprints fingerprints;
    return fingerprints;
}

bool insertFingerprint(const Fingerprint& fingerprint) {
    auto& reported = reportedInpaintFingerprints();
    QMutexLocker lock(&reported.mutex);
    // Lookup and insertion are one step under the lock, so of two threads with the same
    // fingerprint only one gets true.
    return reported.seen.insert(fingerprint).second;
}

// Only a missing value gets the filler; a present but empty string is kept, unlike in orUnknown.
QString orFiller(const std::optional<QString>& value, const char* filler) {
    return value ? *value : QString::fromLatin1(filler);
}

QString orUnknown(const QString& value) { return value.isEmpty() ? QStringLiteral("unknown") : value; }

}  // namespace

InpaintReportEnvironment InpaintReportEnvironment::current() {
    return {AppInfo::version(), AppInfo::build(), QSysInfo::prettyProductName(), QSysInfo::buildCpuArchitecture()};
}

void reportInpaintFailure(const LaMaInpaintService::Failure& failure) {
    reportInpaintFailure(failure, InpaintReportEnvironment::current());
}

void reportInpaintFailure(const LaMaInpaintService::Failure& failure, const InpaintReportEnvironment& environment) {
    if (LaMaInpaintService::isCancelled(failure)) return;
    const QString stage = rawValue(failure.stage);
    const QString domain = orFiller(failure.errorDomain, "none");
    const QString code = failure.errorCode ? QString::number(*failure.errorCode) : QStringLiteral("none");
    const QString units = orFiller(failure.computeUnits, "none");
    const QString version = orUnknown(environment.version);
    const QString build = orUnknown(environment.build);

    qCCritical(logCategory("Inpaint")).noquote()
        << QStringLiteral("Inpaint failed stage=%1 reason=%2 domain=%3 code=%4 computeUnits=%5 version=%6 build=%7 "
                          "os=%8 arch=%9")
               .arg(stage, failure.reason, domain, code, units, version, build, environment.system,
                    environment.architecture);

    // Two prediction failures with domain "X" and code 5 count as one kind even if their reasons
    // differ; without codes, differing reasons make two kinds.
    const Fingerprint fingerprint{QStringLiteral("inpaint"), stage, domain,
                                  failure.errorCode ? code : failure.reason};
    // The fingerprint is recorded before the event is sent, so it counts as reported even when
    // there is no crash reporter to take it.
    if (!insertFingerprint(fingerprint)) return;

    CrashReportEvent event;
    event.level = CrashReportLevel::error;
    event.message = QStringLiteral("Inpaint failed at ") + stage;
    event.loggerName = QStringLiteral("Inpaint");
    event.fingerprint = QStringList(fingerprint.begin(), fingerprint.end());
    event.tags = {{QStringLiteral("feature"), QStringLiteral("inpaint")},
                  {QStringLiteral("inpaint.stage"), stage},
                  {QStringLiteral("inpaint.reason"), failure.reason},
                  {QStringLiteral("inpaint.compute_units"), units},
                  {QStringLiteral("inpaint.arch"), environment.architecture}};
    event.extras = {{QStringLiteral("error_domain"), domain},
                    {QStringLiteral("error_code"), code},
                    {QStringLiteral("app_version"), version},
                    {QStringLiteral("app_build"), build},
                    {QStringLiteral("os_version"), environment.system}};
    if (auto reporter = crashReporter()) reporter->captureEvent(event);
}

void resetReportedInpaintFingerprintsForTesting() {
    auto& reported = reportedInpaintFingerprints();
    QMutexLocker lock(&reported.mutex);
    reported.seen.clear();
}

}  // namespace quill

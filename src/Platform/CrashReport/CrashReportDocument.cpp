/*
 * Builds the JSON text of one crash report from an event, its breadcrumbs and a time. Free text
 * from the event and the breadcrumbs goes through one scrub function set up at the start, while
 * levels, times and application details are written directly. A text field added later must be
 * passed through that function too.
 */
#include "Platform/CrashReport/CrashReportDocument.h"

#include "Platform/AppInfo.h"
#include "Platform/CrashReport/CrashReportScrub.h"
#include "Platform/PersonalNames.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace quill {
namespace {

// Keys are scrubbed as well as values. Keys that become equal by this share one entry, which holds
// the value of the last of them in map order.
template <typename Scrub>
QJsonObject scrubbedMap(const QMap<QString, QString>& map, const Scrub& scrub) {
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it) object.insert(scrub(it.key()), scrub(it.value()));
    return object;
}

// Converting to UTC first makes the times independent of the machine's time zone.
QString isoTime(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs); }

}  // namespace

QString crashReportLevelName(CrashReportLevel level) {
    switch (level) {
    case CrashReportLevel::debug: return QStringLiteral("debug");
    case CrashReportLevel::info: return QStringLiteral("info");
    case CrashReportLevel::warning: return QStringLiteral("warning");
    case CrashReportLevel::error: return QStringLiteral("error");
    case CrashReportLevel::fatal: return QStringLiteral("fatal");
    }
    // Reached only by a value outside the enumeration. Leaving out a default case lets the
    // compiler warn when a new level is not handled above.
    return QStringLiteral("error");
}

QByteArray crashReportJson(const CrashReportEvent& event, const std::vector<CrashReportBreadcrumb>& breadcrumbs,
                           const QDateTime& timestamp, const QString& homePath) {
    // The names are fetched once, so every text in the report is scrubbed against the same list
    // even if names are added meanwhile.
    const QStringList names = PersonalNames::all();
    const auto scrub = [&](const QString& text) { return scrubPersonalData(text, homePath, names); };
    QJsonArray fingerprint;
    for (const QString& part : event.fingerprint) fingerprint.append(scrub(part));
    QJsonArray crumbs;
    // Breadcrumbs keep the order in which the caller passed them.
    for (const CrashReportBreadcrumb& crumb : breadcrumbs)
        crumbs.append(QJsonObject{{QStringLiteral("timestamp"), isoTime(crumb.timestamp)},
                                  {QStringLiteral("category"), scrub(crumb.category)},
                                  {QStringLiteral("message"), scrub(crumb.message)},
                                  {QStringLiteral("level"), crashReportLevelName(crumb.level)}});
    // Id128 writes the UUID as 32 hexadecimal digits without braces or dashes.
    QJsonObject report{
        {QStringLiteral("event_id"), QUuid::createUuid().toString(QUuid::Id128)},
        {QStringLiteral("timestamp"), isoTime(timestamp)},
        {QStringLiteral("level"), crashReportLevelName(event.level)},
        {QStringLiteral("message"), scrub(event.message)},
        {QStringLiteral("fingerprint"), fingerprint},
        {QStringLiteral("tags"), scrubbedMap(event.tags, scrub)},
        {QStringLiteral("extra"), scrubbedMap(event.extras, scrub)},
        {QStringLiteral("breadcrumbs"), crumbs},
        {QStringLiteral("release"), AppInfo::folderName() + u'@' + AppInfo::version() + u'+' + AppInfo::build()},
        {QStringLiteral("platform"), QStringLiteral("native")},
        {QStringLiteral("contexts"),
         QJsonObject{{QStringLiteral("os"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Linux")}}},
                     {QStringLiteral("app"), QJsonObject{{QStringLiteral("app_version"), AppInfo::version()},
                                                         {QStringLiteral("app_build"), AppInfo::build()}}}}},
    };
    // An event without a logger name gets no "logger" key at all, rather than an empty one.
    if (!event.loggerName.isEmpty()) report.insert(QStringLiteral("logger"), scrub(event.loggerName));
    return QJsonDocument(report).toJson(QJsonDocument::Compact);
}

}  // namespace quill

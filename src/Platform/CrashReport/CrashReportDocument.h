#pragma once
#include "Platform/CrashReporter.h"

#include <QByteArray>

#include <vector>

// The JSON text of one report, as it is spooled and sent:
//   {"event_id": 32 hex digits, "timestamp": ISO 8601 UTC, "level": "fatal"|...,
//    "message", "logger", "fingerprint": [...], "tags": {...}, "extra": {...},
//    "breadcrumbs": [{"timestamp", "category", "message", "level"}, ...],
//    "release": "Quillmarrow@<version>+<build>", "platform": "native",
//    "contexts": {"os": {"name": "Linux"}, "app": {"app_version", "app_build"}}}
// Every text (message, logger, fingerprint, tag and extra values and keys,
// breadcrumb categories and messages) passes through scrubPersonalData with
// `homePath` and the names PersonalNames holds at that moment first. Nothing
// names the user, the host or a file: no user, no server name, no attachments.
// Threads: any.
namespace quill {

QByteArray crashReportJson(const CrashReportEvent& event, const std::vector<CrashReportBreadcrumb>& breadcrumbs,
                           const QDateTime& timestamp, const QString& homePath);

QString crashReportLevelName(CrashReportLevel level);

}  // namespace quill

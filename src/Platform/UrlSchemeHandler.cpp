/*
 * Finds out whether some installed application is registered for a URL scheme by reading the
 * desktop's association files directly. readAssociations() adds one file's entries for the type to
 * a shared Associations, and hasUrlSchemeHandler() judges the ids only after all folders have been
 * read. A removal therefore cancels an id whichever file names it and in whatever order the two
 * were read.
 */
#include "Platform/UrlSchemeHandler.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

namespace quill {
namespace {

// The desktop file ids that `file` names for `type`, section by section.
struct Associations {
    QStringList named;
    QSet<QString> removed;
};

// Entries count by the section they stand in, so the last heading seen is remembered. For the type
// x-scheme-handler/geo, the line "x-scheme-handler/geo=a.desktop;b.desktop;" under [MIME Cache]
// adds a.desktop and b.desktop to named; SkipEmptyParts drops the empty part after the last
// semicolon.
void readAssociations(const QString& file, const QString& type, Associations& into) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    QString section;
    while (!in.atEnd()) {
        const QString line = QString::fromUtf8(in.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || line.left(equals).trimmed() != type) continue;
        const QStringList ids = line.mid(equals + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        if (section == QLatin1String("Removed Associations")) {
            for (const QString& id : ids) into.removed.insert(id.trimmed());
        } else if (section == QLatin1String("Default Applications") || section == QLatin1String("Added Associations") ||
                   section == QLatin1String("MIME Cache")) {
            for (const QString& id : ids) into.named << id.trimmed();
        }
    }
}

bool desktopFileExists(const QString& id, const QStringList& applicationFolders) {
    return std::ranges::any_of(applicationFolders,
                               [&](const QString& folder) { return QFile::exists(QDir(folder).filePath(id)); });
}

}  // namespace

bool hasUrlSchemeHandler(const QString& scheme, const QStringList& configFolders,
                         const QStringList& applicationFolders) {
    if (scheme.isEmpty()) return false;
    // Lower-cased because readAssociations() compares keys exactly: "GEO" is looked up as
    // x-scheme-handler/geo.
    const QString type = QStringLiteral("x-scheme-handler/") + scheme.toLower();
    Associations found;
    for (const QString& folder : configFolders)
        readAssociations(QDir(folder).filePath(QStringLiteral("mimeapps.list")), type, found);
    for (const QString& folder : applicationFolders) {
        readAssociations(QDir(folder).filePath(QStringLiteral("mimeapps.list")), type, found);
        readAssociations(QDir(folder).filePath(QStringLiteral("mimeinfo.cache")), type, found);
    }
    // One id that passes both tests is enough. An association can outlive its application, so the
    // desktop file must exist too.
    for (const QString& id : std::as_const(found.named))
        if (!found.removed.contains(id) && desktopFileExists(id, applicationFolders)) return true;
    return false;
}

bool hasUrlSchemeHandler(const QString& scheme) {
    return hasUrlSchemeHandler(scheme, QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation),
                               QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation));
}

}  // namespace quill

/*
 * Finds and loads the notice and licence texts, and composes one further notice from the model
 * files on disk. An internal link passes through routeFor to a Route, whose base name
 * loadLicenseText turns into a file name. Notices take the same loading path after a language
 * choice. A text that cannot be loaded becomes a visible message instead of an error. Nothing is
 * cached, so each call reads again.
 */
#include "Views/Licenses/LicenseResources.h"

#include "Platform/UserLanguage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>

namespace quill::LicenseResources {
namespace {

// Hosts must stay unique, since the first match wins, and lower case, since QUrl lower-cases the
// host it parses. The links written by installedModelsNotice rely on "mit-license" and
// "apache-license" being here.
constexpr std::array kRoutes{
    Route{"gfpgan-license", "GFPGAN_LICENSE", "licenses.upstreamLicenseHeading"},
    Route{"realesrgan-license", "REAL_ESRGAN_LICENSE", "licenses.bsdLicenseHeading"},
    Route{"mit-license", "MIT_LICENSE", "licenses.mitLicenseHeading"},
    Route{"apache-license", "APACHE_LICENSE", "licenses.apacheLicenseHeading"},
    Route{"bsd-license", "BSD_LICENSE", "licenses.bsdLicenseHeading"},
    Route{"lgpl-license", "LGPL_LICENSE", "licenses.lgplLicenseHeading"},
    Route{"lgpl21-license", "LGPL21_LICENSE", "licenses.lgplLicenseHeading"},
    Route{"gpl2-license", "GPL2_LICENSE", "licenses.gplLicenseHeading"},
    Route{"gpl3-license", "GPL3_LICENSE", "licenses.gplLicenseHeading"},
    Route{"zlib-license", "ZLIB_LICENSE", "licenses.permissiveLicenseHeading"},
    Route{"ijg-license", "IJG_LICENSE", "licenses.permissiveLicenseHeading"},
    Route{"libpng-license", "LIBPNG_LICENSE", "licenses.permissiveLicenseHeading"},
    Route{"libtiff-license", "LIBTIFF_LICENSE", "licenses.permissiveLicenseHeading"},
    Route{"unicode-license", "UNICODE_LICENSE", "licenses.permissiveLicenseHeading"},
};

const QString kFolder = QStringLiteral("Licenses");
const QString kExtension = QStringLiteral(".txt");

}  // namespace

// The span views a constant with static storage, so it stays valid for the whole run.
std::span<const Route> routes() { return kRoutes; }

const QStringList& noticeBaseNames() {
    static const QStringList names{"GFPGAN_NOTICE", "REAL_ESRGAN_NOTICE", "COLORIZE_NOTICE", "DEBLUR_NOTICE",
                                   "LIBRARIES_NOTICE"};
    return names;
}

std::optional<Route> routeFor(const QUrl& url) {
    if (url.scheme() != QLatin1String("quillmarrow") || url.host().isEmpty()) return std::nullopt;
    for (const Route& route : kRoutes)
        if (url.host() == QLatin1String(route.host)) return route;
    return std::nullopt;
}

bool opensOutside(const QUrl& url) {
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

std::optional<QString> loadResourceText(const QString& baseName, const QString& root) {
    return readBundledText(root, kFolder, baseName + kExtension);
}

// With "de", GFPGAN_NOTICE is tried as "GFPGAN_NOTICE.de.txt", then "GFPGAN_NOTICE.txt", then
// replaced by the missing text; a notice without a translation therefore still appears.
QString loadNoticeText(const QString& baseName, const QString& root) {
    if (userLanguageCode() == QLatin1String("de"))
        if (auto text = loadResourceText(baseName + QStringLiteral(".de"), root)) return *text;
    if (auto text = loadResourceText(baseName, root)) return *text;
    return missingText(baseName);
}

QString loadLicenseText(const Route& route, const QString& root) {
    if (auto text = loadResourceText(QString::fromLatin1(route.baseName), root)) return *text;
    return missingText(route.title());
}

QString missingText(const QString& name) { return name + QStringLiteral(" missing from the app bundle."); }

QString installedModelsNotice(const QString& modelsFolder) {
    QStringList items;
    const QDir folder(modelsFolder);
    // An empty path must be caught here, because QDir treats it as the current directory and would
    // list a "licenses" folder there.
    const QStringList files = modelsFolder.isEmpty()
                                  ? QStringList()
                                  : QDir(folder.filePath(QStringLiteral("licenses")))
                                        .entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        // Drops ".txt" only, so "a.b.txt" gives "a.b" and is paired with "a.b.onnx".
        const QString name = file.chopped(4);
        if (!QFileInfo::exists(folder.filePath(name + QStringLiteral(".onnx")))) continue;
        QFile f(folder.filePath(QStringLiteral("licenses/") + file));
        if (!f.open(QIODevice::ReadOnly)) continue;
        // Reads at most 1 MiB (1 << 20 bytes), which bounds the memory one file can take.
        const QStringList lines = QString::fromUtf8(f.read(1 << 20)).split(QLatin1Char('\n'));
        // The size test comes first because lines[2] needs three lines; a file without that form
        // is left out and the others are still listed.
        if (lines.size() < 3 || !lines[2].startsWith(QLatin1String("Licence: "))) continue;
        // "Licence: " is 9 characters long, so "Licence: MIT" leaves "MIT".
        const QString licence = lines[2].mid(9).trimmed();
        QStringList copyright;
        for (qsizetype i = 3; i < lines.size() && copyright.size() < 3; ++i)
            if (const QString l = lines[i].trimmed(); l.startsWith(QLatin1String("Copyright")) && !l.contains(QLatin1Char('[')))
                copyright << l;  // not the "[yyyy] [name of copyright owner]" of a licence's template
        QString link;
        // Only the start is compared, so "Apache-2.0" gets the Apache link; other licences keep an
        // empty link and show just their name.
        if (licence.startsWith(QLatin1String("MIT")))
            link = QStringLiteral(" ([MIT licence](quillmarrow://mit-license))");
        else if (licence.startsWith(QLatin1String("Apache")))
            link = QStringLiteral(" ([Apache License 2.0](quillmarrow://apache-license))");
        // One arg call with five strings fills the markers in a single pass, so a "%1" inside a
        // title or source is not replaced in turn.
        QString item = QStringLiteral("- **%1** (`%2`): %3. Licence: %4%5")
                           .arg(lines[0].trimmed(), name, lines[1].trimmed(), licence, link);
        if (!copyright.isEmpty()) item += QStringLiteral(". ") + copyright.join(QStringLiteral("; "));
        items << item;
    }
    QString text = QStringLiteral("# Installed models\n\n");
    // Decided by the items, not the files: licence texts whose models are absent also lead here.
    if (items.isEmpty())
        return text + QStringLiteral("No restoration models are installed; docs/models.md says how to add them.");
    return text +
           QStringLiteral("The restoration models installed with the program, each used under its own licence:\n\n") +
           items.join(QLatin1Char('\n'));
}

}  // namespace quill::LicenseResources

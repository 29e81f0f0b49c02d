#pragma once
#include "Views/Shell/BundledText.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <span>

// The texts of the open-source notices window: notices (Markdown, MarkdownBlocks.h)
// and licence pages (plain text), UTF-8 "<base name>.txt" files in "Licenses" under
// the resource root, else at its top (BundledText.h).
//
// Notices, in this order: GFPGAN_NOTICE, REAL_ESRGAN_NOTICE, COLORIZE_NOTICE,
// DEBLUR_NOTICE, LIBRARIES_NOTICE (the libraries the program links, each with its
// licence). A notice may have a German variant "<base>.de.txt", used only when the
// user's language code is exactly "de".
//
// Licence pages are reached by links "quillmarrow://<host>" inside the notices:
//   host                 page title (base name + ".txt")   subtitle key
//   gfpgan-license       GFPGAN_LICENSE.txt                licenses.upstreamLicenseHeading
//   realesrgan-license   REAL_ESRGAN_LICENSE.txt           licenses.bsdLicenseHeading
//   mit-license          MIT_LICENSE.txt                   licenses.mitLicenseHeading
//   apache-license       APACHE_LICENSE.txt                licenses.apacheLicenseHeading
//   bsd-license          BSD_LICENSE.txt                   licenses.bsdLicenseHeading
//   lgpl-license         LGPL_LICENSE.txt                  licenses.lgplLicenseHeading
//   lgpl21-license       LGPL21_LICENSE.txt                licenses.lgplLicenseHeading
//   gpl2-license         GPL2_LICENSE.txt                  licenses.gplLicenseHeading
//   gpl3-license         GPL3_LICENSE.txt                  licenses.gplLicenseHeading
//   zlib-license         ZLIB_LICENSE.txt                  licenses.permissiveLicenseHeading
//   ijg-license          IJG_LICENSE.txt                   licenses.permissiveLicenseHeading
//   libpng-license       LIBPNG_LICENSE.txt                licenses.permissiveLicenseHeading
//   libtiff-license      LIBTIFF_LICENSE.txt               licenses.permissiveLicenseHeading
//   unicode-license      UNICODE_LICENSE.txt               licenses.permissiveLicenseHeading
// Hosts compare exactly. Missing texts read "<name> missing from the app bundle."
// (the notice's base name, or the page title). Any thread.
namespace quill::LicenseResources {

struct Route {
    const char* host;
    const char* baseName;
    const char* subtitleKey;

    QString title() const { return QString::fromLatin1(baseName) + QStringLiteral(".txt"); }
    bool operator==(const Route& other) const { return qstrcmp(host, other.host) == 0; }
};

std::span<const Route> routes();
const QStringList& noticeBaseNames();

// The route of an internal link: scheme exactly "quillmarrow" and a known host.
std::optional<Route> routeFor(const QUrl& url);
// What the window does with a link that is not an internal one: only http, https
// and mailto go to the system; every other scheme (file:, javascript:, an unknown
// "quillmarrow" host, ...) is ignored.
bool opensOutside(const QUrl& url);

std::optional<QString> loadResourceText(const QString& baseName, const QString& root = kBuiltInResourceRoot);
// The notice for the user's language (userLanguageCode()).
QString loadNoticeText(const QString& baseName, const QString& root = kBuiltInResourceRoot);
QString loadLicenseText(const Route& route, const QString& root = kBuiltInResourceRoot);

QString missingText(const QString& name);

// The notice of the models installed in `modelsFolder` (the application's resources
// folder, where scripts/fetch-models puts them), in Markdown: the title "Installed
// models", then one list item per "licenses/<name>.txt" there whose "<name>.onnx"
// exists, in name order. The file's first three lines are the model's title, its
// source and "Licence: <licence>"; the item shows them with the lines of the rest
// that start "Copyright" (not a licence template's placeholder), and links the licence page of MIT and Apache-2.0 licences.
// With no such model, a paragraph saying so and pointing to docs/models.md.
QString installedModelsNotice(const QString& modelsFolder);

}  // namespace quill::LicenseResources

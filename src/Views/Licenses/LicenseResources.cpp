#include "Views/Licenses/LicenseResources.h"

#include "Platform/UserLanguage.h"

#include <array>

namespace quill::LicenseResources {
namespace {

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

}  // namespace quill::LicenseResources

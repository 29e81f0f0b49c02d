/*
 * Finds help pages and decides what a reference inside them may mean. loadHTML() steps from the
 * user's language to English to the built-in page, trying each file through loadPage().
 * classifyLink() and helpFilePath() share safeRelativePath(), so a link classed as a help page has
 * already met the path rule that applies when its file is looked up.
 */
#include "Views/Help/HelpContent.h"

#include "Platform/AppInfo.h"
#include "Platform/UserLanguage.h"

#include <QDir>
#include <QFileInfo>

namespace quill::HelpContent {
namespace {

const QString kHelpFolder = QStringLiteral("Help");

// A relative path without host, scheme, "..", backslash or NUL; decoded first so
// that "%2e%2e" counts as "..".
std::optional<QString> safeRelativePath(const QUrl& reference) {
    // A query is refused too, so "page.html?x=1" is neither a help page nor a resource.
    if (!reference.scheme().isEmpty() || !reference.host().isEmpty() || reference.hasQuery()) return std::nullopt;
    const QString path = reference.path(QUrl::FullyDecoded);
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\') || path.contains(QChar(0)))
        return std::nullopt;
    // Whole segments are compared: "sub/../a.html" is refused, while "a..b.html" passes.
    for (const QString& segment : path.split(u'/'))
        if (segment == QLatin1String("..")) return std::nullopt;
    return path;
}

}  // namespace

const QSet<QString>& supportedLanguages() {
    static const QSet<QString> languages{"en", "de", "sv", "da", "nb", "fi", "fr", "nl", "es", "pt", "it"};
    return languages;
}

QString fallbackPage() {
    return QStringLiteral("<!DOCTYPE html><html><body style=\"font:15px sans-serif;padding:24px\">\n"
                          "<p>Help content is missing from the app bundle.</p>\n"
                          "</body></html>");
}

std::optional<QString> loadPage(const QString& languageCode, const QString& root) {
    auto text = readBundledText(root, kHelpFolder, languageCode + QStringLiteral(".html"));
    if (!text) return std::nullopt;
    return AppInfo::branded(*std::move(text));
}

QString loadHTML(const QString& root) {
    QString code = userLanguageCode();
    if (!supportedLanguages().contains(code)) code = QStringLiteral("en");
    if (auto page = loadPage(code, root)) return *page;
    if (auto page = loadPage(QStringLiteral("en"), root)) return *page;
    return fallbackPage();
}

QString helpFolder(const QString& root) { return bundledPath(root, kHelpFolder, QString()); }

LinkAction classifyLink(const QUrl& url) {
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
        return LinkAction::openExternally;
    if (!scheme.isEmpty() || !url.host().isEmpty()) return LinkAction::ignore;
    // Only links without scheme and host get this far. "#setup" scrolls; a link with neither path
    // nor fragment is ignored.
    if (url.path().isEmpty()) return url.hasFragment() ? LinkAction::scrollToAnchor : LinkAction::ignore;
    const auto path = safeRelativePath(url);
    if (path && path->endsWith(QLatin1String(".html"), Qt::CaseInsensitive)) return LinkAction::openHelpPage;
    return LinkAction::ignore;
}

std::optional<QString> helpFilePath(const QUrl& reference, const QString& root) {
    const auto relative = safeRelativePath(reference);
    if (!relative) return std::nullopt;
    const QString folder = helpFolder(root);
    const QString path = bundledPath(folder, QString(), *relative);
    if (folder.startsWith(u':')) return path;  // built in: no links to follow
    // On disk, a link inside the folder must not lead out of it.
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath() resolves links and "..", and gives an empty string for a file that does
    // not exist, so a missing file also ends in nullopt.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The added slash makes the prefix end at a folder boundary: with the folder "/r/Help", the
    // file "/r/HelpOld/a.html" would otherwise match.
    if (canonicalFolder.isEmpty() || canonical.isEmpty() ||
        !canonical.startsWith(canonicalFolder + QLatin1Char('/')))
        return std::nullopt;
    return canonical;
}

}  // namespace quill::HelpContent

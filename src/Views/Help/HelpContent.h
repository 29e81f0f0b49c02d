#pragma once
#include "Views/Shell/BundledText.h"

#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

// The help page: one UTF-8 HTML file per language, "Help/<code>.html" under the
// resource root (BundledText.h), else "<code>.html" at the top of it. Every
// "ORVENA" in a page (exact, case-sensitive) becomes the display name "Quill Marrow".
//
// loadHTML(root): the language of the user's locale (userLanguageCode(); "en" when
// it has none or it is not one of supportedLanguages()), then English, then the
// built-in fallbackPage(). Never fails; logs nothing.
//
// Links inside the help (what the help browser lets a click do):
//   "#anchor"                     scroll within the page
//   "page.html", "sub/page.html"  open that page of the Help folder: a relative path
//                                 ending in ".html" with no ".." segment, no
//                                 backslash and no host (checked on the decoded path)
//   http, https, mailto           open outside, in the user's browser or mail program
//   anything else                 ignored (file:, javascript:, data:, absolute paths)
// Resources a page refers to (images, style sheets) are served only from the Help
// folder by the same relative-path rule; nothing is fetched from a network.
// Main thread for the views; the functions here on any thread.
namespace quill::HelpContent {

// "en", "de", "sv", "da", "nb", "fi", "fr", "nl", "es", "pt", "it".
const QSet<QString>& supportedLanguages();
// Three lines: "<!DOCTYPE html><html><body style=...>", the paragraph "Help content
// is missing from the app bundle.", "</body></html>".
QString fallbackPage();

std::optional<QString> loadPage(const QString& languageCode, const QString& root = kBuiltInResourceRoot);
QString loadHTML(const QString& root = kBuiltInResourceRoot);
// "<root>/Help".
QString helpFolder(const QString& root = kBuiltInResourceRoot);

enum class LinkAction { scrollToAnchor, openHelpPage, openExternally, ignore };
LinkAction classifyLink(const QUrl& url);
// The file of a relative reference inside the Help folder, or nothing when the
// reference is not a safe relative path (see above) or, on disk, resolves
// outside the folder through a link.
std::optional<QString> helpFilePath(const QUrl& reference, const QString& root = kBuiltInResourceRoot);

}  // namespace quill::HelpContent

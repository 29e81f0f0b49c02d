/*
 * Shows help HTML and decides what a click or an embedded resource may reach. A click arrives
 * through anchorClicked at followLink(), which scrolls, hands the address outside, or reads
 * another page and passes it to showPage(). loadResource() uses the same folder lookup for images
 * and style sheets. The current HTML stays in html_, because the link colour sits in the
 * document's default style sheet and takes effect only when the HTML is parsed again.
 */
#include "Views/Help/HelpBrowser.h"

#include "Platform/AppInfo.h"
#include "Platform/RegularFileRead.h"
#include "Views/Help/HelpContent.h"
#include "Views/Shell/AppTheme.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QTextDocument>

namespace quill {
namespace {

constexpr qint64 kMaxResourceBytes = 16 * 1024 * 1024;

// Qt resource paths (":/...") go through QFile, other paths through readRegularFile(), under the
// same 16 MiB limit. An invalid QVariant stands for a failed read; a file of exactly the limit
// still passes the check on the QFile side.
QVariant readResource(const QString& path) {
    if (path.startsWith(u':')) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxResourceBytes) return {};
        return file.readAll();
    }
    auto bytes = readRegularFile(path, kMaxResourceBytes);
    return bytes ? QVariant(*bytes) : QVariant();
}

}  // namespace

HelpBrowser::HelpBrowser(QString resourceRoot, OpenExternally openExternally, QWidget* parent)
    : QTextBrowser(parent), root_(std::move(resourceRoot)), openExternally_(std::move(openExternally)) {
    if (!openExternally_) openExternally_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    connect(this, &QTextBrowser::anchorClicked, this, &HelpBrowser::followLink);
    applyLinkColour();
}

void HelpBrowser::showPage(const QString& html) {
    html_ = html;
    setHtml(html_);
}

void HelpBrowser::followLink(const QUrl& url) {
    switch (HelpContent::classifyLink(url)) {
    case HelpContent::LinkAction::scrollToAnchor: scrollToAnchor(url.fragment(QUrl::FullyDecoded)); return;
    case HelpContent::LinkAction::openExternally: openExternally_(url); return;
    case HelpContent::LinkAction::openHelpPage: {
        const auto path = HelpContent::helpFilePath(url, root_);
        const auto text = path ? readBundledTextFile(*path) : std::nullopt;
        if (!text) return;
        showPage(AppInfo::branded(*text));
        // The anchor belongs to the new page, so scrolling has to wait until showPage() has
        // replaced the document.
        if (url.hasFragment()) scrollToAnchor(url.fragment(QUrl::FullyDecoded));
        return;
    }
    case HelpContent::LinkAction::ignore: return;
    }
}

QVariant HelpBrowser::loadResource(int type, const QUrl& name) {
    if (type != QTextDocument::ImageResource && type != QTextDocument::StyleSheetResource) return {};
    const auto path = HelpContent::helpFilePath(name, root_);
    return path ? readResource(*path) : QVariant();
}

void HelpBrowser::applyLinkColour() {
    const QColor accent = AppTheme::accent().resolve(palette());
    document()->setDefaultStyleSheet(QStringLiteral("a { color: %1; }").arg(accent.name()));
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Link, accent);
    setPalette(colours);
}

void HelpBrowser::changeEvent(QEvent* event) {
    QTextBrowser::changeEvent(event);
    if (event->type() != QEvent::PaletteChange || recolouring_) return;
    // setPalette() in applyLinkColour() sends another PaletteChange.
    recolouring_ = true;
    // The style sheet is compared before and after, so the page is parsed again only when the
    // accent colour really changed.
    const QString before = document()->defaultStyleSheet();
    applyLinkColour();
    if (document()->defaultStyleSheet() != before && !html_.isEmpty()) setHtml(html_);
    recolouring_ = false;
}

}  // namespace quill

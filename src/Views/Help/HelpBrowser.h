#pragma once
#include "Views/Shell/BundledText.h"

#include <QTextBrowser>
#include <QUrl>

#include <functional>

// The text browser that shows the help pages. It has no script engine and makes
// no network requests: setOpenLinks(false), every click goes through followLink()
// under the link rules of HelpContent.h, and loadResource() serves images and
// style sheets only from the Help folder under the resource root (a remote or
// absolute reference loads nothing).
//
// Pages opened from a link get the same "ORVENA" replacement as the first page;
// a page that cannot be read leaves the current one. Relative links resolve
// against the Help folder. Links are drawn in the accent colour of the palette in
// use; a palette change (appearance) re-colours the page. Main thread.
namespace quill {

class HelpBrowser final : public QTextBrowser {
    Q_OBJECT
public:
    // Receives the http, https and mailto links the user clicks; defaults to the
    // system's handler (QDesktopServices::openUrl).
    using OpenExternally = std::function<void(const QUrl&)>;

    explicit HelpBrowser(QString resourceRoot = QString::fromLatin1(kBuiltInResourceRoot),
                         OpenExternally openExternally = {}, QWidget* parent = nullptr);

    // Shows `html` (kept, so that a palette change can lay it out again).
    void showPage(const QString& html);
    const QString& page() const { return html_; }
    // What a click on `url` does.
    void followLink(const QUrl& url);
    // Images and style sheets from the Help folder; nothing else.
    QVariant loadResource(int type, const QUrl& name) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyLinkColour();

    QString root_;
    OpenExternally openExternally_;
    QString html_;
    bool recolouring_ = false;
};

}  // namespace quill

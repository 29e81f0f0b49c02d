#pragma once
#include "Views/Licenses/LicenseResources.h"

#include <QStackedWidget>
#include <QUrl>

#include <functional>
#include <vector>

class QLabel;

// The content of the open-source notices window: a stack whose root page lists
// the notices and whose further pages are licence texts.
//
// Root page, scrolling, padded 24, spacing 16: the heading "licenses.heading"
// (semibold, large), the intro "licenses.intro" (with "ORVENA" branded) in the
// secondary colour, then each notice (LicenseResources::noticeBaseNames()) as a
// MarkdownBlocksView, with a hairline between notices (8 above and below).
// Licence page: a bar with a Back button ("licenses.back"), the page title and the
// localised subtitle key of its route, over the licence text in the fixed-width
// font, selectable, padded 24. Back removes the top page. The whole view paints
// AppTheme.windowBackground and is at least 560 × 480.
//
// Links (activateLink): an internal link (LicenseResources::routeFor) pushes its
// licence page; otherwise http, https and mailto go to `openExternally` (default
// QDesktopServices::openUrl) and everything else is ignored. Main thread.
namespace quill {

class MacLicensesView final : public QStackedWidget {
    Q_OBJECT
public:
    using OpenExternally = std::function<void(const QUrl&)>;
    enum class OpenURLResult { handled, systemAction };

    explicit MacLicensesView(const QString& resourceRoot = QString::fromLatin1(kBuiltInResourceRoot),
                             OpenExternally openExternally = {}, QWidget* parent = nullptr);

    // Pushes the licence page of an internal link (handled); any other URL is for the system.
    OpenURLResult handleOpenURL(const QUrl& url);
    // What a click on a link does (see above).
    void activateLink(const QUrl& url);
    // Removes the top licence page, if any.
    void goBack();

    const std::vector<LicenseResources::Route>& path() const { return path_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeRootPage();
    QWidget* makeLicensePage(const LicenseResources::Route& route);
    void applyColours();

    QString root_;
    OpenExternally openExternally_;
    std::vector<LicenseResources::Route> path_;
};

}  // namespace quill

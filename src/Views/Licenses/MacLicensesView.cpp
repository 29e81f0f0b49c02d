/*
 * Runs the licences window as a stack of pages: the root lists the notices, and an internal link
 * puts a licence page on top. Links clicked in a notice reach activateLink, which offers them to
 * handleOpenURL first and hands what is left to the external opener. path_ grows and shrinks with
 * the pages above the root, so it holds count() - 1 routes once a push or goBack is done. Colours
 * set by hand come from applyColours, which has to run after a page is added and again when the
 * palette changes.
 */
#include "Views/Licenses/MacLicensesView.h"

#include "Platform/AppInfo.h"
#include "Platform/L10n.h"
#include "Restoration/ModelLocations.h"
#include "Views/Licenses/MarkdownBlocksView.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/ClearScrollContent.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quill {
namespace {

// Secondary texts carry this property so that a change of appearance re-colours them.
constexpr char kSecondaryProperty[] = "quillmarrow.secondaryText";

QScrollArea* scrolling(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setClearScrollContent(scroll, content);
    return scroll;
}

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setProperty(kSecondaryProperty, true);
    return label;
}

// A font sized in pixels reports a point size of -1 and is left unscaled; a 10 pt body font at
// 1.45 becomes 14.5 pt.
QFont semibold(double scale) {
    QFont font = AppTheme::bodyFont();
    font.setWeight(QFont::DemiBold);
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * scale);
    return font;
}

}  // namespace

MacLicensesView::MacLicensesView(const QString& resourceRoot, OpenExternally openExternally, QWidget* parent)
    : QStackedWidget(parent), root_(resourceRoot), openExternally_(std::move(openExternally)) {
    // Filled in here so that activateLink can call openExternally_ untested; calling an empty
    // std::function throws.
    if (!openExternally_) openExternally_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    setObjectName(QStringLiteral("licensesView"));
    setMinimumSize(560, 480);
    addWidget(makeRootPage());
    applyColours();
}

QWidget* MacLicensesView::makeRootPage() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto* heading = new QLabel(L10n::text("licenses.heading"), content);
    heading->setFont(semibold(1.45));
    heading->setWordWrap(true);
    column->addWidget(heading);
    column->addWidget(secondaryLabel(AppInfo::branded(L10n::text("licenses.intro")), content));
    auto* installed =
        new MarkdownBlocksView(LicenseResources::installedModelsNotice(applicationResourcesDirectory()), content);
    installed->setObjectName(QStringLiteral("installedModels"));
    connect(installed, &MarkdownBlocksView::linkActivated, this, &MacLicensesView::activateLink);
    column->addWidget(installed);
    const QStringList& notices = LicenseResources::noticeBaseNames();
    for (qsizetype i = 0; i < notices.size(); ++i) {
        auto* notice = new MarkdownBlocksView(LicenseResources::loadNoticeText(notices[i], root_), content);
        notice->setObjectName(QStringLiteral("notice:") + notices[i]);
        connect(notice, &MarkdownBlocksView::linkActivated, this, &MacLicensesView::activateLink);
        column->addWidget(notice);
        // Dividers go between notices only, so three notices get two.
        if (i + 1 == notices.size()) break;
        auto* divider = new QFrame(content);
        divider->setObjectName(QStringLiteral("divider"));
        // One pixel of line plus the 8 px margins above and below that applyColours sets in the
        // style sheet, 17 in all.
        divider->setFixedHeight(1 + 16);
        divider->setContentsMargins(0, 8, 0, 8);
        column->addWidget(divider);
    }
    column->addStretch(1);
    return scrolling(content, this);
}

QWidget* MacLicensesView::makeLicensePage(const LicenseResources::Route& route) {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("license:") + QLatin1String(route.host));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 8);
    bar->setSpacing(12);
    auto* back = new QPushButton(L10n::text("licenses.back"), page);
    back->setObjectName(QStringLiteral("back"));
    connect(back, &QPushButton::clicked, this, &MacLicensesView::goBack);
    bar->addWidget(back);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    auto* title = new QLabel(route.title(), page);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(semibold(1.0));
    titles->addWidget(title);
    auto* subtitle = secondaryLabel(L10n::text(route.subtitleKey), page);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    subtitle->setFont(AppTheme::captionFont());
    titles->addWidget(subtitle);
    bar->addLayout(titles, 1);
    layout->addLayout(bar);

    auto* text = new QLabel(LicenseResources::loadLicenseText(route, root_));
    text->setObjectName(QStringLiteral("text"));
    // Keeps any '<' or '&' of a licence literal, where automatic detection could take the text for
    // rich text.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The size follows the body font, not the system's fixed-width font: a 10 pt body gives 9 pt.
    if (mono.pointSizeF() > 0) mono.setPointSizeF(AppTheme::bodyFont().pointSizeF() * 0.9);
    text->setFont(mono);
    text->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(scrolling(text, page), 1);
    return page;
}

// Does not look for a page that is already open: the same link handled twice gives two pages and
// needs two calls of goBack. When no route is found, the stack and path_ stay as they were.
MacLicensesView::OpenURLResult MacLicensesView::handleOpenURL(const QUrl& url) {
    const auto route = LicenseResources::routeFor(url);
    if (!route) return OpenURLResult::systemAction;
    path_.push_back(*route);
    QWidget* page = makeLicensePage(*route);
    addWidget(page);
    setCurrentWidget(page);
    applyColours();
    return OpenURLResult::handled;
}

void MacLicensesView::activateLink(const QUrl& url) {
    if (handleOpenURL(url) == OpenURLResult::handled) return;
    if (LicenseResources::opensOutside(url)) openExternally_(url);
}

void MacLicensesView::goBack() {
    // A count below 2 means that only the root is left, which must stay.
    if (path_.empty() || count() < 2) return;
    path_.pop_back();
    QWidget* top = widget(count() - 1);
    removeWidget(top);
    // removeWidget takes the page out of the stack without deleting it. Deletion waits for the
    // event loop because this can run inside the clicked signal of the Back button, a child of
    // that very page.
    top->deleteLater();
    setCurrentIndex(count() - 1);
}

void MacLicensesView::applyColours() {
    const QColor secondary = AppTheme::textSecondary().resolve(palette());
    const QColor hairline = AppTheme::hairline().resolve(palette());
    // The search covers descendants on hidden pages too, so a page has the right colours when Back
    // uncovers it.
    for (QLabel* label : findChildren<QLabel*>()) {
        if (!label->property(kSecondaryProperty).toBool()) continue;
        // A colour set on the label overrides the inherited one and no longer follows the
        // appearance, which is why changeEvent repeats this.
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, secondary);
        label->setPalette(colours);
    }
    for (QFrame* divider : findChildren<QFrame*>(QStringLiteral("divider"))) {
        divider->setStyleSheet(
            QStringLiteral("QFrame#divider { border: none; margin: 8px 0; background: rgba(%1, %2, %3, %4); }")
                .arg(hairline.red())
                .arg(hairline.green())
                .arg(hairline.blue())
                .arg(hairline.alpha()));
    }
}

void MacLicensesView::paintEvent(QPaintEvent* event) {
    {
        // This painter must end before the base class paints, since a widget can have only one
        // active painter at a time.
        QPainter painter(this);
        painter.fillRect(rect(), AppTheme::windowBackground().resolve(palette()));
    }
    QStackedWidget::paintEvent(event);
}

void MacLicensesView::changeEvent(QEvent* event) {
    QStackedWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColours();
}

}  // namespace quill

/*
 * Fills a widget with one HelpBrowser, gives it the first page during construction and paints the
 * background behind it.
 */
#include "Views/Help/MacHelpView.h"

#include "Views/Help/HelpContent.h"
#include "Views/Shell/AppTheme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace quill {

MacHelpView::MacHelpView(const QString& resourceRoot, HelpBrowser::OpenExternally openExternally, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("helpView"));
    setMinimumSize(560, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    browser_ = new HelpBrowser(resourceRoot, std::move(openExternally), this);
    layout->addWidget(browser_);
    browser_->showPage(HelpContent::loadHTML(resourceRoot));
}

// The browser's viewport and base colour are transparent, so this fill is what appears behind the
// page.
void MacHelpView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::windowBackground().resolve(palette()));
}

}  // namespace quill

#pragma once
#include "Views/Help/HelpBrowser.h"

#include <QWidget>

// The content of the help window: the help page of the user's language
// (HelpContent::loadHTML) in a HelpBrowser, on AppTheme.windowBackground, at least
// 560 × 480. The page is read once, when the view is made. Main thread.
namespace quill {

class MacHelpView final : public QWidget {
    Q_OBJECT
public:
    explicit MacHelpView(const QString& resourceRoot = QString::fromLatin1(kBuiltInResourceRoot),
                         HelpBrowser::OpenExternally openExternally = {}, QWidget* parent = nullptr);

    HelpBrowser* browser() const { return browser_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HelpBrowser* browser_ = nullptr;
};

}  // namespace quill

/*
 * Hosts pages in a tab widget and turns the ways of closing them into calls to the closing
 * coroutines. A title-bar close is refused at first and handed to closeMainWindowFrame(); the
 * coroutine for the last page then calls closeApproved(), which sends a second close event that is
 * accepted. Window events are passed to the base class and then reported as signals.
 */
#include "App/MainWindowFrame.h"

#include "App/MacAppScene.h"
#include "App/MainWindowClosing.h"
#include "App/PageChrome.h"
#include "Platform/L10n.h"

#include <QAction>
#include <QCloseEvent>
#include <QTabBar>
#include <QTimer>

namespace quill {

MainWindowFrame::MainWindowFrame(QWidget* parent) : QMainWindow(parent), tabs_(new QTabWidget(this)) {
    setObjectName(QStringLiteral("MainWindowFrame"));
    setAttribute(Qt::WA_DeleteOnClose);
    tabs_->setDocumentMode(true);
    tabs_->setTabsClosable(true);
    tabs_->setMovable(true);
    tabs_->setTabBarAutoHide(true);
    tabs_->tabBar()->setExpanding(true);
    setCentralWidget(tabs_);

    connect(tabs_, &QTabWidget::tabCloseRequested, this, [this](int index) {
        if (auto* page = qobject_cast<MacAppScene*>(tabs_->widget(index))) saveAndCloseMainWindow(page);
    });
    connect(tabs_, &QTabWidget::currentChanged, this, &MainWindowFrame::currentPageChanged);

    auto* close = new QAction(L10n::text("mainWindow.closeTab"), this);
    // The standard key installs all of the platform's bindings for Close, not just one.
    close->setShortcuts(QKeySequence::Close);
    connect(close, &QAction::triggered, this, [this] { closeMainWindowTab(this); });
    addAction(close);
}

QList<MacAppScene*> MainWindowFrame::pages() const {
    QList<MacAppScene*> list;
    for (int i = 0; i < tabs_->count(); ++i)
        if (auto* page = qobject_cast<MacAppScene*>(tabs_->widget(i))) list.append(page);
    return list;
}

MacAppScene* MainWindowFrame::currentPage() const { return qobject_cast<MacAppScene*>(tabs_->currentWidget()); }

void MainWindowFrame::addPage(MacAppScene* page) {
    // addTab() returns the new page's index, so the page becomes current wherever it lands; its
    // chrome is applied once it lies inside the frame.
    tabs_->setCurrentIndex(tabs_->addTab(page, page->pageTitle()));
    page->chrome().apply();
}

void MainWindowFrame::removePage(MacAppScene* page) {
    const int index = tabs_->indexOf(page);
    if (index < 0) return;
    tabs_->removeTab(index);
    // removeTab() leaves the page a child of the tab widget's inner stack, so without this the
    // page would be destroyed together with the frame.
    page->setParent(nullptr);
}

void MainWindowFrame::closeApproved() {
    // Set before close(), which delivers the close event before it returns.
    closeApproved_ = true;
    close();
}

MainWindowFrame* MainWindowFrame::of(const QWidget* widget) {
    // The walk starts at the parent, so a frame passed in does not find itself. A page is not a
    // direct child of the frame, because the tab widget and its stack lie between them.
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* frame = qobject_cast<MainWindowFrame*>(w)) return frame;
    return nullptr;
}

void MainWindowFrame::closeEvent(QCloseEvent* event) {
    if (closeApproved_ || tabs_->count() == 0) {
        Q_EMIT closing();
        event->accept();
        return;
    }
    // The pages close one by one, each after its sidecar, and the last one closes
    // the frame: from outside this handler, where a close would be refused.
    event->ignore();
    // With the frame as context object, the call is dropped if the frame is destroyed before the
    // timer fires.
    QTimer::singleShot(0, this, [this] { closeMainWindowFrame(this); });
}

void MainWindowFrame::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    Q_EMIT moved();
}

void MainWindowFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    Q_EMIT resized();
}

void MainWindowFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The event arrives both on gaining and on losing activation; only the gain is reported.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) Q_EMIT activated();
}

}  // namespace quill

/*
 * Ties a page to the frame it sits in: registers its workspace, reports when the page becomes key,
 * restores and saves the window geometry, and keeps the tab and window titles current. apply() is
 * the entry point and runs again on each title change, so its steps have to bear repetition;
 * between those runs the frame's signals drive the work. Pages can share one frame, so the
 * handlers check that this page is the current or visible one before acting for the window.
 */
#include "App/PageChrome.h"

#include "App/MacAppScene.h"
#include "App/MacWorkspaceRegistry.h"
#include "App/MainWindowFrame.h"
#include "App/Scenes.h"
#include "Platform/MacCommandMenuState.h"
#include "Platform/UserDefaults.h"
#include "Views/Shell/WindowFrames.h"

#include <QApplication>

namespace quill {

PageChrome::PageChrome(MacAppScene* page) : QObject(page), page_(page) {
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(250);
    connect(&saveTimer_, &QTimer::timeout, this, &PageChrome::saveFrame);
    connect(page_, &MacAppScene::titleChanged, this, &PageChrome::apply);
}

bool PageChrome::isKey() const {
    MainWindowFrame* frame = page_->frame();
    return frame && frame->isActiveWindow() && frame->currentPage() == page_;
}

void PageChrome::apply() {
    MainWindowFrame* frame = page_->frame();
    if (!frame) return;
    MacWorkspaceRegistry::registerWorkspace(page_->workspace(), page_);
    if (isKey()) becameKey();
    page_->setProperty(Scenes::kTabbingIdentifierProperty, QString::fromLatin1(Scenes::kMainTabbingIdentifier));
    restoreFrame(frame);
    observeFrame(frame);
    updateTitles(frame);
}

void PageChrome::becameKey() {
    MacWorkspaceRegistry::setActiveWorkspace(page_->workspace());
    MacCommandMenuState::shared().increment();
}

void PageChrome::observeFrame(MainWindowFrame* frame) {
    // apply() runs on each title change; without this test every run would add another set of
    // connections to the same frame.
    if (observed_ == frame) return;
    for (const auto& c : std::as_const(connections_)) disconnect(c);
    connections_.clear();
    // A save still pending for the old frame would otherwise fire after observed_ has changed and
    // store the new frame's geometry.
    saveTimer_.stop();
    observed_ = frame;
    connections_ << connect(frame, &MainWindowFrame::activated, this, [this] {
        if (isKey()) becameKey();
    });
    connections_ << connect(frame, &MainWindowFrame::currentPageChanged, this, [this] {
        if (MainWindowFrame* f = page_->frame(); f && f->currentPage() == page_) updateTitles(f);
        if (isKey()) becameKey();
    });
    connections_ << connect(frame, &MainWindowFrame::moved, this, &PageChrome::frameChanged);
    connections_ << connect(frame, &MainWindowFrame::resized, this, &PageChrome::frameChanged);
    connections_ << connect(frame, &MainWindowFrame::closing, this, [this] {
        saveTimer_.stop();
        saveFrame();
    });
}

void PageChrome::restoreFrame(MainWindowFrame* frame) {
    if (frame->isFrameRestored() || frame->pages().value(0) != page_) return;
    // Set before anything is read, so a frame without saved geometry is not tried again on the
    // next title change.
    frame->setFrameRestored();
    if (const auto saved = savedMainWindowFrame()) {
        const QRect target = clampFrameToVisibleScreens(*saved, kMainWindowMinimumSize, currentScreens()).toRect();
        if (frame->geometry() != target) frame->setGeometry(target);
        return;
    }
    const auto legacy = UserDefaults::standard().data(QString::fromLatin1(kLegacyMainWindowGeometryKey));
    if (legacy && frame->restoreGeometry(*legacy)) saveMainWindowFrame(frame->geometry());
}

void PageChrome::updateTitles(MainWindowFrame* frame) {
    const QString title = page_->pageTitle();
    const QString subtitle = page_->pageSubtitle();
    if (const int index = frame->tabs()->indexOf(page_); index >= 0 && frame->tabs()->tabText(index) != title)
        frame->tabs()->setTabText(index, title);
    // A background tab renames only itself; the window title belongs to the current page.
    if (frame->currentPage() != page_) return;
    const QString windowTitle = subtitle.isEmpty() ? title : title + QStringLiteral(" — ") + subtitle;
    if (frame->windowTitle() != windowTitle) frame->setWindowTitle(windowTitle);
}

void PageChrome::frameChanged() {
    // Starting a running single-shot timer resets its countdown: moves at 0, 100 and 200 ms lead
    // to one save at 450 ms.
    if (page_->isVisible() && !page_->window()->isMinimized()) saveTimer_.start();
}

void PageChrome::saveFrame() {
    // The state is tested again because time has passed since frameChanged(): the page may now be
    // a background tab, or the frame minimised or deleted, which leaves observed_ null.
    if (observed_ && page_->isVisible() && observed_->isVisible() && !observed_->isMinimized())
        saveMainWindowFrame(observed_->geometry());
}

}  // namespace quill

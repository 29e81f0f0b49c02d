/*
 * Keeps one reusable top-level window for tool content, remembers its frame, and tells the
 * content's owner once when a presentation ends. State sits in a single static HostState shared by
 * the free functions, the window class and the Escape filter. User closes and dismiss() both run
 * the stored callback first, then hide the window and pass focus on. Full screen splits the hiding
 * in two: the window is asked to return to normal, and a later state change finishes the job.
 */
#include "Views/Tools/ToolPluginHostWindow.h"

#include "Views/Shell/AppearancePreference.h"
#include "Views/Shell/LayoutContent.h"
#include "Views/Shell/WindowFrames.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <optional>
#include <utility>

namespace quill::ToolPluginHostWindow {
namespace {

struct HostState {
    // QPointer turns null if the widget is destroyed elsewhere, so present() would then build a
    // new window rather than use a dangling pointer.
    QPointer<QWidget> window;
    QPointer<QWidget> content;
    // Non-empty only while a presentation has not yet been reported as ended.
    CloseCallback onClose;
    bool keyFilterInstalled = false;
    // Set by closeWindow() in full screen. changeEvent() completes the hide only while it is still
    // set, and present() clears it to cancel.
    bool closingAfterFullScreen = false;
    QRect normalFrame;  // the frame to save once full screen is left
    std::function<QWidget*()> mainWindowProvider;
};

HostState& host() {
    static HostState state;
    return state;
}

}  // namespace

void runCloseCallback();

namespace {

class HostWindow final : public QWidget {
public:
    HostWindow() : QWidget(nullptr, Qt::Window) {
        setObjectName(QStringLiteral("ToolPluginHostWindow"));
        // The window is hidden and used again, so Qt must not delete it on close.
        setAttribute(Qt::WA_DeleteOnClose, false);
        setMinimumSize(kToolWindowMinimumSize.toSize());
        resize(960, 640);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* close = new QAction(this);
        close->setShortcuts(QKeySequence::Close);
        close->setShortcutContext(Qt::WindowShortcut);
        connect(close, &QAction::triggered, this, &QWidget::close);
        addAction(close);
    }

    // Hides the window through Qt's close (so the application still quits when no
    // window is left), without running the close callback.
    void closeQuietly() {
        quiet_ = true;
        if (!close()) hide();  // a close already under way: just hide
        quiet_ = false;
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        // Set during closeQuietly(), whose callers deal with the callback, the frame and the focus
        // themselves; running those steps here would repeat them.
        if (quiet_) {
            event->accept();
            return;
        }
        runCloseCallback();
        if (windowState() & Qt::WindowFullScreen) {
            // Refused for now: accepting would hide the window while it is still full screen.
            // closeWindow() starts the way back to normal, and the queued step in changeEvent()
            // hides it.
            event->ignore();
            closeWindow();  // hides once full screen is left
            return;
        }
        // Accepted: Qt hides the window (it is never deleted).
        host().closingAfterFullScreen = false;
        saveFrame();
        event->accept();
        // Queued so that Qt has finished hiding this window before another one is activated.
        QMetaObject::invokeMethod(this, [this] { focusNextWindow(this); }, Qt::QueuedConnection);
    }
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() != QEvent::WindowStateChange) return;
        if (!host().closingAfterFullScreen || (windowState() & Qt::WindowFullScreen)) return;
        // Queued: leaving full screen goes on after the state change (showNormal()
        // shows the window again and puts back its normal geometry).
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Checked again because present() may have cleared the flag, or the window may
                // have gone back to full screen, between the queuing and this call.
                if (!host().closingAfterFullScreen || (windowState() & Qt::WindowFullScreen)) return;
                host().closingAfterFullScreen = false;
                // The geometry may still be the full-screen one here.
                if (isVisible()) saveToolWindowFrame(QRectF(host().normalFrame));
                closeQuietly();
                focusNextWindow(this);
            },
            Qt::QueuedConnection);
    }
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        // May run at any time, also before the first show or while maximized; saveFrame() itself
        // drops the states that must not be stored.
        saveFrame();
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        saveFrame();
    }

private:
    bool quiet_ = false;
};

void orderOut(QWidget* window) {
    // Has to precede the hide, since saveFrame() ignores a window that isn't visible.
    saveFrame();
    // The cast holds because present() is the one place that sets host().window, and it creates a
    // HostWindow.
    static_cast<HostWindow*>(window)->closeQuietly();
    focusNextWindow(window);
}

class EscapeFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Installed on the application, the filter sees events for its objects in general, so it
        // returns early and lets through anything but an Escape press.
        if (event->type() != QEvent::KeyPress) return false;
        if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
        QWidget* tool = host().window;
        if (!tool || !tool->isVisible()) return false;
        const auto* widget = qobject_cast<QWidget*>(watched);
        // The watched object may not be a widget, for example a QWindow that gets the key first;
        // the active window then decides.
        const bool inTool = (widget && widget->window() == tool) || QApplication::activeWindow() == tool;
        if (!inTool) return false;
        dismiss();
        return true;
    }
};

void installKeyFilter() {
    if (host().keyFilterInstalled || !qApp) return;
    // The application owns the filter and deletes it; the flag below prevents a second one, which
    // presentations would otherwise add.
    qApp->installEventFilter(new EscapeFilter(qApp));
    host().keyFilterInstalled = true;
}

void setContent(QWidget* window, QWidget* content) {
    replaceLayoutContent(window->layout(), content);
    host().content = content;
}

std::optional<QRectF> screenAreaOf(QWidget* widget) {
    if (!widget) return std::nullopt;
    if (QScreen* screen = widget->screen()) return QRectF(screen->availableGeometry());
    return std::nullopt;
}

// Hidden or disabled windows are refused, as are popups, tool tips, splash screens and windows
// flagged as not taking activation or focus.
bool canTakeFocus(QWidget* w) {
    if (!w->isWindow() || !w->isVisible() || !w->isEnabled()) return false;
    const Qt::WindowType type = w->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop) return false;
    return !w->testAttribute(Qt::WA_ShowWithoutActivating) && !(w->windowFlags() & Qt::WindowDoesNotAcceptFocus);
}

}  // namespace

void present(const QString& title, QWidget* parent, CloseCallback onClose, QWidget* content) {
    // Runs before the new callback is stored; the other way round, the new content's own callback
    // would fire at once and the old one would be lost.
    runCloseCallback();
    host().onClose = std::move(onClose);
    // A close still waiting for full screen to end would otherwise hide the new content.
    host().closingAfterFullScreen = false;

    if (!host().window) host().window = new HostWindow;
    QWidget* window = host().window;
    setContent(window, content);
    installKeyFilter();
    applyAppearance(window, storedAppearance());

    QRectF frame;
    if (const auto saved = savedToolWindowFrame())
        frame = clampFrameToVisibleScreens(*saved, kToolWindowMinimumSize, currentScreens());
    else {
        QWidget* parentWindow = parent ? parent->window() : nullptr;
        const auto parentFrame = parentWindow ? std::optional<QRectF>(QRectF(parentWindow->geometry())) : std::nullopt;
        frame = defaultToolWindowFrame(parentFrame, screenAreaOf(parentWindow), currentScreens());
    }
    window->setGeometry(frame.toAlignedRect());
    window->setWindowTitle(title);
    window->show();
    window->raise();
    window->activateWindow();
}

void dismiss() {
    // The callback runs even when there is no window to hide, and before hiding, while the content
    // is still in place.
    runCloseCallback();
    if (host().window) closeWindow();
}

void closeWindow() {
    QWidget* window = host().window;
    if (!window) return;
    saveFrame();
    if (window->windowState() & Qt::WindowFullScreen) {
        host().closingAfterFullScreen = true;
        // Read before showNormal(), because the geometry can still be the full-screen one when the
        // hide is completed.
        host().normalFrame = window->normalGeometry();
        window->showNormal();
        return;
    }
    host().closingAfterFullScreen = false;
    orderOut(window);
}

void focusNextWindow(QWidget* excluded) {
    QWidget* next = nullptr;
    // Takes the first match in the order Qt lists top-level widgets, which need not be the window
    // used last.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != excluded && canTakeFocus(w)) {
            next = w;
            break;
        }
    if (!next && host().mainWindowProvider) next = host().mainWindowProvider();
    if (!next || next == excluded) return;
    // The provider may name a hidden window; those found by the loop are already visible.
    if (!next->isVisible()) next->show();
    next->raise();
    next->activateWindow();
}

QWidget* window() { return host().window; }
QWidget* content() {
    return host().content;
}

void runCloseCallback() {
    // Cleared before it is called, so a callback that leads back here, for instance through
    // dismiss(), finds nothing and can't run twice.
    if (auto callback = std::exchange(host().onClose, nullptr)) callback();
}
bool isClosingAfterFullScreen() { return host().closingAfterFullScreen; }

void saveFrame() {
    QWidget* window = host().window;
    if (!window || !window->isVisible()) return;
    // Storing a full-screen, minimized or maximized geometry would make the next presentation open
    // at that size instead of the normal one.
    if (window->windowState() & (Qt::WindowFullScreen | Qt::WindowMinimized | Qt::WindowMaximized)) return;
    saveToolWindowFrame(QRectF(window->geometry()));
}

void setMainWindowProvider(std::function<QWidget*()> provider) { host().mainWindowProvider = std::move(provider); }

}  // namespace quill::ToolPluginHostWindow

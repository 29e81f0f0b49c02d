/*
 * Turns key events into actions in three steps: targetsOf() finds the window, page, text widget
 * and workspaces, read() copies from them the plain facts that decideShortcut() judges, and run()
 * carries out the answer on the same Targets. ShortcutFilter drives this for key events; the
 * perform and toggle functions at the end use the same lookup without an event, starting from the
 * active window. The pointer to the installed filter is the only state kept here.
 */
#include "App/ShortcutMonitor.h"

#include "App/MacAppScene.h"
#include "App/MacWorkspaceRegistry.h"
#include "App/MainWindowClosing.h"
#include "App/MainWindowFrame.h"
#include "App/ShellHandlers.h"
#include "App/ShortcutDecision.h"
#include "App/TextEditing.h"
#include "Editor/EditorViewModel.h"
#include "Library/MacWorkspaceModel.h"
#include "Platform/MacCommandMenuState.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

namespace quill {
namespace {

using A = ShortcutAction;

// Where one key press lands and what it acts on.
struct Targets {
    QWidget* window = nullptr;     // the top-level window
    MacAppScene* page = nullptr;   // the main window, when it is one
    QWidget* text = nullptr;       // the text widget the window's focus edits
    MacWorkspaceModel* active = nullptr;
    MacWorkspaceModel* own = nullptr;  // the main window's workspace, else the active one
};

// A null receiver, as the functions without an event pass, stands for the active window. `own` is
// filled only when a page was found, and is null even then if the registry has neither a workspace
// for the page nor an active one.
Targets targetsOf(QWidget* receiver) {
    Targets t;
    t.window = receiver ? receiver->window() : QApplication::activeWindow();
    if (t.window) {
        if (auto* frame = qobject_cast<MainWindowFrame*>(t.window)) {
            t.page = MacAppScene::of(receiver);
            if (!t.page) t.page = frame->currentPage();
        } else {
            t.page = qobject_cast<MacAppScene*>(t.window);
        }
        t.text = editedTextWidget(t.window->focusWidget());
    }
    t.active = MacWorkspaceRegistry::activeWorkspace();
    if (t.page) {
        t.own = MacWorkspaceRegistry::workspace(t.page);
        if (!t.own) t.own = t.active;
    }
    return t;
}

// With readAnchor false, hasSelectionAnchor is false even if an anchor exists, so another key that
// depends on it must be added to the isReturn test in read(). A null workspace gives the defaults,
// whose `exists` is false.
ShortcutWorkspaceState stateOf(const MacWorkspaceModel* ws, bool readAnchor) {
    if (!ws) return {};
    // Designated initializers must keep the order in which ShortcutWorkspaceState declares its
    // fields.
    return {.exists = true,
            .hasPhoto = ws->editor().hasPhoto(),
            .sheetShown = ws->isAnySheetShown(),
            .hasImages = !ws->imageFiles().empty(),
            .hasLibraryRoots = !ws->libraryRoots().empty(),
            .galleryMode = ws->isGalleryMode(),
            .focusPreview = ws->isFocusPreview(),
            .hasSelectionAnchor = readAnchor && ws->selectionAnchorItem().has_value()};
}

// Without an event the key is 0 with no modifiers, which is enough for canUseImageCommands(): it
// looks only at the active workspace and at text editing.
ShortcutKey read(const QKeyEvent* event, const Targets& t) {
    const int code = event ? event->key() : 0;
    const bool isReturn = code == Qt::Key_Return || code == Qt::Key_Enter;
    ShortcutKey key;
    key.modifiers = event ? event->modifiers() : Qt::NoModifier;
    key.key = code;
    key.window = t.page ? ShortcutWindow::main : t.window ? ShortcutWindow::other : ShortcutWindow::none;
    key.editingText = t.text != nullptr;
    key.active = stateOf(t.active, false);
    key.windowWorkspace = stateOf(t.own, isReturn);
    return key;
}

// The raw pointer shares no ownership, so use it within the current call and do not store it.
EditorViewModel* editorOf(MacWorkspaceModel* ws) { return ws ? ws->editor().viewModel().get() : nullptr; }

void toggleMagnifier(MacWorkspaceModel* ws) {
    if (!ws) return;
    ws->setShowScreenMagnifier(!ws->showScreenMagnifier());
    MacCommandMenuState::shared().increment();
}

// The workspace's task runs on a later turn of the event loop, unless the workspace is gone by then.
template <typename Work>
void queue(MacWorkspaceModel* ws, Work work) {
    // The workspace is the timer's context object, and Qt drops the call once that object is
    // destroyed; this is why the lambda can hold a bare pointer.
    if (ws) QTimer::singleShot(0, ws, [ws, work] { work(*ws); });
}

// The action must have been decided from these same Targets. The arrow, Return, Tab and Escape
// cases use `own` unchecked, because decideShortcut() gives their actions only when
// windowWorkspace.exists, which read() took from `own`. Ctrl commands such as undo and zoom come
// without that condition, so their cases test the pointer themselves.
void run(ShortcutAction action, const Targets& t) {
    MacWorkspaceModel* active = t.active;
    MacWorkspaceModel* own = t.own;
    EditorViewModel* editor = editorOf(active);
    switch (action) {
    case A::pass: return;
    case A::newTab:
        if (const auto& handler = ShellHandlers::newMainWindowTabHandler()) handler();
        return;
    case A::closeTab:
        // The page is the timer's context, so the call is dropped if the page is destroyed first.
        QTimer::singleShot(0, t.page, [page = QPointer<MacAppScene>(t.page)] { closeMainWindowTab(page); });
        return;
    case A::undo:
        if (editor) editor->undo();
        return;
    case A::redo:
        if (editor) editor->redo();
        return;
    case A::selectAllImages:
        if (active) active->selectAllImages();
        return;
    case A::textUndo: return sendTextAction(t.text, "undo");
    case A::textRedo: return sendTextAction(t.text, "redo");
    case A::textSelectAll: return sendTextAction(t.text, "selectAll");
    case A::textCut: return sendTextAction(t.text, "cut");
    case A::textCopy: return sendTextAction(t.text, "copy");
    case A::textPaste: return sendTextAction(t.text, "paste");
    case A::zoomIn:
        if (active) active->zoomIn();
        return;
    case A::zoomOut:
        if (active) active->zoomOut();
        return;
    case A::zoomToActualSize:
        if (active) active->zoomToActualSize();
        return;
    case A::zoomToFit:
        if (active) active->zoomToFit();
        return;
    case A::rotateLeft:
        if (editor) editor->rotateLeft();
        return;
    case A::rotateRight:
        if (editor) editor->rotateRight();
        return;
    case A::toggleMagnifier: return toggleMagnifier(active);
    // The arguments are a column step and a row step: Left is (-1, 0), Down is (0, 1).
    case A::moveLeft: return own->moveGallerySelection(-1, 0);
    case A::moveRight: return own->moveGallerySelection(1, 0);
    case A::moveUp: return own->moveGallerySelection(0, -1);
    case A::moveDown: return own->moveGallerySelection(0, 1);
    case A::previousPhoto: return queue(own, [](MacWorkspaceModel& ws) { ws.selectAdjacentImage(-1); });
    case A::nextPhoto: return queue(own, [](MacWorkspaceModel& ws) { ws.selectAdjacentImage(1); });
    case A::openAnchor:
        if (const auto anchor = own->selectionAnchorItem()) own->selectImage(*anchor);
        return;
    case A::endEditingAndShowSingleImage:
        if (QWidget* focus = t.window->focusWidget()) focus->clearFocus();
        own->showSingleImage();
        return;
    case A::showSingleImage: return own->showSingleImage();
    case A::showGallery: return own->showGallery();
    case A::exitFocusPreview: return queue(own, [](MacWorkspaceModel& ws) { ws.exitFocusPreviewAnimated(); });
    }
}

// Both event types go through the same decision, made anew each time, so a claimed key acts on the
// state found at its KeyPress, not at its ShortcutOverride. Auto-repeat is not told apart: holding
// Right outside the gallery asks for the next photo at each repeated press.
class ShortcutFilter final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
        // A window hands its keys on to its focus widget: the key is read there.
        auto* receiver = qobject_cast<QWidget*>(watched);
        // The watched object may be a QWindow or another object that is no widget; such events go
        // on untouched.
        if (!receiver || QApplication::activePopupWidget()) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const Targets targets = targetsOf(receiver);
        const ShortcutAction action = decideShortcut(read(key, targets));
        if (action == A::pass) return false;
        // Accepted, or the key would travel on to the receiver's parents.
        key->accept();
        if (type == QEvent::KeyPress) run(action, targets);
        return true;
    }
};

// The QPointer turns null by itself when the filter is deleted, which lets
// installShortcutMonitor() install a new one afterwards.
QPointer<ShortcutFilter>& installedFilter() {
    static QPointer<ShortcutFilter> filter;
    return filter;
}

}  // namespace

void installShortcutMonitor() {
    // Without an application object there is nothing to filter, so a call made too early installs
    // nothing and can be repeated later.
    if (installedFilter() || !qApp) return;
    installedFilter() = new ShortcutFilter;
    // Parented to the application, the filter is destroyed along with it.
    installedFilter()->setParent(qApp);
    qApp->installEventFilter(installedFilter());
}

void installShortcutMonitorIfNeeded() { installShortcutMonitor(); }

QObject* shortcutMonitor() { return installedFilter(); }

// Destroying a QObject also takes it off the objects it filters, so no removeEventFilter() is
// needed; with no filter installed this deletes null, which does nothing.
void removeShortcutMonitorForTesting() { delete installedFilter().data(); }

void performUndoRedo(bool redo) {
    const Targets t = targetsOf(nullptr);
    if (t.text) return sendTextAction(t.text, redo ? "redo" : "undo");
    // Reached only when no text is being edited; without an active workspace or an editor nothing
    // happens.
    if (EditorViewModel* editor = editorOf(t.active)) redo ? editor->redo() : editor->undo();
}

void performSelectAll() {
    const Targets t = targetsOf(nullptr);
    if (t.text) return sendTextAction(t.text, "selectAll");
    if (t.active) t.active->selectAllImages();
}

bool canUseImageCommands() { return canUseImageCommands(read(nullptr, targetsOf(nullptr))); }

bool toggleScreenMagnifier() {
    if (!canUseImageCommands()) return false;
    // The check above has just required an active workspace, so this one is not null.
    toggleMagnifier(MacWorkspaceRegistry::activeWorkspace());
    return true;
}

}  // namespace quill

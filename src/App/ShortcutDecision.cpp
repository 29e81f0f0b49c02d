/*
 * Maps one key press to an action by branching on the exact set of counted modifiers and then on
 * the key. decideShortcut() masks the flags, hands Ctrl alone to commandKey(), bare arrows, Return
 * and Tab to their own functions, and what is left to tail(). The main window's keys get their
 * workspace from mainWindowWorkspace(), where null means pass, while the image commands test the
 * active workspace through canUseImageCommands().
 */
#include "App/ShortcutDecision.h"

namespace quill {
namespace {

using A = ShortcutAction;

// The common checks of the main window's keys; Tab looks at text editing itself.
const ShortcutWorkspaceState* mainWindowWorkspace(const ShortcutKey& in, bool refuseTextEditing) {
    if (in.window != ShortcutWindow::main) return nullptr;
    if (refuseTextEditing && in.editingText) return nullptr;
    // The pointer leads into `in` and is valid only as long as the caller's ShortcutKey.
    return in.windowWorkspace.exists ? &in.windowWorkspace : nullptr;
}

A arrowKey(const ShortcutKey& in) {
    const ShortcutWorkspaceState* ws = mainWindowWorkspace(in, true);
    if (!ws || !ws->hasImages || ws->sheetShown) return A::pass;
    switch (in.key) {
    case Qt::Key_Left: return ws->galleryMode ? A::moveLeft : A::previousPhoto;
    case Qt::Key_Right: return ws->galleryMode ? A::moveRight : A::nextPhoto;
    case Qt::Key_Up: return ws->galleryMode ? A::moveUp : A::pass;
    // This is Down: decideShortcut() sends only the four arrows here.
    default: return ws->galleryMode ? A::moveDown : A::pass;
    }
}

A returnKey(const ShortcutKey& in) {
    const ShortcutWorkspaceState* ws = mainWindowWorkspace(in, true);
    if (!ws || !ws->galleryMode || ws->sheetShown || !ws->hasSelectionAnchor) return A::pass;
    return A::openAnchor;
}

A tabKey(const ShortcutKey& in) {
    const ShortcutWorkspaceState* ws = mainWindowWorkspace(in, false);
    if (!ws || !ws->hasLibraryRoots || ws->sheetShown) return A::pass;
    if (in.editingText) return ws->galleryMode ? A::endEditingAndShowSingleImage : A::pass;
    return ws->galleryMode ? A::showSingleImage : A::showGallery;
}

A escapeKey(const ShortcutKey& in) {
    const ShortcutWorkspaceState* ws = mainWindowWorkspace(in, true);
    return ws && ws->focusPreview ? A::exitFocusPreview : A::pass;
}

// Expects modifiers already masked by shortcutModifiers(), because they are compared for equality:
// Shift with Less toggles the magnifier, but Ctrl+Shift with Less matches neither pair and passes.
A tail(const ShortcutKey& in, Qt::KeyboardModifiers mods, bool escapeAllowed) {
    const bool magnifierKey = (mods == Qt::ShiftModifier && (in.key == Qt::Key_Comma || in.key == Qt::Key_Less)) ||
                              (mods == Qt::NoModifier && in.key == Qt::Key_Less);
    if (magnifierKey && canUseImageCommands(in)) return A::toggleMagnifier;
    if (escapeAllowed && in.key == Qt::Key_Escape) return escapeKey(in);
    return A::pass;
}

A commandKey(const ShortcutKey& in, Qt::KeyboardModifiers mods) {
    const bool text = in.editingText;
    switch (in.key) {
    case Qt::Key_T: return A::newTab;
    // Requiring a main window also assures run() of a page to close.
    case Qt::Key_W: return mainWindowWorkspace(in, false) ? A::closeTab : A::pass;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return A::zoomIn;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return A::zoomOut;
    case Qt::Key_0: return A::zoomToActualSize;
    case Qt::Key_9: return A::zoomToFit;
    case Qt::Key_A: return text ? A::textSelectAll : A::selectAllImages;
    case Qt::Key_Z: return text ? A::textUndo : A::undo;
    case Qt::Key_X:
        if (text) return A::textCut;
        break;
    case Qt::Key_C:
        if (text) return A::textCopy;
        break;
    case Qt::Key_V:
        if (text) return A::textPaste;
        break;
    case Qt::Key_L:
        if (canUseImageCommands(in)) return A::rotateLeft;
        break;
    case Qt::Key_R:
        if (canUseImageCommands(in)) return A::rotateRight;
        break;
    default: break;
    }
    // With Ctrl held neither magnifier pair matches and Escape is not allowed, so each `break`
    // above ends in pass.
    return tail(in, mods, false);
}

}  // namespace

Qt::KeyboardModifiers shortcutModifiers(Qt::KeyboardModifiers modifiers) {
    // An arrow that carries the keypad flag comes out as NoModifier and so still reaches
    // arrowKey().
    return modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

bool canUseImageCommands(const ShortcutKey& in) {
    return in.active.exists && in.active.hasPhoto && !in.active.sheetShown && !in.editingText;
}

ShortcutAction decideShortcut(const ShortcutKey& in) {
    const Qt::KeyboardModifiers mods = shortcutModifiers(in.modifiers);
    // The sets are compared whole, so Ctrl+Alt+Z is neither undo nor redo; it falls to the last
    // line and passes.
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (in.key == Qt::Key_Z) return in.editingText ? A::textRedo : A::redo;
        return tail(in, mods, false);
    }
    if (mods == Qt::ControlModifier) return commandKey(in, mods);
    if (mods == Qt::NoModifier) {
        switch (in.key) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down: return arrowKey(in);
        case Qt::Key_Return:
        case Qt::Key_Enter: return returnKey(in);
        case Qt::Key_Tab: return tabKey(in);
        default: return tail(in, mods, true);
        }
    }
    // Shift alone, and combinations with Alt or Meta, arrive here; of these only Shift can still
    // give an action, the magnifier.
    return tail(in, mods, false);
}

}  // namespace quill

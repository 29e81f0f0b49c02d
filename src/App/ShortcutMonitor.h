#pragma once

class QObject;

// The keyboard shortcut monitor: one application event filter that sees every
// key press before the focus widget and the menus' shortcuts do, whatever holds
// the focus. What it does with a key is decideShortcut() (ShortcutDecision.h);
// this file gathers what that reads and runs the action.
//
// Reading a key press. The event's window is the receiver's top-level window; a
// main window is a MacAppScene page (the current page when the key comes from
// the frame around the pages). Text editing: the window's focus widget edits
// text (TextEditing). The active workspace is MacWorkspaceRegistry's; the main
// window's own workspace is the registry's for the page, else the active one.
// The selection anchor is read only for Return, the one key that needs it.
// While a popup (a menu, a combo box's list) is open, every key passes.
//
// Consuming. A key the decision acts on is taken whole: its ShortcutOverride is
// accepted, so no QAction or QShortcut fires for it, and its KeyPress is
// accepted and stopped, so no widget sees it; the action runs once, on the
// KeyPress. A passed key reaches both unchanged.
//
// Actions act on the active workspace and its editor (undo, redo, select all,
// zoom, rotation, magnifier) or on the main window's own workspace (arrows,
// Return, Tab, Escape); with none they do nothing. Text actions call the text
// widget's own slots. The magnifier toggles showScreenMagnifier and raises the
// menu generation. Work that waits is queued on the event loop and the handler
// returns at once: the adjacent photo, closing the tab (saveAndCloseMainWindow:
// the sidecar is written first), leaving the focus preview. Tab in the gallery's
// text field clears the focus before showing the single photo. New Tab runs
// ShellHandlers' newMainWindowTabHandler when one is installed.
//
// Installing: installShortcutMonitor() and installShortcutMonitorIfNeeded() both
// install the one filter unless it is installed; it stays for the life of the
// application. Main thread.
namespace quill {

void installShortcutMonitor();
void installShortcutMonitorIfNeeded();
// The installed filter, else null.
QObject* shortcutMonitor();
// Removes the filter again, so that tests start without it.
void removeShortcutMonitorForTesting();

// Undo and Redo of the key window: the focused text field's own, else the
// active workspace's editor's. Select All: the text field's, else every photo
// shown in the active workspace (selectAllImages). The menus call these too.
void performUndoRedo(bool redo);
void performSelectAll();
// The rule of the image commands (rotation, magnifier) for the key window and
// the active workspace: a photo is open, no sheet is shown, no text is edited.
bool canUseImageCommands();
// When image commands can be used: the active workspace's magnifier on or off,
// the menu generation raised, true. Otherwise nothing and false.
bool toggleScreenMagnifier();

}  // namespace quill

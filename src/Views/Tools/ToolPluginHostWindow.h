#pragma once
#include <QRectF>
#include <QString>

#include <functional>

class QWidget;

// The one shared tool window, in which tools that need a large window of their own
// (the multiple-exposure editor) are shown. Created on the first presentation, then
// only hidden, never destroyed: its close event (close button, Ctrl+W) runs the
// content's close callback, hides the window and refuses the close.
//
// present(title, parent, onClose, content), in this order:
//   1. the stored close callback is taken, cleared and run (the content on show is
//      being replaced);
//   2. `onClose` is stored; a pending close-after-full-screen is forgotten;
//   3. the window is made (960 × 640, minimum 760 × 520) or its content replaced
//      (the old content is deleted later: it may be inside one of its own handlers);
//   4. the Escape filter is installed (once, for the application's life);
//   5. the appearance setting read now is applied to the window ("light", "dark";
//      anything else follows the system): a change while the window is open takes
//      effect at the next presentation;
//   6. frame: the saved tool-window frame pulled onto the screens attached now
//      (minimum 760 × 520), else the default frame for the parent
//      (WindowFrames.h); set on every presentation, also while on show;
//   7. the title is set, and the window shown, raised and activated.
//
// The close callback runs at most once per presentation: whichever comes first of
// a replacement, the close button, Escape or dismiss() runs and clears it.
//
// closeWindow(): saves the frame while visible; in full screen it only asks the
// window to leave full screen and hides it on the following window-state change
// (so the saved frame is the normal one); else it hides the window and focuses the
// next one. It never runs the close callback. dismiss(): the close callback, then
// closeWindow().
//
// Escape (a key press seen by the application's event filter) dismisses the tool
// window when it is visible and is the active window or the event's window; any
// other Escape passes untouched.
//
// focusNextWindow(excluded): the first other visible top-level window that can take
// the focus (not a popup, tool tip or a window that refuses focus), else the main
// frame the installed provider names; it is raised and activated.
//
// The frame (the window's geometry, in Qt's screen coordinates) is saved whenever it
// moves or is resized while visible, and before hiding (the tool window's key and
// thresholds in WindowFrames.h). Main thread only.
namespace quill::ToolPluginHostWindow {

using CloseCallback = std::function<void()>;

void present(const QString& title, QWidget* parent, CloseCallback onClose, QWidget* content);
void dismiss();
void closeWindow();
void focusNextWindow(QWidget* excluded);

// The shared window, or null before the first presentation.
QWidget* window();
// The content on show, or null.
QWidget* content();
// Takes the stored close callback, clears it and runs it (nothing when none).
void runCloseCallback();
bool isClosingAfterFullScreen();
// The window's frame is saved now when it is visible.
void saveFrame();

// Who is "the main window" when no other window can take the focus: the
// application installs its last main frame. None: nothing is focused.
void setMainWindowProvider(std::function<QWidget*()> provider);

}  // namespace quill::ToolPluginHostWindow

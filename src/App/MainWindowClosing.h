#pragma once
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

// Closing main windows without losing edits: every close of a page (its tab's
// close button, Close, the frame's title bar, the end of the frame's own close)
// first writes the sidecar of the photo it shows.
//
// saveAndCloseMainWindow(page): makes the page's workspace the active one,
// awaits flushSidecarOnQuit() and then closes the page: it leaves its frame's
// tabs, and the frame closes with its last page. A failed write keeps the page
// open (the editor shows the error) and yields false. The last main page of the
// program first settles the edits kept from failed saves (askAboutKeptEdits,
// exporting from its own workspace): unless the answer is to quit, it stays open
// and yields false. A request for a page that
// is already being closed is ignored (false at once); so is a request for a page
// that is gone by the time the write ends.
//
// closeMainWindowTab(window): Close pressed in `window` (null: the active
// window). For a main frame or page it starts saveAndCloseMainWindow() for the
// current page and returns true (the key press is consumed); any other window is
// left to its own Close (false).
//
// closeMainWindowFrame(frame): closes the frame's pages in turn; the frame goes
// once the last has closed. Pages whose write failed stay, and so does the frame.
// A second request while one runs is ignored.
//
// Main thread. The tasks keep running after their callers return.
namespace quill {

class MacAppScene;
class MainWindowFrame;

QCoro::Task<bool> saveAndCloseMainWindow(QPointer<MacAppScene> page);
bool closeMainWindowTab(QWidget* window);
QCoro::Task<> closeMainWindowFrame(QPointer<MainWindowFrame> frame);

}  // namespace quill

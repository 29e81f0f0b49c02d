#pragma once
#include <qcoro/qcorotask.h>

// Quitting without losing edits. File ▸ Quit (Ctrl+Q) and the session manager's
// request to save before the session ends go through shouldTerminate(). The last
// window closing needs no more: a main frame closes only after each of its pages
// has written its sidecar and the last page has settled the kept edits
// (MainWindowClosing), so no workspace is left to wait for.
//
// shouldTerminate(), in this order:
//   1. the window frame is saved (saveMainWindowFrame) when the key window, or
//      without one the active workspace's window, is a shown main frame; a tool,
//      preferences, help or notices window never overwrites the main frame;
//   2. the live workspaces are taken once; each writes its photo's sidecar
//      (flushSidecarOnQuit), one after the other, however long they take;
//   3. the edits kept from failed saves of photos left earlier are settled
//      (askAboutKeptEdits, KeptEditsQuestion.h, exporting from the active
//      workspace): Quit Anyway answers yes, Cancel and Export Copies no;
//   4. otherwise, when every write succeeded (or there was none) the answer is
//      yes; when one failed, one alert asks (ShellDialogs::confirmQuitAfterSaveFailure):
//      Quit Anyway answers yes, Cancel no and the application keeps running.
//
// requestQuit() runs shouldTerminate() and quits the event loop on yes; a request
// while one runs is ignored. install() (once per process) makes the session
// manager's commit request wait for shouldTerminate() in a local loop and cancel
// the session's end on no. Main thread.
namespace quill::AppTermination {

void saveKeyMainWindowFrame();
QCoro::Task<bool> shouldTerminate();
void requestQuit();
void install();

}  // namespace quill::AppTermination

#pragma once

#include <QStringList>

// The application's start-up, called by main() once the application object
// exists, and by tests.
//
// start(), in this order:
//   1. the appearance setting ("quillmarrow.appearance.v1") is read by every
//      window root as it is made, and followed while the program runs;
//   2. crash reporting starts when an endpoint is configured, and the
//      memory-pressure monitor starts in every case (CrashReporting);
//   3. main windows open as tabs of the active main frame (SceneManager);
//   4. the keyboard shortcut monitor is installed (ShortcutMonitor);
//   5. the start-up task is queued on the main thread: the shortcut monitor's
//      check once launching has finished, the shared LUT store
//      (LUTStore::shared(): catalogue read, LUTs registered with the cube cache),
//      ReviewPrompt::recordLaunch() with the review page as requester, and the
//      software updater (SoftwareUpdaterController::shared(), its check shown in
//      a message box);
//   6. quitting goes through AppTermination (Ctrl+Q, the last window closing,
//      the session manager);
//   7. the first main window opens (not blank), and then `paths` (the launch
//      arguments) and those a later launch forwards are opened (OpenedFiles); a
//      photo that arrives before a window has started waits for it.
// A second call does nothing. Main thread.
//
// handOverToRunningInstance(paths): when this user already runs the program on
// this display, gives it the paths (InstanceChannel) and returns true: the caller
// exits. Otherwise false, and this process listens for later launches.
namespace quill {

class SceneManager;

namespace AppShell {

bool handOverToRunningInstance(const QStringList& paths);
void start(const QStringList& paths = {});
// The running application's windows (null before start()).
SceneManager* sceneManager();
// Closes every window, ends crash reporting (unsent reports stay in the outbox)
// and forgets the start (start() may run again). main()
// calls it when the event loop has ended, while the application object exists.
void stop();

}  // namespace AppShell
}  // namespace quill

#pragma once
#include <functional>

// Two process-wide actions through which code without a window at hand opens a
// new main-window tab or the preferences window. The page of a main window
// installs both each time its content is first shown, so they belong to the
// window shown last; storing one releases the action it replaces, and neither
// is ever cleared.
//
// openPreferences() runs the preferences action, or posts "quillmarrow.openPreferences"
// while there is none (every main window listens for it). Main thread.
namespace quill::ShellHandlers {

std::function<void()>& newMainWindowTabHandler();
std::function<void()>& openPreferencesHandler();

void openPreferences();

}  // namespace quill::ShellHandlers

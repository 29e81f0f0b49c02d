/*
 * Each accessor hands out a reference to its own function-local static, so an action is installed
 * by assigning through it and is tested for emptiness before being called.
 */
#include "App/ShellHandlers.h"

#include "Platform/NotificationCenter.h"

namespace quill::ShellHandlers {

std::function<void()>& newMainWindowTabHandler() {
    static std::function<void()> handler;
    return handler;
}

std::function<void()>& openPreferencesHandler() {
    static std::function<void()> handler;
    return handler;
}

void openPreferences() {
    if (const auto& handler = openPreferencesHandler())
        handler();
    else
        NotificationCenter::shared().post(QString::fromLatin1(Notifications::kOpenPreferences));
}

}  // namespace quill::ShellHandlers

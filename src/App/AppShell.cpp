#include "App/AppShell.h"

#include "App/SceneManager.h"
#include "App/Scenes.h"
#include "LUTLibrary/LUTStore.h"
#include "Platform/ReviewPrompt.h"
#include "Views/Shell/ReviewPageRequester.h"
#include "Views/Tools/ToolPluginHostWindow.h"

#include <QCoreApplication>
#include <QTimer>

#include <memory>

namespace quill::AppShell {
namespace {

std::unique_ptr<SceneManager>& manager() {
    static std::unique_ptr<SceneManager> instance;
    return instance;
}

void startCrashReporter() {
    // Crash reporting and the memory-pressure monitor start here.
}

void installShortcutMonitor() {
    // The process-wide keyboard shortcut monitor is installed here.
}

void startSoftwareUpdater() {
    // The software updater starts here.
}

void startupTask() {
    (void)LUTStore::shared();
    static ReviewPageRequester requester;
    ReviewPrompt::setRequester(&requester);
    ReviewPrompt::recordLaunch();
    startSoftwareUpdater();
}

}  // namespace

void start() {
    if (manager()) return;
    startCrashReporter();
    manager() = std::make_unique<SceneManager>();
    ToolPluginHostWindow::setMainWindowProvider([] {
        const auto frames = manager() ? manager()->mainFrames() : QList<MainWindowFrame*>();
        return frames.isEmpty() ? nullptr : static_cast<QWidget*>(frames.last());
    });
    installShortcutMonitor();
    QTimer::singleShot(0, QCoreApplication::instance(), &startupTask);
    SceneManager::setNextMainWindowIsBlank(false);
    manager()->openWindow(QString::fromLatin1(Scenes::kMain));
}

SceneManager* sceneManager() { return manager().get(); }

void stop() {
    ToolPluginHostWindow::setMainWindowProvider(nullptr);
    manager().reset();
    ReviewPrompt::setRequester(nullptr);
}

}  // namespace quill::AppShell

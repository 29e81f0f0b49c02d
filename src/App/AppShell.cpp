/*
 * Brings the application up and takes it down around two process-wide holders, one for the window
 * manager and one for the instance channel. A launch first tries to pass its paths to a copy that
 * already runs; if none takes them, it listens itself, and start() then builds the manager, opens
 * the first window and hands over the paths. Work that can wait for the event loop sits in
 * startupTask(). stop() empties both holders again.
 */
#include "App/AppShell.h"

#include "App/AppTermination.h"
#include "App/CrashReporting.h"
#include "App/InstanceChannel.h"
#include "App/OpenedFiles.h"
#include "App/SceneManager.h"
#include "App/ShortcutMonitor.h"
#include "App/Scenes.h"
#include "LUTLibrary/LUTStore.h"
#include "Platform/AppInfo.h"
#include "Platform/CrashReporter.h"
#include "Platform/L10n.h"
#include "Platform/ReviewPrompt.h"
#include "Platform/SoftwareUpdaterController.h"
#include "Views/Shell/ReviewPageRequester.h"
#include "Views/Tools/ToolPluginHostWindow.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

#include <memory>

namespace quill::AppShell {
namespace {

// Empty before start() and after stop(); start() uses this to tell whether it has already run.
std::unique_ptr<SceneManager>& manager() {
    static std::unique_ptr<SceneManager> instance;
    return instance;
}

std::unique_ptr<InstanceChannel>& channel() {
    static std::unique_ptr<InstanceChannel> instance;
    return instance;
}

void startSoftwareUpdater() {
    SoftwareUpdaterController::shared().setPresenter([](const QString& key) {
        QMessageBox::information(nullptr, AppInfo::displayName(), L10n::text(key));
    });
}

void startupTask() {
    installShortcutMonitorIfNeeded();
    (void)LUTStore::shared();
    // Static because ReviewPrompt is given a bare pointer that must outlive this call; stop()
    // withdraws it.
    static ReviewPageRequester requester;
    ReviewPrompt::setRequester(&requester);
    ReviewPrompt::recordLaunch();
    startSoftwareUpdater();
}

}  // namespace

bool handOverToRunningInstance(const QStringList& paths) {
    const std::optional<QString> name = InstanceChannel::serverName();
    if (!name) return false;  // no private place for the channel: this copy runs on its own
    if (InstanceChannel::forward(paths, *name)) return true;
    channel() = std::make_unique<InstanceChannel>(*name);
    // Connected before listen(), so paths from a later launch never arrive without a receiver.
    QObject::connect(channel().get(), &InstanceChannel::filesReceived, [](const QStringList& received) {
        OpenedFiles::open(received);
    });
    channel()->listen();
    return false;
}

void start(const QStringList& paths) {
    if (manager()) return;
    CrashReporting::startCrashReporter();
    manager() = std::make_unique<SceneManager>();
    // Looks the manager up on each call instead of capturing it, so a missing manager or an empty
    // frame list gives null.
    ToolPluginHostWindow::setMainWindowProvider([] {
        const auto frames = manager() ? manager()->mainFrames() : QList<MainWindowFrame*>();
        return frames.isEmpty() ? nullptr : static_cast<QWidget*>(frames.last());
    });
    installShortcutMonitor();
    // A zero delay only queues the task: it runs when the event loop turns, after the first window
    // has been requested below.
    QTimer::singleShot(0, QCoreApplication::instance(), &startupTask);
    AppTermination::install();
    SceneManager::setNextMainWindowIsBlank(false);
    manager()->openWindow(QString::fromLatin1(Scenes::kMain));
    OpenedFiles::open(paths);
}

SceneManager* sceneManager() { return manager().get(); }

void stop() {
    ToolPluginHostWindow::setMainWindowProvider(nullptr);
    manager().reset();
    channel().reset();
    ReviewPrompt::setRequester(nullptr);
    // The reporter's sender uses the network stack, which must not outlive the
    // application object; reports not yet sent wait in the outbox for the next launch.
    setCrashReporter(nullptr);
}

}  // namespace quill::AppShell

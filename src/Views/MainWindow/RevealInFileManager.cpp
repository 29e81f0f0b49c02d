/*
 * Turns a list of paths into one D-Bus request and keeps a folder URL ready as the fallback.
 * revealInFileManager works out the folder first, because an empty one means there is nothing to
 * show, then picks a bus and sends the call. The reply handler holds its own copy of the folder,
 * so it depends on nothing from the caller once the function has returned. Picking the bus and
 * opening the folder both consult one static TestHooks, so a set opener redirects the two
 * together.
 */
#include "Views/MainWindow/RevealInFileManager.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>

namespace quill {
namespace {

constexpr char kService[] = "org.freedesktop.FileManager1";
constexpr char kPath[] = "/org/freedesktop/FileManager1";
constexpr char kInterface[] = "org.freedesktop.FileManager1";
constexpr int kTimeoutMs = 10000;

struct TestHooks {
    FileManagerOpener opener;
    std::optional<QDBusConnection> bus;
};

TestHooks& testHooks() {
    static TestHooks hooks;
    return hooks;
}

void openFolder(const QUrl& folder) {
    if (const auto& opener = testHooks().opener) {
        opener(folder);
    } else {
        QDesktopServices::openUrl(folder);
    }
}

// The bus to ask, or none.
std::optional<QDBusConnection> fileManagerBus() {
    // With an opener set, its bus is returned even when that is none, so the real session bus is
    // not contacted.
    if (testHooks().opener) return testHooks().bus;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    return bus;
}

}  // namespace

QUrl fileManagerFolderURL(const std::vector<QString>& paths) {
    if (paths.empty() || paths.front().isEmpty()) return {};
    const QFileInfo info(paths.front());
    // /a/b.jpg gives /a, while an existing directory /a/b gives /a/b; a path that does not exist
    // is not a directory, so its parent is taken.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    return QUrl::fromLocalFile(folder);
}

QStringList fileManagerItemURIs(const std::vector<QString>& paths) {
    QStringList uris;
    for (const QString& path : paths)
        if (!path.isEmpty()) uris << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
    return uris;
}

void revealInFileManager(const std::vector<QString>& paths) {
    const QUrl folder = fileManagerFolderURL(paths);
    // The first path decides alone: when it is empty, nothing is shown even if later paths are
    // not.
    if (folder.isEmpty()) return;
    const std::optional<QDBusConnection> bus = fileManagerBus();
    if (!bus) {
        openFolder(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("ShowItems"));
    call << fileManagerItemURIs(paths) << QString();
    // The application object is the parent, so a watcher still pending at shutdown is destroyed
    // with it.
    auto* watcher = new QDBusPendingCallWatcher(bus->asyncCall(call, kTimeoutMs), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher* done) {
        if (done->isError()) openFolder(folder);
        // The watcher is emitting its own signal here, so its deletion has to wait for the event
        // loop.
        done->deleteLater();
    });
}

void setFileManagerOpenerForTesting(FileManagerOpener opener, std::optional<QDBusConnection> bus) {
    testHooks() = opener ? TestHooks{std::move(opener), std::move(bus)} : TestHooks{};
}

}  // namespace quill

#pragma once
#include <QDBusConnection>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

// Shows files in the desktop's file manager with them selected, safely: names are
// only ever data in file URLs, never part of a command.
//
// revealInFileManager(paths), no paths: nothing. Otherwise the freedesktop file
// manager interface is asked on the session bus, without waiting for it:
// org.freedesktop.FileManager1 ShowItems(every path as a file URL, startup id "")
// at /org/freedesktop/FileManager1. When that cannot be asked (no session bus) or
// answers with an error (no file manager offers the interface, a time-out of 10 s),
// the folder of the first path is opened instead (fileManagerFolderURL, through
// QDesktopServices::openUrl; a failure to open is logged by Qt).
//
// Main thread; the bus's answer arrives through the event loop.
namespace quill {

using FileManagerOpener = std::function<void(const QUrl&)>;

// The folder opened when the items cannot be shown: the first path itself when it
// is a folder, else the folder holding it; empty for no paths.
QUrl fileManagerFolderURL(const std::vector<QString>& paths);
// The file URLs handed to ShowItems, one per non-empty path, as absolute paths.
QStringList fileManagerItemURIs(const std::vector<QString>& paths);
void revealInFileManager(const std::vector<QString>& paths);

// Tests: replaces the folder opener and the session bus. While an opener is set
// the bus is `bus` (none: no bus, so the folder is opened at once); an empty
// opener restores the desktop's opener and session bus.
void setFileManagerOpenerForTesting(FileManagerOpener opener, std::optional<QDBusConnection> bus = std::nullopt);

}  // namespace quill

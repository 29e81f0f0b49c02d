#pragma once
#include <QString>
#include <QUrl>

#include <functional>
#include <vector>

// Shows files in the desktop's file manager, safely: the folder to show is handed
// to QDesktopServices::openUrl as a local file URL, so a name is only ever data in
// a URL and never part of a command. The file manager cannot be told which files
// to select this way; it opens the folder.
//
// revealInFileManager(paths): the folder of the first path is opened — the path
// itself when it is a folder, else the folder holding it. No paths: nothing. One
// openUrl per call; a failure to open (no file manager) is logged by Qt and
// otherwise ignored.
//
// Main thread.
namespace quill {

using FileManagerOpener = std::function<void(const QUrl&)>;

// The URL revealInFileManager opens for `paths`; empty for no paths.
QUrl fileManagerFolderURL(const std::vector<QString>& paths);
void revealInFileManager(const std::vector<QString>& paths);

// Tests: replaces the desktop's opener (an empty function restores it).
void setFileManagerOpenerForTesting(FileManagerOpener opener);

}  // namespace quill

#pragma once
#include "Platform/FileOps.h"

#include <QString>

#include <expected>
#include <functional>
#include <optional>

// The freedesktop.org Trash, done here rather than by QFile::moveToTrash, which
// (Qt 6.4) moves the file into "./files" of the process's current folder and
// reports success when the user's Trash cannot be made, and spins at full CPU
// where its folders exist but cannot be written.
//
// WHICH TRASH. A file on the device of the user's data folder ($XDG_DATA_HOME when
// absolute, else $HOME/.local/share; the nearest existing folder of that path
// decides the device) goes to the home Trash "<data folder>/Trash", made (0700,
// with the data folder) when missing. A file on another mount goes to the Trash of
// that mount's top folder: "$topdir/.Trash/$uid" when "$topdir/.Trash" is a
// folder, not a link, with the sticky bit, else "$topdir/.Trash-$uid"; either is
// made (0700) when missing. Nothing else is tried: the file is never copied
// across file systems, and without a usable Trash it stays and the call fails.
//
// CHECKED. The Trash folder and its "files" and "info" folders must be real
// folders (not links; the home Trash itself may be one, the user's choice), owned
// by the user and writable; they are opened once and
// used through their descriptors. The .trashinfo ("[Trash Info]", "Path=" the
// percent-encoded path, absolute for the home Trash and relative to the top
// folder for a mount's, "DeletionDate=" local time as yyyy-MM-ddThh:mm:ss) is
// created exclusively under the first free name ("a.jpg", "a.2.jpg", "a.3.jpg",
// …), written and flushed, and only then is the file renamed into "files" under
// that name without replacing; when the rename fails the .trashinfo goes again.
//
// Answers the file's path in the Trash, or why it stayed (errno value and
// message). Stateless; any thread. Only the file's own entry moves: a link goes to
// the Trash as a link.
namespace quill {

std::expected<QString, FileOps::Error> moveToFreedesktopTrash(const QString& path);

// Test hook: given the file's folder, answers the folder to take as the top of
// another mount holding it (nullopt: the real mounts decide).
void setTrashMountTopForTesting(std::function<std::optional<QString>(const QString& folder)> top);

}  // namespace quill

#pragma once
#include "Platform/FileOps.h"

#include <QString>

#include <expected>
#include <functional>

// The freedesktop.org Trash, done here rather than by QFile::moveToTrash, which
// (Qt 6.4) moves the file into "./files" of the process's current folder and
// reports success when the user's Trash cannot be made, and spins at full CPU
// where its folders exist but cannot be written.
//
// WHICH TRASH. A file on the mount of the user's data folder ($XDG_DATA_HOME when
// absolute, else $HOME/.local/share; its nearest existing folder decides) goes to
// the home Trash "<data folder>/Trash", made (0700, with the data folder) when
// missing. "The mount" is the mount table's (MountTable.h), where it knows the
// device of both; only where it does not does the device number alone decide,
// since a bind mount repeats the device of the file system it shows. A file on
// another mount goes to the Trash of that mount's top folder (its mount point, or
// without the table the highest folder of the same device): "$topdir/.Trash/$uid"
// when "$topdir/.Trash" is a folder, not a link, with the sticky bit, else
// "$topdir/.Trash-$uid"; either is made (0700) when missing. When the move into
// the home Trash still fails with EXDEV (a mount the table did not tell apart),
// the file goes to its mount's Trash instead. Nothing else is tried: the file is
// never copied across file systems, and without a usable Trash it stays and the
// call fails.
//
// CHECKED. The Trash folder and its "files" and "info" folders must be real
// folders (not links; the home Trash itself may be one, the user's choice), owned
// by the user and writable; they are opened once and
// used through their descriptors. The .trashinfo ("[Trash Info]", "Path=" the
// percent-encoded path, absolute for the home Trash and relative to the top
// folder for a mount's, "DeletionDate=" local time as yyyy-MM-ddThh:mm:ss) is
// created exclusively under the first free name ("a.jpg", "a.2.jpg", "a.3.jpg",
// …), written and flushed, and only then is the file renamed into "files" under
// that name without replacing; when the rename fails the .trashinfo goes again,
// and when it was taken meanwhile (below) it is written again after.
//
// ORPHANS. A kill between the two steps leaves a .trashinfo without its file. A
// trash into a Trash first removes those (the first of a process, then at most
// once a minute per Trash): regular files of the user in "info", at least a
// minute old, with nothing under their name in "files". Nothing in "files" is
// ever removed.
//
// Answers the file's path in the Trash, or why it stayed (errno value and
// message). Keeps only when it last cleaned each Trash of orphans; any thread. Only the file's own entry moves: a link goes to the Trash as a link.
namespace quill {

std::expected<QString, FileOps::Error> moveToFreedesktopTrash(const QString& path);

// Test hook: asked before each rename into a Trash's "files" with that Trash's
// folder; a non-zero errno value makes the rename fail as the system would.
void setTrashRenameFaultForTesting(std::function<int(const QString& trash)> fault);

}  // namespace quill

#pragma once
#include <QString>

#include <expected>

// Moving or copying one photo together with its companion files (CompanionFiles.h):
// the photo arrives with its edits, or nothing happens.
//
// ORDER. (1) An intent record is written and flushed, naming source, target,
// kind, the photo's fingerprint and which companions it has, and held locked
// while the work runs (FileOperationJournal). (2) Anything at the target's
// companion locations is a leftover of an earlier photo of the target's name
// that would be read as this photo's edits: it goes to the Trash, and when it
// cannot the operation is refused before anything moves. The target's hidden
// folder is made when a companion needs it; a link there refuses the operation.
// (3) The photo moves or is copied without replacing (FileOps). (4) Each
// companion follows (a move renames it, a copy writes a flushed copy). When a
// companion cannot follow, those carried go back (a move) or are removed (a
// copy) and the photo goes back or its copy is removed: the error says why. (5)
// The intent record goes.
//
// REPAIR. A process killed part-way leaves its intent record, unlocked.
// repairInterruptedTransfers(folder), run before a listing of the folder, takes
// every unlocked record whose source or target lies in it (both folders with ".."
// and links resolved). Only when the file at the target is the photo the record
// describes (its fingerprint) do the companions still at the source follow it,
// and only when the source holds that photo too or nothing; when the photo is
// still at the source and nothing at the target, companions that already went
// are brought back. A companion only ever goes to a free location; what must go
// (the source a move across file systems left behind, a companion that reached
// the target twice) goes to the Trash, never deleted. A photo's edits never go
// to another file, nor onto or away from the photo itself under another name: a
// record whose two ends name one file (the same device and inode: a link to the
// file or to a folder on its path, another spelling through "..") is no transfer
// and changes nothing, and no companion pair that names one file is acted on. A
// move whose two ends are two hard links of the recorded photo is one by link and
// unlink stopped between the two (FileOps, where the file system has no
// no-replace rename): the companions follow the photo and then the old name goes
// (FileOps::removeOtherName; the file keeps its new name), as does a moved
// companion found under both its names; a copy between two hard links is no
// transfer. A record from before fingerprints were kept is acted on only
// where one photo alone is there (companions into free locations). A record in
// use by a running operation (this process or another) is left alone; one it
// cannot use (no absolute paths, not a regular file) is removed.
//
// Records are kept by folder (FileOperationJournal), so a listing reads only its
// folder's. Failures are logged ("Library"). Synchronous; any thread (the workspace
// runs transfers on its file queue).
namespace quill {

struct PhotoTransferError {
    enum class Kind {
        targetExists,  // the photo's name is taken at the target
        photo,         // the photo itself could not be moved or copied
        companions,    // its edits could not go with it: nothing was done
    };
    Kind kind = Kind::photo;
    QString message;
};

std::expected<void, PhotoTransferError> transferPhoto(const QString& from, const QString& to, bool copy);

void repairInterruptedTransfers(const QString& folder);

// Test hook: called after the photo is in place and before its companions follow;
// returning false stops the transfer there as a kill would (the intent record
// stays and is unlocked).
void setTransferInterruptionForTesting(bool (*interrupt)(const QString& target));

}  // namespace quill

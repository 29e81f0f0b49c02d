#pragma once
#include "Platform/UniqueFd.h"

#include <QJsonObject>
#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <vector>

// Intent records of the file operations a kill could cut short (a photo moved
// without its edits, edits set aside before the photo is rewritten), so that the
// next listing or open of the folder can finish or undo them.
//
// RECORDS are kept by folder: one JSON object per file ("<uuid>.json") in the
// records folders of each folder it concerns (those of the paths it names under
// "from", "to" and "photo", links and ".." resolved), in "<Application Support>/
// <product>/FileOperationsByFolder/<key>": one by the folder's path, the key being
// the first 32 hexadecimal digits of the SHA-256 of the path, and one by its
// identity (the SHA-256 of "identity <device> <inode>"), so that a folder renamed
// since (in a file manager, before the next launch) still finds its records, and the
// path finds them where the device number changed (a volume mounted again). The
// record holds, under "folders", each such folder as it was written
// (JournalRecordFolders.h): the key of the path that names it, its resolved path,
// its device and inode (decimal strings). A record is one file with a name in each
// of its records folders (hard links), so one lock covers all. It is written and
// flushed before the operation touches anything and locked (flock) for as long as it
// runs; locked before it has its name, so a repair never takes a record in use, by
// this process or another. Each records folder holds a file "folder" naming the
// folder and the mount point it was on (none when the folder was not there). A
// record whose second name cannot be made is not written: the operation fails.
//
// REPAIR. forEachInterruptedRecord(folder, …) reads that folder's records alone (by
// its path and by its identity), hands each unlocked one to the caller once and
// removes it (every name of it, found from the folders it was written for) when the
// caller is done with it; isRecordedFolder tells the caller whether the folder is
// the one a path of the record lay in, wherever it is now; a record the caller does
// not own (another kind of operation) stays. Entries it can never use go: a link, a
// FIFO, a folder, a record that is no JSON object. A FIFO is opened without waiting
// and a link never followed. Records of the earlier layout (all in
// "<product>/FileOperations") are sorted into their folders' records folders first,
// each read once; one that names no folder goes.
//
// PRUNING. pruneInterruptedRecords drops the records no repair will meet: the names
// of a folder that is gone from its path while the mount it was on is mounted (a
// volume that is away keeps them; a folder whose mount is not known waits for the
// age), and records older than 90 days (every listing and open of either folder has
// tried them by then). A record in use stays, and so does one that names set-aside
// files ("companions" with a "setAside" path beside its "photo") unless its photo's
// folder is at the path recorded for it, as the same folder, without them: the
// record is all that leads back to edits set aside in a folder renamed since. Empty
// records folders and stale temporaries go. It is the caller's to run, off the main
// thread, when interruptedRecordsPruneIsDue() (at most once a day per process) says
// so.
//
// FINGERPRINTS tell whether the file at a path is still the one a record
// describes: its size, its modification time (equal within 2 s: a copy onto a
// FAT volume rounds it) and a SHA-256 over the size and sixteen 64 KiB blocks
// spread evenly over the file (the whole content up to 1 MiB), so that taking
// one costs at most 1 MiB of reading whatever the photo's size. Only a regular
// file has one (a link is followed: a photo may be one).
//
// Synchronous; any thread. Failures are logged ("Library").
namespace quill {

struct FileFingerprint {
    qint64 size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    QString digest;  // 64 lower-case hexadecimal digits

    static std::optional<FileFingerprint> of(const QString& path);
    // Written into a record under "size", "mtime", "mtimeNsec" and "digest".
    void writeTo(QJsonObject& record) const;
    // A record without a digest (written before fingerprints were kept) has none.
    static std::optional<FileFingerprint> readFrom(const QJsonObject& record);
    // Whether the file now at `path` is the one this fingerprint was taken of.
    bool matches(const QString& path) const;
};

class JournalRecord {
public:
    static std::expected<JournalRecord, QString> write(const QJsonObject& record);
    // The work is over (done, or undone): the record goes.
    void finish();
    // The work stopped part-way: the record stays, unlocked, for the next repair.
    void abandon();

private:
    std::vector<QString> paths_;  // one name in each folder's records
    UniqueFd fd_;
};

enum class RecordOutcome {
    notMine,  // another kind of record, or another folder's: it stays
    done,     // repaired, or nothing can be done with it: it goes
    retry,    // part of the repair must wait (the Trash out of reach): it stays
};
void forEachInterruptedRecord(const QString& folder,
                              const std::function<RecordOutcome(const QJsonObject& record)>& repair);
// Whether `folder` is the one the record's path under `key` ("from", "to",
// "photo") lay in when the record was written: the same device and inode; the
// same resolved path where the device number is another (a volume mounted
// again), and where the record holds no identity (an earlier layout: the path
// resolved now).
bool isRecordedFolder(const QJsonObject& record, const char* key, const QString& folder);

void pruneInterruptedRecords();
// True at most once a day per process: the caller then runs the prune.
bool interruptedRecordsPruneIsDue();
void makeInterruptedRecordsPruneDueForTesting();

// The folder holding `path`, with "." and ".." resolved and, when it exists, its
// links; empty for a path that is not absolute or has no file name.
QString resolvedFolderOf(const QString& path);
// Whether `path` is an absolute path that names a file ("." and ".." resolved,
// no trailing "/"): the only form a record holds.
bool isPlainAbsolutePath(const QString& path);

}  // namespace quill

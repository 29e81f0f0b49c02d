#pragma once
#include <QJsonObject>
#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The folders a file operation's record concerns (FileOperationJournal.h): those
// of the paths it names under "from", "to" and "photo", with links and ".."
// resolved, each once.
//
// AS WRITTEN. withRecordedFolders adds them to a record under "folders", as they
// are when it is written: for each, the key of the first path that names it, its
// resolved path, and where it exists its device and inode (decimal strings: a
// JSON number does not hold 64 bits). recordedFolders reads them back (none for
// a record of an earlier layout, or an entry without a plain absolute path); an
// entry whose identity cannot be read has none.
//
// AS NOW. foldersResolvedNow resolves the record's paths again: the folders of a
// record without "folders", and those a link re-pointed since would send
// elsewhere.
//
// IDENTITY. A folder's device and inode find it again wherever it is renamed to
// on its volume; they change when it is copied to another volume, and the device
// number can change when a volume is mounted again.
//
// Stateless; any thread.
namespace quill {

struct FolderIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};
// The identity of the folder at `path` (links followed); none when no folder is there.
std::optional<FolderIdentity> folderIdentityOf(const QString& path);

struct RecordedFolder {
    QString key;   // "from", "to" or "photo"
    QString path;  // resolved
    std::optional<FolderIdentity> identity;
};

QJsonObject withRecordedFolders(QJsonObject record);
std::vector<RecordedFolder> recordedFolders(const QJsonObject& record);
const RecordedFolder* recordedFolderFor(const std::vector<RecordedFolder>& folders, QLatin1String key);
QStringList foldersResolvedNow(const QJsonObject& record);

}  // namespace quill

/*
 * Ties a journal record to the folders its paths name. withRecordedFolders resolves the paths and
 * writes the folders with their identities into the record; recordedFolders parses them back, and
 * recordedFolderFor searches that result. foldersResolvedNow walks the same keys but answers from
 * the disk as it is at the call.
 */
#include "Library/JournalRecordFolders.h"

#include "Library/FileOperationJournal.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonValue>

#include <sys/stat.h>

namespace quill {
namespace {

// The order decides which key a shared folder is recorded under.
constexpr const char* kPathKeys[] = {"from", "to", "photo"};

}  // namespace

std::optional<FolderIdentity> folderIdentityOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return FolderIdentity{quint64(st.st_dev), quint64(st.st_ino)};
}

QJsonObject withRecordedFolders(QJsonObject record) {
    QJsonArray folders;
    QStringList seen;
    for (const char* key : kPathKeys) {
        const QString folder = resolvedFolderOf(record.value(QLatin1String(key)).toString());
        // With "from" and "to" both in /A, one entry is written, under "from"; a later lookup of
        // "to" then finds nothing.
        if (folder.isEmpty() || seen.contains(folder)) continue;
        seen.append(folder);
        QJsonObject entry{{QStringLiteral("key"), QLatin1String(key)}, {QStringLiteral("path"), folder}};
        if (const auto identity = folderIdentityOf(folder)) {
            entry.insert(QStringLiteral("device"), QString::number(identity->device));
            entry.insert(QStringLiteral("inode"), QString::number(identity->inode));
        }
        folders.append(entry);
    }
    // Replaces a "folders" value already there; the array is empty when no path gave a folder.
    record.insert(QStringLiteral("folders"), folders);
    return record;
}

std::vector<RecordedFolder> recordedFolders(const QJsonObject& record) {
    std::vector<RecordedFolder> folders;
    for (const QJsonValue& value : record.value(QStringLiteral("folders")).toArray()) {
        const QJsonObject entry = value.toObject();
        RecordedFolder folder{entry.value(QStringLiteral("key")).toString(), entry.value(QStringLiteral("path")).toString(),
                              std::nullopt};
        bool deviceOk = false;
        bool inodeOk = false;
        const quint64 device = entry.value(QStringLiteral("device")).toString().toULongLong(&deviceOk);
        const quint64 inode = entry.value(QStringLiteral("inode")).toString().toULongLong(&inodeOk);
        // An absent or malformed number clears its flag, and half an identity could match a wrong
        // folder, so both must parse.
        if (deviceOk && inodeOk) folder.identity = FolderIdentity{device, inode};
        if (isPlainAbsolutePath(folder.path)) folders.push_back(std::move(folder));
    }
    return folders;
}

// The pointer points into `folders`: it is valid only while that vector lives unchanged.
const RecordedFolder* recordedFolderFor(const std::vector<RecordedFolder>& folders, QLatin1String key) {
    for (const RecordedFolder& folder : folders)
        if (folder.key == key) return &folder;
    return nullptr;
}

QStringList foldersResolvedNow(const QJsonObject& record) {
    QStringList folders;
    for (const char* key : kPathKeys) {
        const QString folder = resolvedFolderOf(record.value(QLatin1String(key)).toString());
        if (!folder.isEmpty() && !folders.contains(folder)) folders.append(folder);
    }
    return folders;
}

}  // namespace quill

#include "Library/FileOperationJournal.h"

#include "Library/JournalRecordFolders.h"
#include "Library/LibraryPaths.h"
#include "Platform/AppInfo.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileKind.h"
#include "Platform/Log.h"
#include "Platform/MountTable.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quill {
namespace {

const QLoggingCategory& journalLog() {
    return logCategory("Library");
}

QString productFolder() {
    return AppPaths::applicationSupport() + QLatin1Char('/') + AppInfo::folderName();
}

// Where records were kept before they were sorted by folder: one folder for all.
QString sharedFolder() {
    return productFolder() + QStringLiteral("/FileOperations");
}

QString recordsFolder() {
    return productFolder() + QStringLiteral("/FileOperationsByFolder");
}

constexpr qint64 kRecordLifetimeSeconds = qint64(90) * 24 * 3600;
constexpr qint64 kPruneIntervalSeconds = qint64(24) * 3600;
constexpr const char* kBucketFolderFile = "folder";

constexpr qint64 kBlock = 64 * 1024;
constexpr qint64 kBlocks = 16;
constexpr qint64 kRecordLimit = 64 * 1024;

// SHA-256 over the size and the sampled blocks of an open regular file.
std::optional<QString> sampledDigest(int fd, qint64 size) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(size));
    std::vector<char> buffer(static_cast<std::size_t>(kBlock));
    const auto addRange = [&](qint64 offset, qint64 length) {
        while (length > 0) {
            const ssize_t n = ::pread(fd, buffer.data(), std::size_t(std::min(length, kBlock)), off_t(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            hash.addData(QByteArrayView(buffer.data(), n));
            offset += n;
            length -= n;
        }
        return true;
    };
    if (size <= kBlock * kBlocks) {
        if (!addRange(0, size)) return std::nullopt;
    } else {
        for (qint64 i = 0; i < kBlocks; ++i)
            if (!addRange((size - kBlock) * i / (kBlocks - 1), kBlock)) return std::nullopt;
    }
    return QString::fromLatin1(hash.result().toHex());
}

bool removeEntry(const QString& path, const struct stat& st) {
    const QByteArray name = QFile::encodeName(path);
    return S_ISDIR(st.st_mode) ? ::rmdir(name.constData()) == 0 : ::unlink(name.constData()) == 0;
}

// A folder as the records name it: links and ".." resolved where it exists.
QString resolvedFolder(const QString& folder) {
    const QString standardized = standardizedPath(folder);
    const QString canonical = QFileInfo(standardized).canonicalFilePath();
    return canonical.isEmpty() ? standardized : canonical;
}

QString bucketNamed(const QByteArray& key) {
    const QByteArray hex = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    return recordsFolder() + QLatin1Char('/') + QString::fromLatin1(hex);
}

QString bucketPath(const QString& resolved) {
    return bucketNamed(QFile::encodeName(resolved));
}

// A path always starts with "/", so no identity's key is a path's.
QString identityBucketPath(const FolderIdentity& identity) {
    return bucketNamed("identity " + QByteArray::number(identity.device) + ' ' + QByteArray::number(identity.inode));
}

// Every records folder that holds a name of the record: those of the folders it
// was written for (by path and by identity) and, for a record without them (of
// an earlier layout), those of its folders resolved now.
QStringList recordBuckets(const QJsonObject& record) {
    QStringList buckets;
    const auto add = [&](const QString& bucket) {
        if (!buckets.contains(bucket)) buckets.append(bucket);
    };
    const std::vector<RecordedFolder> folders = recordedFolders(record);
    for (const RecordedFolder& folder : folders) {
        add(bucketPath(folder.path));
        if (folder.identity) add(identityBucketPath(*folder.identity));
    }
    if (folders.empty())
        for (const QString& folder : foldersResolvedNow(record)) add(bucketPath(folder));
    return buckets;
}

struct Bucket {
    QString path;
    UniqueFd dir;
};

// A records folder of a (resolved) folder, made when missing, with the file that
// names the folder and the mount point it was on (empty when it was not there),
// and for the records folder kept by its identity, that identity.
std::expected<Bucket, QString> openBucket(const QString& folder, std::optional<FolderIdentity> byIdentity = std::nullopt) {
    if (auto made = AppPaths::ensurePrivateDirectory(recordsFolder()); !made) return std::unexpected(made.error());
    Bucket bucket{byIdentity ? identityBucketPath(*byIdentity) : bucketPath(folder), UniqueFd()};
    const QByteArray path = QFile::encodeName(bucket.path);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(QStringLiteral("cannot make %1").arg(bucket.path));
    bucket.dir = UniqueFd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!bucket.dir.isValid()) return std::unexpected(QStringLiteral("cannot open %1").arg(bucket.path));
    struct stat st {};
    if (::fstatat(bucket.dir.get(), kBucketFolderFile, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const auto mount = QFileInfo(folder).isDir() ? MountTable::mountHolding(folder) : std::nullopt;
        QJsonObject named{{QStringLiteral("folder"), folder}, {QStringLiteral("mountPoint"), mount ? mount->point : QString()}};
        if (byIdentity) {
            named.insert(QStringLiteral("device"), QString::number(byIdentity->device));
            named.insert(QStringLiteral("inode"), QString::number(byIdentity->inode));
        }
        // Without it the bucket is still read; only its pruning waits for the age.
        if (!writeFileAtomically(bucket.path + QLatin1Char('/') + QLatin1String(kBucketFolderFile),
                                 QJsonDocument(named).toJson(QJsonDocument::Compact)))
            qCWarning(journalLog()) << "Cannot name the folder of" << bucket.path;
    }
    return bucket;
}

// Whether the bucket's folder is gone for good: not there, while the mount it was
// on is (a volume that is not mounted keeps its records).
bool isFolderGone(const QString& bucket) {
    QFile file(bucket + QLatin1Char('/') + QLatin1String(kBucketFolderFile));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QJsonObject named = QJsonDocument::fromJson(file.read(kRecordLimit)).object();
    const QString folder = named.value(QStringLiteral("folder")).toString();
    const QString point = named.value(QStringLiteral("mountPoint")).toString();
    if (!isPlainAbsolutePath(folder) || point.isEmpty() || QFileInfo(folder).isDir()) return false;
    if (point == QLatin1String("/")) return true;
    const auto mount = MountTable::mountHolding(point);
    return mount && mount->point == point;
}

struct OpenRecord {
    UniqueFd fd;                       // locked
    std::optional<QJsonObject> record;  // none: not a JSON object
};

// The record at `path`, locked; nothing when it is in use or gone meanwhile. An
// entry that can be no record (a link, a FIFO, a folder) is removed.
std::optional<OpenRecord> openRecord(const QString& path) {
    struct stat entry {};
    if (::lstat(QFile::encodeName(path).constData(), &entry) != 0) return std::nullopt;  // gone meanwhile
    if (!S_ISREG(entry.st_mode)) {
        if (!removeEntry(path, entry)) qCWarning(journalLog()) << "Cannot remove the unusable record" << path;
        return std::nullopt;
    }
    OpenRecord opened{UniqueFd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)),
                      std::nullopt};
    if (!opened.fd.isValid() || ::flock(opened.fd.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;  // in use
    struct stat st {};
    if (::fstat(opened.fd.get(), &st) != 0 || st.st_nlink == 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    QFile file;
    if (!file.open(opened.fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kRecordLimit), &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) opened.record = document.object();
    return opened;
}

// Records of the shared folder go to the folders they concern (a name in each,
// one file), read this once; one that names no folder goes.
void sortOutSharedRecords() {
    const QString shared = sharedFolder();
    const QStringList names =
        QDir(shared).entryList({QStringLiteral("*.json")}, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = shared + QLatin1Char('/') + name;
        const auto opened = openRecord(path);
        if (!opened) continue;
        const QStringList folders = opened->record ? foldersResolvedNow(*opened->record) : QStringList();
        bool placed = true;
        for (const QString& folder : folders) {
            const auto bucket = openBucket(folder);
            placed = bucket && (::linkat(AT_FDCWD, QFile::encodeName(path).constData(), bucket->dir.get(),
                                         QFile::encodeName(name).constData(), 0) == 0 ||
                                errno == EEXIST);
            if (!placed) break;
        }
        if (placed)
            ::unlink(QFile::encodeName(path).constData());
        else
            qCWarning(journalLog()) << "Cannot sort out the record" << path;
    }
    if (!names.isEmpty()) ::rmdir(QFile::encodeName(shared).constData());  // stays while it holds anything
}

std::atomic<qint64> gNextPrune{0};

// Whether set-aside files the record names may still be on disk: unless its
// photo's folder is at the path recorded for it, as the same folder, without
// them. A folder not found there may have been renamed or be on a volume that is
// away, and its record is the only thing that leads back to them.
bool mayHoldSetAsideFiles(const QJsonObject& record) {
    QStringList setAside;
    for (const QJsonValue& value : record.value(QStringLiteral("companions")).toArray()) {
        const QString path = value.toObject().value(QStringLiteral("setAside")).toString();
        if (!path.isEmpty()) setAside.append(path);
    }
    if (setAside.isEmpty()) return false;
    const QString photo = record.value(QStringLiteral("photo")).toString();
    const std::vector<RecordedFolder> folders = recordedFolders(record);
    const RecordedFolder* recorded = recordedFolderFor(folders, QLatin1String("photo"));
    const RecordedFolder legacy{QStringLiteral("photo"), resolvedFolderOf(photo), std::nullopt};
    if (!recorded) recorded = &legacy;
    const auto now = folderIdentityOf(recorded->path);
    if (!now || (recorded->identity && !(*now == *recorded->identity))) return true;
    const QString spelled = QFileInfo(photo).path() + QLatin1Char('/');
    return std::any_of(setAside.begin(), setAside.end(), [&](const QString& path) {
        return !path.startsWith(spelled) || FileKind::entryExists(recorded->path + QLatin1Char('/') + path.mid(spelled.size()));
    });
}

}  // namespace

std::optional<FileFingerprint> FileFingerprint::of(const QString& path) {
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd.isValid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    auto digest = sampledDigest(fd.get(), qint64(st.st_size));
    if (!digest) return std::nullopt;
    return FileFingerprint{qint64(st.st_size), qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec), *digest};
}

void FileFingerprint::writeTo(QJsonObject& record) const {
    record.insert(QStringLiteral("size"), size);
    record.insert(QStringLiteral("mtime"), modifiedSeconds);
    record.insert(QStringLiteral("mtimeNsec"), modifiedNanoseconds);
    record.insert(QStringLiteral("digest"), digest);
}

std::optional<FileFingerprint> FileFingerprint::readFrom(const QJsonObject& record) {
    const QString digest = record.value(QStringLiteral("digest")).toString();
    const QJsonValue size = record.value(QStringLiteral("size"));
    const QJsonValue seconds = record.value(QStringLiteral("mtime"));
    if (digest.size() != 64 || !size.isDouble() || !seconds.isDouble()) return std::nullopt;
    return FileFingerprint{size.toInteger(-1), seconds.toInteger(), record.value(QStringLiteral("mtimeNsec")).toInteger(),
                           digest};
}

bool FileFingerprint::matches(const QString& path) const {
    const auto now = of(path);
    return now && now->size == size && std::llabs(now->modifiedSeconds - modifiedSeconds) <= 2 && now->digest == digest;
}

std::expected<JournalRecord, QString> JournalRecord::write(const QJsonObject& operation) {
    const QJsonObject record = withRecordedFolders(operation);
    const std::vector<RecordedFolder> folders = recordedFolders(record);
    if (folders.empty()) return std::unexpected(QStringLiteral("the operation names no folder"));
    const QByteArray body = QJsonDocument(record).toJson(QJsonDocument::Compact);
    const QByteArray name = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + ".json";
    const QString failed = QStringLiteral("cannot record the operation in %1").arg(recordsFolder());
    // A bucket pruned away meanwhile is made again: one more try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A name by each folder's path and one by its identity, found again from
        // wherever the folder is renamed to.
        std::vector<Bucket> buckets;
        for (const RecordedFolder& folder : folders) {
            for (const bool byIdentity : {false, true}) {
                if (byIdentity && !folder.identity) continue;
                auto bucket = openBucket(folder.path, byIdentity ? folder.identity : std::nullopt);
                if (!bucket) return std::unexpected(bucket.error());
                buckets.push_back(std::move(*bucket));
            }
        }
        auto created = createAtomicTemporary(buckets[0].dir.get(), name);
        if (!created) {
            if (created.error() == ENOENT) continue;
            return std::unexpected(failed);
        }
        JournalRecord written;
        written.fd_ = std::move(created->fd);
        const bool ok = ::flock(written.fd_.get(), LOCK_EX) == 0 &&
                        writeFully(written.fd_.get(), body.constData(), size_t(body.size())) &&
                        ::fsync(written.fd_.get()) == 0 &&
                        ::renameat(buckets[0].dir.get(), created->name.constData(), buckets[0].dir.get(), name.constData()) == 0;
        if (!ok) {
            ::unlinkat(buckets[0].dir.get(), created->name.constData(), 0);
            return std::unexpected(failed);
        }
        written.paths_.push_back(buckets[0].path + QLatin1Char('/') + QString::fromLatin1(name));
        // The other folders' names of the record: one file, so one lock.
        bool linked = true;
        for (std::size_t i = 1; i < buckets.size() && linked; ++i) {
            linked = ::linkat(buckets[0].dir.get(), name.constData(), buckets[i].dir.get(), name.constData(), 0) == 0;
            if (linked) written.paths_.push_back(buckets[i].path + QLatin1Char('/') + QString::fromLatin1(name));
        }
        const bool retry = !linked && errno == ENOENT;
        if (!linked) {
            written.finish();
            if (retry) continue;
            return std::unexpected(failed);
        }
        for (const Bucket& bucket : buckets) ::fsync(bucket.dir.get());
        return written;
    }
    return std::unexpected(failed);
}

void JournalRecord::finish() {
    if (!fd_.isValid()) return;
    for (const QString& path : paths_) ::unlink(QFile::encodeName(path).constData());
    fd_.reset();
}

void JournalRecord::abandon() {
    fd_.reset();
}

void forEachInterruptedRecord(const QString& folder,
                              const std::function<RecordOutcome(const QJsonObject& record)>& repair) {
    sortOutSharedRecords();
    const QString resolved = resolvedFolder(folder);
    QStringList buckets{bucketPath(resolved)};
    if (const auto identity = folderIdentityOf(resolved)) buckets.append(identityBucketPath(*identity));
    QStringList seen;  // a record kept under both is handed over once
    for (const QString& bucket : buckets) {
        const QStringList names = QDir(bucket).entryList({QStringLiteral("*.json")}, QDir::AllEntries | QDir::System |
                                                                                         QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            if (seen.contains(name)) continue;
            seen.append(name);
            const QString path = bucket + QLatin1Char('/') + name;
            auto opened = openRecord(path);
            if (!opened) continue;
            const RecordOutcome outcome = opened->record ? repair(*opened->record) : RecordOutcome::done;
            if (outcome != RecordOutcome::done) continue;
            // Every name of the record goes: it is done for each of its folders.
            ::unlink(QFile::encodeName(path).constData());
            if (opened->record)
                for (const QString& other : recordBuckets(*opened->record))
                    ::unlink(QFile::encodeName(other + QLatin1Char('/') + name).constData());
        }
    }
}

bool isRecordedFolder(const QJsonObject& record, const char* key, const QString& folder) {
    const QString resolved = resolvedFolder(folder);
    const std::vector<RecordedFolder> folders = recordedFolders(record);
    const RecordedFolder* recorded = recordedFolderFor(folders, QLatin1String(key));
    if (!recorded) return resolvedFolderOf(record.value(QLatin1String(key)).toString()) == resolved;
    const auto now = folderIdentityOf(resolved);
    if (!recorded->identity || !now) return recorded->path == resolved;
    if (*now == *recorded->identity) return true;
    // Another device number: the volume may have been mounted again since.
    return now->device != recorded->identity->device && recorded->path == resolved;
}

bool interruptedRecordsPruneIsDue() {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    qint64 due = gNextPrune.load();
    return now >= due && gNextPrune.compare_exchange_strong(due, now + kPruneIntervalSeconds);
}

void makeInterruptedRecordsPruneDueForTesting() {
    gNextPrune = 0;
}

void pruneInterruptedRecords() {
    const QString root = recordsFolder();
    const qint64 expired = QDateTime::currentSecsSinceEpoch() - kRecordLifetimeSeconds;
    for (const QString& key : QDir(root).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString bucket = root + QLatin1Char('/') + key;
        const bool folderGone = isFolderGone(bucket);
        removeStaleTemporaries(bucket, {});
        int kept = 0;
        for (const QString& name : QDir(bucket).entryList({QStringLiteral("*.json")}, QDir::AllEntries | QDir::System |
                                                                                          QDir::Hidden | QDir::NoDotAndDotDot)) {
            const QString path = bucket + QLatin1Char('/') + name;
            struct stat st {};
            const bool old = ::lstat(QFile::encodeName(path).constData(), &st) == 0 && qint64(st.st_mtim.tv_sec) < expired;
            // A record in use (locked) stays whatever its age.
            const auto opened = folderGone || old ? openRecord(path) : std::nullopt;
            if (opened && opened->record && mayHoldSetAsideFiles(*opened->record))
                ++kept;  // it still leads to edits set aside
            else if (opened)
                ::unlink(QFile::encodeName(path).constData());
            else if (QFileInfo::exists(path))
                ++kept;
        }
        if (kept == 0) {
            ::unlink(QFile::encodeName(bucket + QLatin1Char('/') + QLatin1String(kBucketFolderFile)).constData());
            ::rmdir(QFile::encodeName(bucket).constData());
        }
    }
}

QString resolvedFolderOf(const QString& path) {
    if (!isPlainAbsolutePath(path)) return QString();
    const QString folder = QFileInfo(path).path();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? folder : canonical;
}

bool isPlainAbsolutePath(const QString& path) {
    if (!path.startsWith(QLatin1Char('/')) || path.size() < 2 || QDir::cleanPath(path) != path) return false;
    return !path.contains(QChar(u'\0'));
}

}  // namespace quill

#include "Library/FileOperationJournal.h"

#include "Platform/AppInfo.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/Log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUuid>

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

QString journalFolder() {
    return AppPaths::applicationSupport() + QLatin1Char('/') + AppInfo::folderName() + QStringLiteral("/FileOperations");
}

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

std::expected<JournalRecord, QString> JournalRecord::write(const QJsonObject& record) {
    const QString folder = journalFolder();
    if (auto made = AppPaths::ensurePrivateDirectory(folder); !made) return std::unexpected(made.error());
    const QByteArray body = QJsonDocument(record).toJson(QJsonDocument::Compact);
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".json");
    const UniqueFd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isValid()) return std::unexpected(QStringLiteral("cannot open %1").arg(folder));
    auto created = createAtomicTemporary(dir.get(), QFile::encodeName(name));
    if (!created) return std::unexpected(QStringLiteral("cannot record the operation in %1").arg(folder));
    JournalRecord written;
    written.path_ = folder + QLatin1Char('/') + name;
    written.fd_ = std::move(created->fd);
    const bool ok = ::flock(written.fd_.get(), LOCK_EX) == 0 &&
                    writeFully(written.fd_.get(), body.constData(), size_t(body.size())) &&
                    ::fsync(written.fd_.get()) == 0 &&
                    ::renameat(dir.get(), created->name.constData(), dir.get(), QFile::encodeName(name).constData()) == 0;
    if (!ok) {
        ::unlinkat(dir.get(), created->name.constData(), 0);
        return std::unexpected(QStringLiteral("cannot record the operation in %1").arg(folder));
    }
    ::fsync(dir.get());
    return written;
}

void JournalRecord::finish() {
    if (!fd_.isValid()) return;
    ::unlink(QFile::encodeName(path_).constData());
    fd_.reset();
}

void JournalRecord::abandon() {
    fd_.reset();
}

void forEachInterruptedRecord(const std::function<RecordOutcome(const QJsonObject&)>& repair) {
    const QString journal = journalFolder();
    const QStringList names = QDir(journal).entryList({QStringLiteral("*.json")},
                                                      QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = journal + QLatin1Char('/') + name;
        struct stat entry {};
        if (::lstat(QFile::encodeName(path).constData(), &entry) != 0) continue;  // gone meanwhile
        if (!S_ISREG(entry.st_mode)) {
            if (!removeEntry(path, entry)) qCWarning(journalLog()) << "Cannot remove the unusable record" << path;
            continue;
        }
        const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!fd.isValid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // in use
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || st.st_nlink == 0 || !S_ISREG(st.st_mode)) continue;  // repaired meanwhile
        QFile file;
        if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) continue;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(file.read(kRecordLimit), &error);
        const RecordOutcome outcome =
            error.error == QJsonParseError::NoError && document.isObject() ? repair(document.object()) : RecordOutcome::done;
        if (outcome == RecordOutcome::done) ::unlink(QFile::encodeName(path).constData());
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

// Where sidecars live and how they are read, written and removed.
#include "Model/EditSidecarDocument.h"

#include "Platform/AtomicFile.h"
#include "Platform/Log.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quill {
namespace {

constexpr char kPrimarySuffix[] = ".json";
constexpr char kLegacySuffix[] = ".quillmarrow.json";
constexpr char kAsideSuffix[] = ".unreadable";
constexpr int kAsideAttempts = 20;
// Far above any real sidecar; a bigger file is not read into memory.
constexpr qint64 kMaxSidecarBytes = 16 * 1024 * 1024;

const QLoggingCategory& sidecarLog() {
    return logCategory("Sidecar");
}

QString systemError(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

using Fd = UniqueFd;

QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// One candidate place. The hidden folder is opened without following a link, so
// nothing is ever read, written or removed through a ".Quillmarrow" link.
struct Candidate {
    QString folder;
    QString name;
    bool noFollowFolder = false;

    QString path() const { return joined(folder, name); }
    // A handle that needs no read permission on the folder; fails when the folder
    // is missing, not a folder or (for the hidden folder) a link.
    Fd openFolder() const {
        int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        if (noFollowFolder) flags |= O_NOFOLLOW;
        return Fd(::open(QFile::encodeName(folder).constData(), flags));
    }
};

QString hiddenFolderOf(const QString& photoPath) {
    return joined(QFileInfo(photoPath).path(), QLatin1String(kHiddenSidecarFolderName));
}

std::array<Candidate, 2> candidatesFor(const QString& photoPath) {
    const QFileInfo photo(photoPath);
    return {Candidate{hiddenFolderOf(photoPath), photo.fileName() + QLatin1String(kPrimarySuffix), true},
            Candidate{photo.path(), photo.fileName() + QLatin1String(kLegacySuffix), false}};
}

bool meansAbsent(int err) {
    return err == ENOENT || err == ENOTDIR || err == ELOOP;
}

struct CandidateBytes {
    enum class State { absent, read, failed };
    State state = State::absent;
    QByteArray bytes;
    QString message;  // why it failed
};

CandidateBytes readCandidate(const Candidate& candidate) {
    using State = CandidateBytes::State;
    const auto failed = [](const QString& message) { return CandidateBytes{State::failed, {}, message}; };
    const Fd dir = candidate.openFolder();
    if (dir.get() < 0) {
        if (meansAbsent(errno)) return {};
        return failed(QStringLiteral("Cannot open the folder: %1").arg(systemError(errno)));
    }
    // No link is followed and nothing but a regular file is read (a FIFO named like
    // a sidecar must not block the reader).
    const Fd file(::openat(dir.get(), QFile::encodeName(candidate.name).constData(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) return {};
        if (errno == ELOOP) return failed(QStringLiteral("It is a symbolic link"));
        return failed(QStringLiteral("Cannot open: %1").arg(systemError(errno)));
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return failed(QStringLiteral("Cannot inspect: %1").arg(systemError(errno)));
    if (!S_ISREG(st.st_mode)) return failed(QStringLiteral("It is not a regular file"));
    if (st.st_size > kMaxSidecarBytes) return failed(QStringLiteral("It is too large for a sidecar"));

    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(QStringLiteral("Cannot read: %1").arg(systemError(errno)));
        if (n == 0) break;
        bytes.append(buffer, n);
        if (bytes.size() > kMaxSidecarBytes) return failed(QStringLiteral("It is too large for a sidecar"));
    }
    return {State::read, bytes, {}};
}

// Why an existing candidate cannot be taken as a sidecar; none when it is
// absent or a readable sidecar.
std::optional<SidecarError> unreadableReason(const Candidate& candidate) {
    const CandidateBytes found = readCandidate(candidate);
    switch (found.state) {
        case CandidateBytes::State::absent:
            return std::nullopt;
        case CandidateBytes::State::failed:
            return SidecarError{SidecarError::Kind::readFailed, candidate.path(), found.message, std::nullopt, 0};
        case CandidateBytes::State::read:
            break;
    }
    const auto decoded = EditSidecarDocument::decode(found.bytes);
    if (decoded) return std::nullopt;
    return SidecarError{SidecarError::Kind::decodeFailed, candidate.path(), decoded.error().message(), decoded.error(), 0};
}

// Why the folder cannot take changes (EROFS, EACCES, …), for a failure whose own
// step left no error number; 0 when the system sees no reason.
int folderWriteError(const QString& folder) {
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0 ? 0 : errno;
}

// Renames the entry to "<name>.unreadable" (or "-2", "-3", … when taken) without
// ever replacing another file. Returns the new path.
std::expected<QString, QString> moveAside(const Candidate& candidate) {
    const Fd dir = candidate.openFolder();
    if (dir.get() < 0) return std::unexpected(QStringLiteral("Cannot open the folder: %1").arg(systemError(errno)));
    const QByteArray from = QFile::encodeName(candidate.name);
    for (int attempt = 1; attempt <= kAsideAttempts; ++attempt) {
        QString target = candidate.name + QLatin1String(kAsideSuffix);
        if (attempt > 1) target += QStringLiteral("-%1").arg(attempt);
        const QByteArray to = QFile::encodeName(target);
        int result = ::renameat2(dir.get(), from.constData(), dir.get(), to.constData(), RENAME_NOREPLACE);
        if (result != 0 && errno == EINVAL) {
            // A file system without no-replace renames: check, then rename.
            struct stat st {};
            if (::fstatat(dir.get(), to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
            result = ::renameat(dir.get(), from.constData(), dir.get(), to.constData());
        }
        if (result == 0) return joined(candidate.folder, target);
        if (errno != EEXIST) return std::unexpected(systemError(errno));
    }
    return std::unexpected(QStringLiteral("Every name for setting it aside is taken"));
}

// Before a candidate is replaced or removed: a file this version cannot read is
// moved aside instead, so a newer or hand-edited sidecar is never lost.
std::expected<void, SidecarError> setAsideIfUnreadable(const Candidate& candidate) {
    const auto reason = unreadableReason(candidate);
    if (!reason) return {};
    const auto moved = moveAside(candidate);
    if (!moved) {
        qCWarning(sidecarLog()) << "Cannot set aside the unreadable sidecar" << candidate.path() << "("
                                << reason->message << "):" << moved.error();
        return std::unexpected(SidecarError{
            SidecarError::Kind::writeFailed, candidate.path(),
            QStringLiteral("An unreadable sidecar is in the way and cannot be set aside: %1").arg(moved.error()),
            std::nullopt, folderWriteError(candidate.folder)});
    }
    qCWarning(sidecarLog()) << "Set aside the unreadable sidecar" << candidate.path() << "as" << *moved << ":"
                            << reason->message;
    return {};
}

// Removes a candidate, or sets it aside when unreadable; failures are only logged.
void removeCandidate(const Candidate& candidate) {
    if (!setAsideIfUnreadable(candidate)) return;
    const Fd dir = candidate.openFolder();
    if (dir.get() >= 0) ::unlinkat(dir.get(), QFile::encodeName(candidate.name).constData(), 0);
}

// What the sidecar being replaced holds that this version does not read, when a
// version of the same schema wrote it.
QJsonObject keptMembers(const QString& photoPath, qint64 schemaVersion) {
    for (const Candidate& candidate : candidatesFor(photoPath)) {
        const CandidateBytes found = readCandidate(candidate);
        if (found.state != CandidateBytes::State::read) continue;
        const auto object = parseJsonObject(found.bytes);
        if (!object) continue;
        if (object->value(QStringLiteral("schemaVersion")).toInteger(-1) != schemaVersion) return {};
        return EditSidecarDocument::unknownMembers(*object);
    }
    return {};
}

bool decodesAsSidecar(const Candidate& candidate) {
    const CandidateBytes found = readCandidate(candidate);
    return found.state == CandidateBytes::State::read && EditSidecarDocument::decode(found.bytes).has_value();
}

SidecarError writeError(const AtomicWriteError& error) {
    return SidecarError{SidecarError::Kind::writeFailed, error.path, error.message, std::nullopt, error.error};
}

}  // namespace

std::array<QString, 2> EditSidecarDocument::candidateURLs(const QString& photoPath) {
    const auto [primary, legacy] = candidatesFor(photoPath);
    return {primary.path(), legacy.path()};
}

bool EditSidecarDocument::ensureHiddenFolder(const QString& folderPath) {
    const QByteArray path = QFile::encodeName(folderPath);
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0) return S_ISDIR(st.st_mode) && ::access(path.constData(), W_OK | X_OK) == 0;
    if (errno != ENOENT) return false;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path.toStdString()), error);
    if (error) return false;
    // Something else may have been put there in the meantime.
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

SidecarReadResult EditSidecarDocument::load(const QString& photoPath) {
    SidecarReadResult result;
    if (QFileInfo(photoPath).fileName().isEmpty()) return result;
    for (const Candidate& candidate : candidatesFor(photoPath)) {
        const CandidateBytes found = readCandidate(candidate);
        if (found.state == CandidateBytes::State::absent) continue;
        if (found.state == CandidateBytes::State::failed) {
            result.unreadable.push_back(
                {SidecarError::Kind::readFailed, candidate.path(), found.message, std::nullopt, 0});
        } else if (auto decoded = decode(found.bytes)) {
            result.kind = SidecarReadResult::Kind::document;
            result.document = std::move(*decoded);
            result.path = candidate.path();
            break;
        } else {
            result.unreadable.push_back(
                {SidecarError::Kind::decodeFailed, candidate.path(), decoded.error().message(), decoded.error(), 0});
        }
        qCWarning(sidecarLog()) << "Cannot read the sidecar" << candidate.path() << ":"
                                << result.unreadable.back().message;
    }
    if (!result.document && !result.unreadable.empty()) result.kind = SidecarReadResult::Kind::unreadable;
    return result;
}

void EditSidecarDocument::deleteSidecars(const QString& photoPath) {
    if (QFileInfo(photoPath).fileName().isEmpty()) return;
    for (const Candidate& candidate : candidatesFor(photoPath)) removeCandidate(candidate);
}

std::expected<std::optional<QString>, SidecarError> EditSidecarDocument::write(const EditSidecarDocument& document,
                                                                               const QString& photoPath) {
    if (QFileInfo(photoPath).fileName().isEmpty())
        return std::unexpected(SidecarError{SidecarError::Kind::writeFailed, photoPath,
                                            QStringLiteral("No photo file name"), std::nullopt, 0});
    if (document.isNeutral()) {
        deleteSidecars(photoPath);
        // A sidecar that could not be removed would bring the old edit back on the
        // next opening, so that save did not happen.
        for (const Candidate& candidate : candidatesFor(photoPath)) {
            if (decodesAsSidecar(candidate))
                return std::unexpected(SidecarError{SidecarError::Kind::writeFailed, candidate.path(),
                                                    QStringLiteral("The previous sidecar cannot be removed"),
                                                    std::nullopt, folderWriteError(candidate.folder)});
        }
        return std::optional<QString>{};
    }
    auto bytes = document.encoded(keptMembers(photoPath, kSchemaVersion));
    if (!bytes) {
        bytes.error().path = candidateURLs(photoPath)[0];
        return std::unexpected(bytes.error());
    }

    const auto [primary, legacy] = candidatesFor(photoPath);
    if (ensureHiddenFolder(primary.folder)) {
        if (auto cleared = setAsideIfUnreadable(primary); !cleared) return std::unexpected(cleared.error());
        // Refusing a linked folder also covers a link swapped in after the check.
        AtomicWriteOptions options;
        options.refuseSymlinkedFolder = true;
        options.temporaryKind = QLatin1String(kPrimarySuffix);  // clears any sidecar's leftover temporaries
        if (auto written = writeFileAtomically(primary.path(), *bytes, options); !written)
            return std::unexpected(writeError(written.error()));
        removeCandidate(legacy);
        return std::optional<QString>{primary.path()};
    }

    // A readable sidecar left in a hidden folder that cannot be written would
    // still be read first, hiding the file written beside the photo.
    if (decodesAsSidecar(primary))
        return std::unexpected(SidecarError{SidecarError::Kind::writeFailed, primary.path(),
                                            QStringLiteral("The hidden folder holds a sidecar but cannot be written"),
                                            std::nullopt, folderWriteError(primary.folder)});
    if (auto cleared = setAsideIfUnreadable(legacy); !cleared) return std::unexpected(cleared.error());
    AtomicWriteOptions besideOptions;
    besideOptions.temporaryKind = QLatin1String(kLegacySuffix);
    if (auto written = writeFileAtomically(legacy.path(), *bytes, besideOptions); !written)
        return std::unexpected(writeError(written.error()));
    return std::optional<QString>{legacy.path()};
}

}  // namespace quill

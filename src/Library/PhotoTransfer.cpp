#include "Library/PhotoTransfer.h"

#include "Inpainting/InpaintMaskFiles.h"
#include "Library/CompanionFiles.h"
#include "Library/LibraryPaths.h"
#include "Model/EditSidecarDocument.h"
#include "Platform/AppInfo.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileOps.h"
#include "Platform/Log.h"
#include "Platform/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <atomic>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quill {
namespace {

const QLoggingCategory& transferLog() {
    return logCategory("Library");
}

std::atomic<bool (*)(const QString&)> gInterruption{nullptr};

QString journalFolder() {
    return AppPaths::applicationSupport() + QLatin1Char('/') + AppInfo::folderName() + QStringLiteral("/FileOperations");
}

bool isRegularFile(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The intent record of one running transfer, locked for as long as it lives.
class Intent {
public:
    static std::expected<Intent, QString> write(const QString& from, const QString& to, bool copy) {
        const QString folder = journalFolder();
        if (auto made = AppPaths::ensurePrivateDirectory(folder); !made) return std::unexpected(made.error());
        const QByteArray body =
            QJsonDocument(QJsonObject{{QStringLiteral("from"), from}, {QStringLiteral("to"), to},
                                      {QStringLiteral("copy"), copy}})
                .toJson(QJsonDocument::Compact);
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".json");
        const UniqueFd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir.isValid()) return std::unexpected(QStringLiteral("cannot open %1").arg(folder));
        auto created = createAtomicTemporary(dir.get(), QFile::encodeName(name));
        if (!created) return std::unexpected(QStringLiteral("cannot record the operation in %1").arg(folder));
        Intent intent;
        intent.path_ = folder + QLatin1Char('/') + name;
        intent.fd_ = std::move(created->fd);
        // Locked before it has its name, so a repair never takes a record in use.
        const bool ok = ::flock(intent.fd_.get(), LOCK_EX) == 0 &&
                        writeFully(intent.fd_.get(), body.constData(), size_t(body.size())) &&
                        ::fsync(intent.fd_.get()) == 0 &&
                        ::renameat(dir.get(), created->name.constData(), dir.get(), QFile::encodeName(name).constData()) == 0;
        if (!ok) {
            ::unlinkat(dir.get(), created->name.constData(), 0);
            return std::unexpected(QStringLiteral("cannot record the operation in %1").arg(folder));
        }
        ::fsync(dir.get());
        return intent;
    }

    // The work is over (done, or undone): the record goes.
    void finish() {
        if (!fd_.isValid()) return;
        ::unlink(QFile::encodeName(path_).constData());
        fd_.reset();
    }
    // The work stopped part-way: the record stays for the next listing.
    void abandon() { fd_.reset(); }

private:
    QString path_;
    UniqueFd fd_;
};

PhotoTransferError companionsError(QString message) {
    return {PhotoTransferError::Kind::companions, std::move(message)};
}

// Clears the target's companion locations of an earlier photo's files.
std::expected<void, PhotoTransferError> clearLeftovers(const QString& to) {
    for (const CompanionLocation& location : companionLocations(to)) {
        if (!exists(location.path)) continue;
        if (!isCompanionFile(location, to)) {
            // A link or a folder there is never written through nor read: only a
            // link standing where the hidden folder is would be, and that is refused.
            continue;
        }
        if (const auto trashed = FileOps::trash(location.path); !trashed)
            return std::unexpected(companionsError(
                QStringLiteral("the edits of an earlier photo of that name cannot be moved out of the way (%1)")
                    .arg(trashed.error().message)));
    }
    return {};
}

struct Carried {
    QString from;
    QString to;
};

FileOps::Result carry(const QString& from, const QString& to, bool copy) {
    return copy ? FileOps::copyNoReplace(from, to) : FileOps::moveNoReplace(from, to);
}

// Takes back what a failed transfer did; true when the photo is back alone.
bool undo(const std::vector<Carried>& carried, const QString& from, const QString& to, bool copy) {
    bool whole = true;
    for (const Carried& c : carried) {
        const bool back = copy ? ::unlink(QFile::encodeName(c.to).constData()) == 0
                               : FileOps::moveNoReplace(c.to, c.from).has_value();
        if (!back) {
            whole = false;
            qCWarning(transferLog()) << "Cannot take back" << c.to;
        }
    }
    const bool photoBack = copy ? ::unlink(QFile::encodeName(to).constData()) == 0
                                : FileOps::moveNoReplace(to, from).has_value();
    if (!photoBack) qCWarning(transferLog()) << "Cannot take back" << to;
    return whole && photoBack;
}

// Brings a photo's companions to where the photo is, or back to where it stayed.
void settle(const QString& from, const QString& to, bool copy) {
    const auto sources = companionLocations(from);
    const auto targets = companionLocations(to);
    const bool arrived = isRegularFile(to);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const bool atSource = isCompanionFile(sources[i], from);
        const bool atTarget = isCompanionFile(targets[i], to);
        FileOps::Result result;
        if (arrived && atSource && !atTarget) {
            if (targets[i].inHiddenFolder && !EditSidecarDocument::ensureHiddenFolder(hiddenMaskFolder(to))) continue;
            result = carry(sources[i].path, targets[i].path, copy);
        } else if (arrived && atSource && !copy) {
            result = FileOps::replaceAtomically(sources[i].path, targets[i].path);
        } else if (!arrived && !copy && atTarget && !atSource) {
            result = FileOps::moveNoReplace(targets[i].path, sources[i].path);
        }
        if (!result) qCWarning(transferLog()) << "Cannot repair the companions of" << to << ":" << result.error().message;
    }
    // A move across file systems stopped between the copy and the removal of its source.
    if (arrived && !copy && isRegularFile(from)) {
        struct stat a {};
        struct stat b {};
        if (::stat(QFile::encodeName(from).constData(), &a) == 0 && ::stat(QFile::encodeName(to).constData(), &b) == 0 &&
            a.st_size == b.st_size && !(a.st_dev == b.st_dev && a.st_ino == b.st_ino))
            ::unlink(QFile::encodeName(from).constData());
    }
}

}  // namespace

std::expected<void, PhotoTransferError> transferPhoto(const QString& from, const QString& to, bool copy) {
    const auto sources = companionLocations(from);
    const auto targets = companionLocations(to);
    std::vector<std::size_t> kinds;
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (isCompanionFile(sources[i], from)) kinds.push_back(i);
    if (exists(to)) return std::unexpected(PhotoTransferError{PhotoTransferError::Kind::targetExists, to});

    auto intent = Intent::write(from, to, copy);
    if (!intent) return std::unexpected(PhotoTransferError{PhotoTransferError::Kind::photo, intent.error()});
    if (auto cleared = clearLeftovers(to); !cleared) {
        intent->finish();
        return std::unexpected(cleared.error());
    }
    const bool needsHiddenFolder =
        std::any_of(kinds.begin(), kinds.end(), [&](std::size_t i) { return targets[i].inHiddenFolder; });
    if (needsHiddenFolder && !EditSidecarDocument::ensureHiddenFolder(hiddenMaskFolder(to))) {
        intent->finish();
        return std::unexpected(companionsError(QStringLiteral("no usable hidden folder beside %1").arg(to)));
    }

    if (const auto placed = copy ? FileOps::copyNoReplace(from, to) : FileOps::moveNoReplace(from, to); !placed) {
        intent->finish();
        return std::unexpected(PhotoTransferError{
            placed.error().targetExists() ? PhotoTransferError::Kind::targetExists : PhotoTransferError::Kind::photo,
            placed.error().message});
    }
    if (const auto interrupt = gInterruption.load(); interrupt && !interrupt(to)) {
        intent->abandon();
        return std::unexpected(PhotoTransferError{PhotoTransferError::Kind::photo, QStringLiteral("interrupted")});
    }

    std::vector<Carried> carried;
    for (const std::size_t i : kinds) {
        if (const auto moved = carry(sources[i].path, targets[i].path, copy); !moved) {
            const QString why = QStringLiteral("its edits cannot go with it (%1)").arg(moved.error().message);
            if (undo(carried, from, to, copy))
                intent->finish();
            else
                intent->abandon();  // the next listing puts the pieces together
            return std::unexpected(companionsError(why));
        }
        carried.push_back({sources[i].path, targets[i].path});
    }
    intent->finish();
    return {};
}

void repairInterruptedTransfers(const QString& folder) {
    const QString journal = journalFolder();
    const QStringList records = QDir(journal).entryList({QStringLiteral("*.json")}, QDir::Files);
    const QString wanted = standardizedPath(folder);
    for (const QString& name : records) {
        const QString path = journal + QLatin1Char('/') + name;
        const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd.isValid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // in use
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || st.st_nlink == 0) continue;  // repaired meanwhile
        QFile file;
        if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) continue;
        const QJsonObject record = QJsonDocument::fromJson(file.read(64 * 1024)).object();
        const QString from = record.value(QStringLiteral("from")).toString();
        const QString to = record.value(QStringLiteral("to")).toString();
        if (from.isEmpty() || to.isEmpty()) {
            ::unlink(QFile::encodeName(path).constData());  // nothing it could say
            continue;
        }
        if (parentPath(from) != wanted && parentPath(to) != wanted) continue;
        qCInfo(transferLog()) << "Finishing an interrupted transfer of" << from << "to" << to;
        settle(from, to, record.value(QStringLiteral("copy")).toBool());
        ::unlink(QFile::encodeName(path).constData());
    }
}

void setTransferInterruptionForTesting(bool (*interrupt)(const QString&)) {
    gInterruption = interrupt;
}

}  // namespace quill

#include "Library/PhotoTransfer.h"

#include "Inpainting/InpaintMaskFiles.h"
#include "Library/CompanionFiles.h"
#include "Library/FileOperationJournal.h"
#include "Library/LibraryPaths.h"
#include "Model/EditSidecarDocument.h"
#include "Platform/FileKind.h"
#include "Platform/FileOps.h"
#include "Platform/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace quill {
namespace {

using FileKind::entryExists;
using FileKind::isPlainFile;

const QLoggingCategory& transferLog() {
    return logCategory("Library");
}

std::atomic<bool (*)(const QString&)> gInterruption{nullptr};

PhotoTransferError companionsError(QString message) {
    return {PhotoTransferError::Kind::companions, std::move(message)};
}

// Clears the target's companion locations of an earlier photo's files.
std::expected<void, PhotoTransferError> clearLeftovers(const QString& to) {
    for (const CompanionLocation& location : companionLocations(to)) {
        if (!entryExists(location.path)) continue;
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

// What an intent record says. A record written before fingerprints were kept
// has neither the photo's fingerprint nor the list of its companions.
struct TransferRecord {
    QString from;
    QString to;
    bool copy = false;
    std::optional<FileFingerprint> photo;
    std::vector<std::size_t> kinds;  // indexes into companionLocations
};

QJsonObject recordOf(const QString& from, const QString& to, bool copy, const FileFingerprint& photo,
                     const std::vector<std::size_t>& kinds) {
    QJsonArray companions;
    for (const std::size_t i : kinds) companions.append(qint64(i));
    QJsonObject record{{QStringLiteral("operation"), QStringLiteral("transfer")},
                       {QStringLiteral("from"), from},
                       {QStringLiteral("to"), to},
                       {QStringLiteral("copy"), copy},
                       {QStringLiteral("companions"), companions}};
    photo.writeTo(record);
    return record;
}

TransferRecord readRecord(const QJsonObject& record) {
    TransferRecord r{record.value(QStringLiteral("from")).toString(), record.value(QStringLiteral("to")).toString(),
                     record.value(QStringLiteral("copy")).toBool(), FileFingerprint::readFrom(record), {}};
    const QJsonValue companions = record.value(QStringLiteral("companions"));
    if (r.photo && companions.isArray()) {
        for (const QJsonValue& kind : companions.toArray()) {
            const qint64 i = kind.toInteger(-1);
            if (i >= 0 && i < qint64(companionLocations(QString()).size())) r.kinds.push_back(std::size_t(i));
        }
    } else if (!r.photo) {
        for (std::size_t i = 0; i < companionLocations(QString()).size(); ++i) r.kinds.push_back(i);
    }
    return r;
}

bool closeInTime(const QString& a, const QString& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
           sa.st_size == sb.st_size && std::llabs(qint64(sa.st_mtim.tv_sec) - qint64(sb.st_mtim.tv_sec)) <= 2;
}

QString resolvedPath(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// Whether two paths name one file: the same device and inode where both lead to a
// file (links followed, hard links alike), else the same place once the links and
// ".." of their folders are resolved.
bool namesOneFile(const QString& a, const QString& b) {
    struct stat sa {};
    struct stat sb {};
    const bool hasA = ::stat(QFile::encodeName(a).constData(), &sa) == 0;
    const bool hasB = ::stat(QFile::encodeName(b).constData(), &sb) == 0;
    if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (hasA != hasB) return false;
    const auto place = [](const QString& path) {
        return resolvedPath(QFileInfo(path).path()) + QLatin1Char('/') + QFileInfo(path).fileName();
    };
    return place(a) == place(b);
}

// A move by link and unlink (a file system without a no-replace rename) stopped
// between the two: the photo under both names, its edits still beside the old
// one. They follow it, then the old name goes. It is removed, not trashed: the
// file stays whole under its new name, and a name of it in the Trash would be a
// hard link that keeps the photo from being saved in place. While an edit cannot
// follow, both names stay.
void finishLinkedMove(const TransferRecord& r) {
    const auto sources = companionLocations(r.from);
    const auto targets = companionLocations(r.to);
    bool left = false;
    for (const std::size_t i : r.kinds) {
        if (!isCompanionFile(sources[i], r.from)) continue;
        const bool placed = FileKind::areTwoNamesOfOneFile(sources[i].path, targets[i].path)
                                ? FileOps::removeOtherName(sources[i].path, targets[i].path).has_value()
                                : !entryExists(targets[i].path) &&
                                      (!targets[i].inHiddenFolder ||
                                       EditSidecarDocument::ensureHiddenFolder(hiddenMaskFolder(r.to))) &&
                                      FileOps::moveNoReplace(sources[i].path, targets[i].path).has_value();
        if (!placed) {
            qCWarning(transferLog()) << "Cannot bring" << sources[i].path << "to" << r.to;
            left = true;
        }
    }
    if (left) return;
    if (const auto removed = FileOps::removeOtherName(r.from, r.to); !removed)
        qCWarning(transferLog()) << "Cannot finish the move of" << r.from << ":" << removed.error().message;
}

// Brings a photo's companions to where the photo is, or back to where it stayed,
// when the record shows which photo that is. Nothing is ever replaced or deleted:
// a companion goes only to a free location, and what must go (a source the move
// left behind, a companion that reached the target twice) goes to the Trash. A
// record without a fingerprint is acted on only where nothing can be taken from
// another photo: companions into free locations beside a photo that is the only
// one of the two. A record whose two ends name one file is no transfer (two
// spellings of the photo; a copy between two hard links of it), unless it is a
// move whose photo is under both names in two places: one by link and unlink cut
// short. No companion is carried, trashed or brought back onto or away from
// another name of itself; a moved companion under both its names (its own link
// and unlink cut short) loses its old one.
void settle(const TransferRecord& r) {
    if (namesOneFile(r.from, r.to)) {
        if (!r.copy && r.photo && FileKind::areTwoNamesOfOneFile(r.from, r.to) && r.photo->matches(r.to))
            finishLinkedMove(r);
        return;
    }
    const auto sources = companionLocations(r.from);
    const auto targets = companionLocations(r.to);
    bool arrived = false;
    bool sourceIsPhoto = false;
    const bool sourceGone = !entryExists(r.from);
    if (r.photo) {
        arrived = r.photo->matches(r.to);
        sourceIsPhoto = r.photo->matches(r.from);
    } else if (r.copy) {
        arrived = isPlainFile(r.to) && isPlainFile(r.from) && closeInTime(r.from, r.to);
        sourceIsPhoto = arrived;
    } else {
        arrived = isPlainFile(r.to) && sourceGone;
        sourceIsPhoto = !entryExists(r.to) && isPlainFile(r.from);
    }
    const auto warn = [&](const FileOps::Result& result) {
        if (!result) qCWarning(transferLog()) << "Cannot repair the companions of" << r.to << ":" << result.error().message;
    };

    if (arrived && (sourceIsPhoto || (!r.copy && sourceGone))) {
        for (const std::size_t i : r.kinds) {
            if (!isCompanionFile(sources[i], r.from)) continue;
            if (namesOneFile(sources[i].path, targets[i].path)) {
                // The companion's own move by link and unlink stopped between the two.
                if (!r.copy && FileKind::areTwoNamesOfOneFile(sources[i].path, targets[i].path))
                    warn(FileOps::removeOtherName(sources[i].path, targets[i].path));
                continue;
            }
            if (!entryExists(targets[i].path)) {
                if (targets[i].inHiddenFolder && !EditSidecarDocument::ensureHiddenFolder(hiddenMaskFolder(r.to))) continue;
                warn(carry(sources[i].path, targets[i].path, r.copy));
            } else if (!r.copy && r.photo && isCompanionFile(targets[i], r.to)) {
                // Copied across file systems and not yet removed, or new edits made
                // at the target since: the photo is no longer here.
                warn(FileOps::trash(sources[i].path));
            }
        }
        // A move across file systems stopped between the copy and the removal of its
        // source.
        if (!r.copy && r.photo && sourceIsPhoto) warn(FileOps::trash(r.from));
    } else if (!arrived && !r.copy && sourceIsPhoto && !entryExists(r.to)) {
        for (const std::size_t i : r.kinds)
            if (isCompanionFile(targets[i], r.to) && !entryExists(sources[i].path))
                warn(FileOps::moveNoReplace(targets[i].path, sources[i].path));
    }
}

}  // namespace

std::expected<void, PhotoTransferError> transferPhoto(const QString& from, const QString& to, bool copy) {
    const auto sources = companionLocations(from);
    const auto targets = companionLocations(to);
    std::vector<std::size_t> kinds;
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (isCompanionFile(sources[i], from)) kinds.push_back(i);
    if (entryExists(to)) return std::unexpected(PhotoTransferError{PhotoTransferError::Kind::targetExists, to});

    const auto fingerprint = FileFingerprint::of(from);
    if (!fingerprint)
        return std::unexpected(PhotoTransferError{PhotoTransferError::Kind::photo, QStringLiteral("cannot read %1").arg(from)});
    auto intent = JournalRecord::write(recordOf(standardizedPath(from), standardizedPath(to), copy, *fingerprint, kinds));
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
    const QString wanted = resolvedPath(standardizedPath(folder));
    forEachInterruptedRecord(wanted, [&](const QJsonObject& record) {
        if (record.value(QStringLiteral("operation")).toString(QStringLiteral("transfer")) != QLatin1String("transfer"))
            return RecordOutcome::notMine;
        const TransferRecord r = readRecord(record);
        if (!isPlainAbsolutePath(r.from) || !isPlainAbsolutePath(r.to) || r.from == r.to)
            return RecordOutcome::done;  // nothing it could say
        if (resolvedFolderOf(r.from) != wanted && resolvedFolderOf(r.to) != wanted) return RecordOutcome::notMine;
        qCInfo(transferLog()) << "Finishing an interrupted transfer of" << r.from << "to" << r.to;
        settle(r);
        return RecordOutcome::done;
    });
}

void setTransferInterruptionForTesting(bool (*interrupt)(const QString&)) {
    gInterruption = interrupt;
}

}  // namespace quill

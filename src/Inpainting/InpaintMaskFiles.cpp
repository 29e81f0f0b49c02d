#include "Inpainting/InpaintMaskFiles.h"

#include "Platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Model/EditSidecarDocument.h"
#include "Platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quill {
namespace {

constexpr char kHiddenSuffix[] = ".msk";
constexpr char kBesideSuffix[] = ".quillmarrow.msk";

using Fd = UniqueFd;

QMutex gAccessCheckMutex;
std::function<bool(const QString&)> gAccessCheck;

// Whether entries may be added to and removed from the folder.
bool folderTakesChanges(const QString& folder) {
    {
        QMutexLocker lock(&gAccessCheckMutex);
        if (gAccessCheck) return gAccessCheck(folder);
    }
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

// Mask files are written for the hidden folder's own kind and beside the photo;
// the temporaries of interrupted writes are recognised by that kind.
AtomicWriteOptions maskWriteOptions(bool hiddenFolder) {
    AtomicWriteOptions options;
    // The folder is opened without following links, so a link swapped in after
    // the check is refused rather than written through.
    options.refuseSymlinkedFolder = hiddenFolder;
    options.temporaryKind = QLatin1String(hiddenFolder ? kHiddenSuffix : kBesideSuffix);
    return options;
}

QString photoFolder(const QString& photoPath) { return QFileInfo(photoPath).path(); }
QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}
QString photoName(const QString& photoPath) { return QFileInfo(photoPath).fileName(); }

bool nameFits(const QString& name, const char* suffix) {
    return QFile::encodeName(name).size() + qsizetype(std::strlen(suffix)) <= NAME_MAX;
}

Fd openFolder(const QString& folder, bool noFollow) {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (noFollow) flags |= O_NOFOLLOW;
    return Fd(::open(QFile::encodeName(folder).constData(), flags));
}

void removeIn(const QString& folder, const QString& name, bool noFollowFolder) {
    const Fd dir = openFolder(folder, noFollowFolder);
    if (dir.get() >= 0) ::unlinkat(dir.get(), QFile::encodeName(name).constData(), 0);
}

bool readFully(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Why a candidate gave no bytes: there is none (no such file, or a folder that is
// not followed), it declares another size than the one asked for, or something is
// there that cannot be read as a mask file (a damaged or foreign file).
enum class CandidateMiss { absent, otherSize, unreadable };

// A candidate's bytes: the header, then no more payload than a mask of the declared
// size can ever need, so a huge or endless file costs nothing. Only regular files
// are read (a FIFO or device named like a mask must not block or flood the reader).
std::expected<QByteArray, CandidateMiss> readCandidate(const QString& folder, const QString& name,
                                                       bool noFollowFolder,
                                                       std::optional<InpaintMaskCodec::MaskSize> expectedSize) {
    const auto unreadable = std::unexpected(CandidateMiss::unreadable);
    const Fd dir = openFolder(folder, noFollowFolder);
    if (dir.get() < 0) return std::unexpected(CandidateMiss::absent);
    const Fd file(::openat(dir.get(), QFile::encodeName(name).constData(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) return errno == ENOENT ? std::unexpected(CandidateMiss::absent) : unreadable;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return unreadable;
    const auto fileSize = std::uint64_t(st.st_size);

    QByteArray data(InpaintMaskCodec::kHeaderSize, Qt::Uninitialized);
    if (fileSize < std::uint64_t(data.size()) || !readFully(file.get(), data.data(), std::size_t(data.size())))
        return unreadable;
    const auto size = InpaintMaskCodec::decodeHeader(data);
    if (!size) return unreadable;
    if (expectedSize && *size != *expectedSize) return std::unexpected(CandidateMiss::otherSize);

    const std::uint64_t packed = std::uint64_t(size->height) * ((std::uint64_t(size->width) + 7) / 8);
    const std::uint64_t payloadLimit = std::max<std::uint64_t>(64, packed + packed / 4 + 32);
    const std::uint64_t payload = std::min(fileSize - std::uint64_t(data.size()), payloadLimit);
    try {
        data.resize(qsizetype(std::uint64_t(data.size()) + payload));
    } catch (const std::bad_alloc&) {
        return unreadable;
    }
    if (!readFully(file.get(), data.data() + InpaintMaskCodec::kHeaderSize, std::size_t(payload))) return unreadable;
    return data;
}

}  // namespace

QString hiddenMaskFolder(const QString& photoPath) {
    return joined(photoFolder(photoPath), QLatin1String(kHiddenSidecarFolderName));
}

std::array<QString, 2> inpaintMaskFileURLs(const QString& photoPath) {
    const QString name = photoName(photoPath);
    return {joined(hiddenMaskFolder(photoPath), name + QLatin1String(kHiddenSuffix)),
            joined(photoFolder(photoPath), name + QLatin1String(kBesideSuffix))};
}

namespace {

struct CandidatePlace {
    QString folder;
    QString file;
    bool noFollowFolder;
};

std::array<CandidatePlace, 2> candidatePlaces(const QString& photoPath) {
    const QString name = photoName(photoPath);
    return {CandidatePlace{hiddenMaskFolder(photoPath), name + QLatin1String(kHiddenSuffix), true},
            CandidatePlace{photoFolder(photoPath), name + QLatin1String(kBesideSuffix), false}};
}

// Whether the reader would take this candidate: it reads and decodes.
bool holdsMask(const CandidatePlace& place) {
    const auto data = readCandidate(place.folder, place.file, place.noFollowFolder, std::nullopt);
    return data && InpaintMaskCodec::check(*data).has_value();
}

// A regular file at the candidate that does not read as a mask (damaged, cut
// short, of another format) is never overwritten or removed: it is renamed to
// "<its name>.unreadable" (".unreadable-2", … when taken) for the user to look at.
// Fails when it is there and cannot be renamed.
std::expected<void, QString> setAsideIfGarbage(const CandidatePlace& place) {
    const Fd dir = openFolder(place.folder, place.noFollowFolder);
    if (dir.get() < 0) return {};
    struct stat st {};
    const QByteArray name = QFile::encodeName(place.file);
    if (::fstatat(dir.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return {};
    const auto data = readCandidate(place.folder, place.file, place.noFollowFolder, std::nullopt);
    if (data && InpaintMaskCodec::check(*data)) return {};
    for (int n = 1; n < 100; ++n) {
        const QByteArray aside =
            name + ".unreadable" + (n == 1 ? QByteArray() : QByteArray("-") + QByteArray::number(n));
        if (::renameat2(dir.get(), name.constData(), dir.get(), aside.constData(), RENAME_NOREPLACE) == 0) return {};
        if (errno != EEXIST) break;
    }
    return std::unexpected(QStringLiteral("An unreadable mask %1 is in the way and cannot be set aside: %2")
                               .arg(joined(place.folder, place.file), QString::fromLocal8Bit(std::strerror(errno))));
}

// Removes a candidate; an unreadable one is set aside instead.
void clearPlace(const CandidatePlace& place) {
    if (setAsideIfGarbage(place)) removeIn(place.folder, place.file, place.noFollowFolder);
}

}  // namespace

std::expected<void, InpaintMaskFileError> deleteInpaintMaskFiles(const QString& photoPath) {
    using Kind = InpaintMaskFileError::Kind;
    if (photoName(photoPath).isEmpty()) return {};
    const auto places = candidatePlaces(photoPath);
    for (const auto& place : places) {
        if (holdsMask(place) && !folderTakesChanges(place.folder))
            return std::unexpected(InpaintMaskFileError{
                Kind::maskInTheWay, std::nullopt,
                QStringLiteral("The mask in %1 cannot be removed: the folder cannot be written").arg(place.folder)});
    }
    for (const auto& place : places) clearPlace(place);
    for (const auto& place : places) {
        if (holdsMask(place))
            return std::unexpected(InpaintMaskFileError{
                Kind::deleteFailed, std::nullopt,
                QStringLiteral("The mask %1 cannot be removed").arg(joined(place.folder, place.file))});
    }
    return {};
}

bool ensureHiddenMaskFolder(const QString& folderPath) {
    const QByteArray path = QFile::encodeName(folderPath);
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0) return S_ISDIR(st.st_mode) && folderTakesChanges(folderPath);
    if (errno != ENOENT) return false;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path.toStdString()), error);
    if (error) return false;
    // Another process may have put something else there in the meantime.
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::expected<void, InpaintMaskFileError> writeInpaintMaskFile(const QString& photoPath, int width, int height,
                                                               std::span<const std::uint8_t> bytes) {
    using Kind = InpaintMaskFileError::Kind;
    const auto data = InpaintMaskCodec::encode(width, height, bytes);
    if (!data)
        return std::unexpected(InpaintMaskFileError{Kind::encodeFailed, data.error(),
                                                    QStringLiteral("Cannot encode the mask: %1").arg(rawValue(data.error()))});
    const QString name = photoName(photoPath);
    if (name.isEmpty())
        return std::unexpected(InpaintMaskFileError{Kind::writeFailed, std::nullopt, QStringLiteral("No photo file name")});

    const auto [first, second] = inpaintMaskFileURLs(photoPath);
    const auto places = candidatePlaces(photoPath);
    if (nameFits(name, kHiddenSuffix) && ensureHiddenMaskFolder(hiddenMaskFolder(photoPath))) {
        if (auto cleared = setAsideIfGarbage(places[0]); !cleared)
            return std::unexpected(InpaintMaskFileError{Kind::maskInTheWay, std::nullopt, cleared.error()});
        if (auto written = writeFileAtomically(first, *data, maskWriteOptions(true)); !written)
            return std::unexpected(InpaintMaskFileError{Kind::writeFailed, std::nullopt, written.error().message});
        clearPlace(places[1]);
        return {};
    }
    // A mask left in a hidden folder that cannot be written would still be read
    // first, hiding the file written beside the photo.
    if (holdsMask(candidatePlaces(photoPath)[0]))
        return std::unexpected(InpaintMaskFileError{Kind::maskInTheWay, std::nullopt,
                                                    QStringLiteral("The hidden folder holds a mask but cannot be written")});
    if (!nameFits(name, kBesideSuffix))
        return std::unexpected(InpaintMaskFileError{Kind::nameTooLong, std::nullopt,
                                                    QStringLiteral("The photo's file name is too long for a mask file beside it")});
    if (auto cleared = setAsideIfGarbage(places[1]); !cleared)
        return std::unexpected(InpaintMaskFileError{Kind::maskInTheWay, std::nullopt, cleared.error()});
    if (auto written = writeFileAtomically(second, *data, maskWriteOptions(false)); !written)
        return std::unexpected(InpaintMaskFileError{Kind::writeFailed, std::nullopt, written.error().message});
    return {};
}

std::optional<InpaintMaskCodec::DecodedMask> readInpaintMaskFile(const QString& photoPath,
                                                                 std::optional<InpaintMaskCodec::MaskSize> expectedSize) {
    if (photoName(photoPath).isEmpty()) return std::nullopt;
    for (const auto& candidate : candidatePlaces(photoPath)) {
        const auto data = readCandidate(candidate.folder, candidate.file, candidate.noFollowFolder, expectedSize);
        if (!data) continue;
        if (auto mask = InpaintMaskCodec::decode(*data)) return std::move(*mask);
    }
    return std::nullopt;
}

StoredInpaintMask readStoredInpaintMask(const QString& photoPath,
                                        std::optional<InpaintMaskCodec::MaskSize> expectedSize) {
    StoredInpaintMask stored;
    if (photoName(photoPath).isEmpty()) return stored;
    for (const auto& candidate : candidatePlaces(photoPath)) {
        auto data = readCandidate(candidate.folder, candidate.file, candidate.noFollowFolder, expectedSize);
        // Of another size: it would be the mask if it decodes, which only a check that
        // keeps nothing of it finds out.
        if (!data && data.error() == CandidateMiss::otherSize) {
            data = readCandidate(candidate.folder, candidate.file, candidate.noFollowFolder, std::nullopt);
            if (data && InpaintMaskCodec::check(*data)) {
                stored.otherSizeFound = true;
                return stored;
            }
        }
        if (data) {
            if (auto mask = InpaintMaskCodec::decode(*data)) {
                stored.mask = std::move(*mask);
                return stored;
            }
            stored.unreadableFound = true;
        } else if (data.error() == CandidateMiss::unreadable) {
            stored.unreadableFound = true;
        }
    }
    return stored;
}

void setMaskFolderAccessCheckForTesting(std::function<bool(const QString& folder)> check) {
    QMutexLocker lock(&gAccessCheckMutex);
    gAccessCheck = std::move(check);
}

}  // namespace quill

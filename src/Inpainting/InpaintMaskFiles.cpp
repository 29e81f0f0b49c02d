#include "Inpainting/InpaintMaskFiles.h"

#include "Platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>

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

// A candidate's bytes: the header, then no more payload than a mask of the declared
// size can ever need, so a huge or endless file costs nothing. Only regular files
// are read (a FIFO or device named like a mask must not block or flood the reader).
std::optional<QByteArray> readCandidate(const QString& folder, const QString& name, bool noFollowFolder,
                                        std::optional<InpaintMaskCodec::MaskSize> expectedSize) {
    const Fd dir = openFolder(folder, noFollowFolder);
    if (dir.get() < 0) return std::nullopt;
    const Fd file(::openat(dir.get(), QFile::encodeName(name).constData(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto fileSize = std::uint64_t(st.st_size);

    QByteArray data(InpaintMaskCodec::kHeaderSize, Qt::Uninitialized);
    if (fileSize < std::uint64_t(data.size()) || !readFully(file.get(), data.data(), std::size_t(data.size())))
        return std::nullopt;
    const auto size = InpaintMaskCodec::decodeHeader(data);
    if (!size) return std::nullopt;
    if (expectedSize && *size != *expectedSize) return std::nullopt;

    const std::uint64_t packed = std::uint64_t(size->height) * ((std::uint64_t(size->width) + 7) / 8);
    const std::uint64_t payloadLimit = std::max<std::uint64_t>(64, packed + packed / 4 + 32);
    const std::uint64_t payload = std::min(fileSize - std::uint64_t(data.size()), payloadLimit);
    try {
        data.resize(qsizetype(std::uint64_t(data.size()) + payload));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (!readFully(file.get(), data.data() + InpaintMaskCodec::kHeaderSize, std::size_t(payload))) return std::nullopt;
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

void deleteInpaintMaskFiles(const QString& photoPath) {
    const QString name = photoName(photoPath);
    if (name.isEmpty()) return;
    removeIn(hiddenMaskFolder(photoPath), name + QLatin1String(kHiddenSuffix), true);
    removeIn(photoFolder(photoPath), name + QLatin1String(kBesideSuffix), false);
}

bool ensureHiddenMaskFolder(const QString& folderPath) {
    const QByteArray path = QFile::encodeName(folderPath);
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) && ::access(path.constData(), W_OK | X_OK) == 0;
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
    if (nameFits(name, kHiddenSuffix) && ensureHiddenMaskFolder(hiddenMaskFolder(photoPath))) {
        // The folder is opened without following links, so a link swapped in after
        // the check is refused rather than written through.
        AtomicWriteOptions options;
        options.refuseSymlinkedFolder = true;
        if (auto written = writeFileAtomically(first, *data, options); !written)
            return std::unexpected(InpaintMaskFileError{Kind::writeFailed, std::nullopt, written.error().message});
        removeIn(photoFolder(photoPath), name + QLatin1String(kBesideSuffix), false);
        return {};
    }
    if (!nameFits(name, kBesideSuffix))
        return std::unexpected(InpaintMaskFileError{Kind::nameTooLong, std::nullopt,
                                                    QStringLiteral("The photo's file name is too long for a mask file beside it")});
    if (auto written = writeFileAtomically(second, *data); !written)
        return std::unexpected(InpaintMaskFileError{Kind::writeFailed, std::nullopt, written.error().message});
    return {};
}

std::optional<InpaintMaskCodec::DecodedMask> readInpaintMaskFile(const QString& photoPath,
                                                                 std::optional<InpaintMaskCodec::MaskSize> expectedSize) {
    const QString name = photoName(photoPath);
    if (name.isEmpty()) return std::nullopt;
    const struct {
        QString folder;
        QString file;
        bool noFollowFolder;
    } candidates[] = {{hiddenMaskFolder(photoPath), name + QLatin1String(kHiddenSuffix), true},
                      {photoFolder(photoPath), name + QLatin1String(kBesideSuffix), false}};
    for (const auto& candidate : candidates) {
        const auto data = readCandidate(candidate.folder, candidate.file, candidate.noFollowFolder, expectedSize);
        if (!data) continue;
        if (auto mask = InpaintMaskCodec::decode(*data)) return std::move(*mask);
    }
    return std::nullopt;
}

}  // namespace quill

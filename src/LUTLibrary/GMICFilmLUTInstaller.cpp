/*
 * Fetches an archive into a private work folder, compares its digest, unpacks it and looks for the
 * luts folder. install() runs these steps in sequence; each early return after the folder is
 * created leaves the removal to PrivateWorkFolder, and only release() at the end hands the folder
 * to the caller. unpack() does the local part alone and works on a folder that its caller owns.
 */
#include "LUTLibrary/GMICFilmLUTInstaller.h"

#include "Platform/Download/FileDigest.h"
#include "Platform/Download/PrivateWorkFolder.h"
#include "Platform/Download/SafeZipExtraction.h"
#include "Platform/Download/StreamedDownload.h"
#include "Platform/L10n.h"
#include "Platform/Log.h"
#include "Platform/SettingsOverride.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <sys/stat.h>

#ifndef QUILL_FILM_LUT_PACK_URL
#define QUILL_FILM_LUT_PACK_URL ""
#endif
#ifndef QUILL_FILM_LUT_PACK_SHA256
#define QUILL_FILM_LUT_PACK_SHA256 ""
#endif
#ifndef QUILL_FILM_LUT_WEBSITE_URL
#define QUILL_FILM_LUT_WEBSITE_URL ""
#endif

namespace quill::GMICFilmLUTInstaller {
namespace {

SettingsOverride<Settings> gSettings;

const QLoggingCategory& log() { return logCategory("LUTLibrary"); }

QUrl secureURL(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return {};
    return url;
}

// lstat() looks at the entry itself, so a link whose target is missing still counts as existing.
bool existsWithoutFollowing(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// A failed write to disk joins the unpacking errors, while trouble with the address, the server or
// the size counts as a failed download.
Error downloadError(StreamedDownload::Failure failure) {
    switch (failure) {
        case StreamedDownload::Failure::cancelled: return Error::cancelled;
        case StreamedDownload::Failure::fileWriteFailed: return Error::unzipFailed;
        case StreamedDownload::Failure::addressRefused:
        case StreamedDownload::Failure::transferFailed:
        case StreamedDownload::Failure::httpStatus:
        case StreamedDownload::Failure::tooLarge: return Error::downloadFailed;
    }
    return Error::downloadFailed;
}

}  // namespace

std::optional<QString> errorDescription(Error error) {
    switch (error) {
        case Error::downloadFailed: return L10n::text("lut.gmic.downloadFailed");
        case Error::unzipFailed:
        case Error::lutsFolderMissing: return L10n::text("lut.gmic.unzipFailed");
        case Error::cancelled: return std::nullopt;
    }
    return std::nullopt;
}

Settings defaultSettings() {
    return {QString::fromUtf8(QUILL_FILM_LUT_PACK_URL), QString::fromUtf8(QUILL_FILM_LUT_PACK_SHA256),
            QString::fromUtf8(QUILL_FILM_LUT_WEBSITE_URL)};
}

void setSettings(const Settings& settings) {
    gSettings.set(settings);
}

Settings settings() {
    return gSettings.value(defaultSettings);
}

QUrl archiveURL() { return secureURL(settings().archiveURL); }
QUrl websiteURL() { return secureURL(settings().websiteURL); }

std::optional<QString> locateLutsDirectory(const QString& extracted) {
    // The order decides: when both paths exist, "Film-Luts-main/luts" is taken.
    for (const char* candidate : {"Film-Luts-main/luts", "luts"}) {
        const QString path = extracted + QLatin1Char('/') + QLatin1String(candidate);
        if (existsWithoutFollowing(path)) return path;
    }
    return std::nullopt;
}

std::expected<Result, Error> unpack(const QString& archive, const QString& workFolder) {
    const QString target = workFolder + QStringLiteral("/film-luts.zip");
    // install() downloads straight to this path, so the move is skipped there.
    if (archive != target) {
        // The old entry goes first; if it cannot be removed, for example because it is a folder,
        // the unpack stops before the archive is moved.
        if (existsWithoutFollowing(target) && !QFile::remove(target)) return std::unexpected(Error::unzipFailed);
        // rename() works only within one file system, so `archive` must lie on the same one as the
        // work folder. Afterwards it no longer exists under its old path.
        if (std::rename(QFile::encodeName(archive).constData(), QFile::encodeName(target).constData()) != 0)
            return std::unexpected(Error::unzipFailed);
    }
    const QString extracted = workFolder + QStringLiteral("/extracted");
    if (!QDir().mkpath(extracted)) return std::unexpected(Error::unzipFailed);
    if (auto done = SafeZipExtraction::extractAll(target, extracted, {kMaxEntries, kMaxUnpackedBytes}); !done) {
        qCWarning(log()) << "The film-LUT pack cannot be unpacked";
        return std::unexpected(Error::unzipFailed);
    }
    const auto luts = locateLutsDirectory(extracted);
    if (!luts) {
        qCWarning(log()) << "The film-LUT pack holds no luts folder";
        return std::unexpected(Error::lutsFolderMissing);
    }
    return Result{workFolder, *luts};
}

std::expected<Result, Error> install(const std::function<void(Phase)>& onPhase, const CancellationToken& cancel) {
    if (cancel.isCancelled()) return std::unexpected(Error::cancelled);
    if (onPhase) onPhase(Phase::downloading);

    PrivateWorkFolder work(QStringLiteral("Quillmarrow-GMIC-"));
    if (work.path().isEmpty()) return std::unexpected(Error::unzipFailed);

    // One copy serves the whole install, so address and digest belong together even if
    // setSettings() is called during the transfer.
    const Settings current = settings();
    StreamedDownload::Options options;
    options.maxBytes = kMaxArchiveBytes;
    options.cancel = cancel;
    const QString archive = work.path() + QStringLiteral("/film-luts.zip");
    const auto downloaded = StreamedDownload::toFile(QUrl(current.archiveURL, QUrl::StrictMode), archive, options);
    if (!downloaded) return std::unexpected(downloadError(downloaded.error()));
    // Looked at again here because a cancellation may arrive just as the transfer ends, before the
    // archive is hashed.
    if (cancel.isCancelled()) return std::unexpected(Error::cancelled);

    const auto digest = sha256HexOfFile(archive);
    // No digest means that the file could not be read, which is told apart from a digest that
    // differs.
    if (!digest) return std::unexpected(Error::unzipFailed);
    if (!sha256Matches(*digest, current.archiveSHA256)) {
        qCWarning(log()) << "The film-LUT pack's SHA-256 digest" << *digest << "is not the expected one";
        return std::unexpected(Error::downloadFailed);
    }

    if (onPhase) onPhase(Phase::unpacking);
    auto result = unpack(archive, work.path());
    // Tested before the result, so a cancelled install reports cancelled even when the unpack
    // failed as well.
    if (cancel.isCancelled()) return std::unexpected(Error::cancelled);
    if (!result) return result;
    // The paths in the result point into the work folder; without this call it would be removed on
    // return.
    work.release();
    return result;
}

}  // namespace quill::GMICFilmLUTInstaller

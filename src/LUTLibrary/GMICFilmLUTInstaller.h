#pragma once
#include "Platform/Cancellation.h"

#include <QString>
#include <QUrl>

#include <expected>
#include <functional>
#include <optional>

// Downloads the film-LUT pack (one ZIP archive of the public film LUT collection)
// into a fresh work folder, checks it, unpacks it and finds its luts folder.
//
// The work folder of one install is a PrivateWorkFolder "Quillmarrow-GMIC-<UUID>"
// in the temporary folder (new, owner-only), holding
//   "film-luts.zip"   the downloaded archive
//   "extracted"       the unpacked archive, whose "Film-Luts-main/luts" (first
//                     choice) or "luts" is the luts folder
// On success the caller owns the folder (Result::extractRoot) and removes it with
// removeWorkFolder() when it is done; on every failure it is already gone.
//
// Addresses and digest are settings, not constants: the archive's address, its
// SHA-256 digest and the collection's web page come from the build
// (QUILL_FILM_LUT_PACK_URL, QUILL_FILM_LUT_PACK_SHA256, QUILL_FILM_LUT_WEBSITE_URL;
// empty unless the build sets them) and setSettings() replaces them. Only https
// addresses count; an archive without a digest, or whose digest differs, is never
// unpacked (downloadFailed).
//
// install(), in order: already cancelled → cancelled, nothing created; report
// downloading; create the work folder (failure: unzipFailed); stream the archive
// (StreamedDownload: https, 2xx status, at most kMaxArchiveBytes, inactivity
// timeout); check cancellation; check the digest; report unpacking; unpack();
// check cancellation once more.
//
// unpack() extracts with SafeZipExtraction (only files and folders that stay
// inside "extracted", at most kMaxEntries entries and kMaxUnpackedBytes, CRC-32
// checked) and never checks cancellation.
//
// Errors:
//   downloadFailed     the address is missing or not https, the transfer failed or
//                      timed out, the status is outside 200…299, the body is too
//                      large or cut short, the digest is missing or differs
//   unzipFailed        the work folder, the archive or "extracted" cannot be
//                      written, the archive cannot be read or breaks a rule
//   lutsFolderMissing  neither luts folder exists after extraction
//   cancelled          cancelled before the start, during the transfer, or found
//                      cancelled after the transfer or after the unpack (an
//                      unpack that has begun runs to its end first)
//
// Threads: install() blocks; call it off the main thread (it runs an event loop
// for the transfer). The phase callback is called on that thread.
namespace quill::GMICFilmLUTInstaller {

enum class Phase { downloading, unpacking };
enum class Error { downloadFailed, unzipFailed, lutsFolderMissing, cancelled };

// "lut.gmic.downloadFailed"; "lut.gmic.unzipFailed" for unzipFailed and
// lutsFolderMissing; none for cancelled.
std::optional<QString> errorDescription(Error error);

struct Result {
    QString extractRoot;    // the work folder, owned by the caller from now on
    QString lutsDirectory;  // the folder of category folders inside "extracted"
    bool operator==(const Result&) const = default;
};

struct Settings {
    QString archiveURL;
    QString archiveSHA256;  // 64 hexadecimal digits
    QString websiteURL;
    bool operator==(const Settings&) const = default;
};
Settings defaultSettings();
void setSettings(const Settings& settings);
Settings settings();

// The settings' addresses when they are absolute https addresses with a host; an
// empty QUrl otherwise.
QUrl archiveURL();
QUrl websiteURL();

inline constexpr qint64 kMaxArchiveBytes = 1LL * 1024 * 1024 * 1024;
inline constexpr qint64 kMaxEntries = 20'000;
inline constexpr qint64 kMaxUnpackedBytes = 4LL * 1024 * 1024 * 1024;

std::expected<Result, Error> install(const std::function<void(Phase)>& onPhase = {},
                                     const CancellationToken& cancel = {});

// Moves `archive` to "<workFolder>/film-luts.zip" (replacing what is there) unless
// it is already there, extracts it into "<workFolder>/extracted" and finds the
// luts folder. Errors: unzipFailed, lutsFolderMissing. Leaves the work folder to
// the caller.
std::expected<Result, Error> unpack(const QString& archive, const QString& workFolder);

// "Film-Luts-main/luts", else "luts", below `extracted`: the first path at which
// anything exists (not necessarily a folder).
std::optional<QString> locateLutsDirectory(const QString& extracted);

}  // namespace quill::GMICFilmLUTInstaller

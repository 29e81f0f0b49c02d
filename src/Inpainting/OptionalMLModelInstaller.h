#pragma once
#include "Inpainting/OptionalMLModelCatalog.h"
#include "Platform/Cancellation.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

// Installs one optional-model catalogue entry: downloads its ZIP archive, checks
// the archive's SHA-256 digest against the catalogue, unpacks it, puts each of the
// entry's models into the downloaded-models folder and posts
// "quillmarrow.optionalMLModels.didChange".
//
// A package here is a model file "<resource name>.onnx" with its optional
// companions "<resource name>.json" (manifest) and "<resource name>.onnx.data"
// (external weights) beside it.
//
// Phases, in this order: downloading (first 0 of the approximate size, then
// throttled transfer progress and one final report), verifying, unpacking,
// installing. Nothing is reported after installing.
//
// Safety:
// - The transfer is a StreamedDownload (https only, streamed to disk, inactivity
//   timeout) capped at twice the approximate size.
// - Everything of one install lives in a PrivateWorkFolder "Quillmarrow-ML-<UUID>"
//   in the temporary folder; it is removed on success and on every failure, with
//   the downloaded archive in it.
// - The archive is unpacked only after its SHA-256 digest matched (an entry with
//   no digest never matches), by SafeZipExtraction with at most
//   kMaxArchiveEntries entries and kMaxUnpackedBytes in all; any violation fails
//   the unpack and nothing is written outside the folder.
// - Each model is first copied beside its destination under a temporary name and
//   then renamed over the old one, so a failed copy keeps the installed model.
//
// Threads: install() blocks; call it off the main thread (it runs its own event
// loop for the transfer). The phase callback is called on that thread. Cancelling
// the token during the transfer aborts it (downloadFailed); a cancellation seen
// after the transfer, hashing or unpacking gives cancelled; one before the start
// gives cancelled with nothing created.
namespace quill::OptionalMLModelInstaller {

enum class Error { downloadFailed, checksumMismatch, unzipFailed, packageMissing, cancelled };

// The localised message: "optionalML.downloadFailed", "optionalML.checksumFailed",
// "optionalML.unzipFailed", "optionalML.packageMissing"; empty for cancelled.
QString errorDescription(Error error);

struct Phase {
    enum class Kind { downloading, verifying, unpacking, installing };
    Kind kind = Kind::downloading;
    qint64 received = 0;  // downloading only
    qint64 expected = 0;  // downloading only
    bool operator==(const Phase&) const = default;
};
using PhaseCallback = std::function<void(const Phase&)>;

inline constexpr qint64 kMaxArchiveEntries = 10'000;
inline constexpr qint64 kMaxUnpackedBytes = 4LL * 1024 * 1024 * 1024;

std::expected<void, Error> install(const OptionalMLModelCatalog::Entry& entry, const PhaseCallback& onPhase = {},
                                   const CancellationToken& cancel = {});

// Unpacks `archive` into "<workFolder>/extracted" (see Safety) and returns the model
// file of each resource name, in order: "<name>.onnx" at the top level, else the
// first found by findPackage(). unzipFailed or packageMissing otherwise.
std::expected<QStringList, Error> unpackArchive(const QString& archive, const QString& workFolder,
                                                const QStringList& resourceNames);

// The first "<name>.onnx" file below `folder`, depth first in name order, skipping
// hidden files and folders and links.
std::optional<QString> findPackage(const QString& name, const QString& folder);

// Copies the package whose model file is `modelFile` into the models folder as
// `resourceName` (see Safety). Companions the new package lacks are removed.
std::expected<void, Error> installPackage(const QString& modelFile, const QString& resourceName);

// Posts "quillmarrow.optionalMLModels.didChange" (observers run on the main thread).
void postOptionalModelsDidChange();

// Transfer progress throttle: reports the first callback, then whenever at least
// 1,000,000 bytes arrived since the last report, the expected size is reached, or
// 0.25 s passed. `expected` below 1 is replaced by the fallback.
class ProgressThrottle {
public:
    using Clock = std::chrono::steady_clock;
    explicit ProgressThrottle(qint64 expectedFallback) : fallback_(expectedFallback) {}
    // The (received, expected) pair to report, or nothing.
    std::optional<std::pair<qint64, qint64>> offer(qint64 written, qint64 expected, Clock::time_point now);

private:
    qint64 fallback_;
    qint64 lastReported_ = -1;
    std::optional<Clock::time_point> lastReportTime_;
};

// Called after a deblur install so that the next deblur loads the new packages:
// by default DeblurService::releaseCachedModels. Tests replace it (an empty
// function restores the default).
void setDeblurModelCacheEmptier(std::function<void()> emptier);

// Test hook (the transfer's hooks are StreamedDownload's).
// Asked before each model file is copied; returning false fails that copy.
void setInstallCopyFaultForTesting(std::function<bool(const QString& resourceName)> fault);

}  // namespace quill::OptionalMLModelInstaller

/*
 * Downloads a model archive, checks its digest, unpacks it and puts the model files into the
 * models folder. install() drives these steps in that order inside a private work folder, reports
 * a phase before each one and stops at the first error. The digest check comes before unpacking,
 * so archive contents are read only once they match the catalogue. Files are staged beside their
 * destinations and then renamed into place, and a change notification is posted only after every
 * resource is in. The two replaceable hooks are the only shared mutable state.
 */
#include "Inpainting/OptionalMLModelInstaller.h"

#include "Platform/Download/FileDigest.h"
#include "Platform/Download/PrivateWorkFolder.h"
#include "Platform/Download/SafeZipExtraction.h"
#include "Platform/Download/StreamedDownload.h"
#include "Platform/L10n.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Restoration/DeblurService.h"
#include "Restoration/ModelLocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryFile>
#include <QUrl>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace quill::OptionalMLModelInstaller {
namespace {

using namespace std::chrono_literals;
namespace Catalog = OptionalMLModelCatalog;

constexpr qint64 kChunk = 1'048'576;

// Guards gCopyFault and gDeblurEmptier, which may be replaced while an install runs on another
// thread.
QMutex gMutex;
std::function<bool(const QString&)> gCopyFault;
std::function<void()> defaultDeblurEmptier() { return [] { DeblurService::releaseCachedModels(); }; }
std::function<void()> gDeblurEmptier = defaultDeblurEmptier();

const QLoggingCategory& installerLog() { return logCategory("Models"); }

// Streams `url` into the new file `destination`; every failure of the transfer,
// a cancellation included, is a download failure.
std::expected<void, Error> download(const QUrl& url, const QString& destination, qint64 expectedFallback,
                                    const PhaseCallback& onPhase, const CancellationToken& cancel) {
    ProgressThrottle throttle(expectedFallback);
    StreamedDownload::Options options;
    // Catalogue sizes are approximate, so up to twice the size is accepted: an entry of
    // 510,000,000 bytes may send 1,020,000,000. Without a known size the limit for unpacked data
    // applies.
    options.maxBytes = expectedFallback > 0 ? 2 * expectedFallback : kMaxUnpackedBytes;
    options.cancel = cancel;
    options.onProgress = [&](qint64 received, qint64 total) {
        if (!onPhase) return;
        if (auto report = throttle.offer(received, total, ProgressThrottle::Clock::now()))
            onPhase({Phase::Kind::downloading, report->first, report->second});
    };
    const auto outcome = StreamedDownload::toFile(url, destination, options);
    if (!outcome) {
        // A failed write to the local file is reported as unzipFailed, which keeps it apart from
        // network trouble.
        if (outcome.error() == StreamedDownload::Failure::fileWriteFailed) return std::unexpected(Error::unzipFailed);
        qCWarning(installerLog()) << "Model download failed";
        return std::unexpected(Error::downloadFailed);
    }
    // This last report bypasses the throttle, so the listener ends on the real byte count even if
    // the latest progress was held back. A content length below 1 means no usable total, and the
    // catalogue size stands in.
    if (onPhase)
        onPhase({Phase::Kind::downloading, outcome->bytes,
                 outcome->contentLength >= 1 ? outcome->contentLength : expectedFallback});
    return {};
}

// installPackage() uses this list twice: to copy the companions a package has and to delete those
// it lacks. A suffix added here takes part in both.
QStringList companionSuffixes() { return {QStringLiteral(".json"), QStringLiteral(".onnx.data")}; }

}  // namespace

QString errorDescription(Error error) {
    switch (error) {
        case Error::downloadFailed: return L10n::text("optionalML.downloadFailed");
        case Error::checksumMismatch: return L10n::text("optionalML.checksumFailed");
        case Error::unzipFailed: return L10n::text("optionalML.unzipFailed");
        case Error::packageMissing: return L10n::text("optionalML.packageMissing");
        case Error::cancelled: return {};
    }
    return {};
}

std::optional<std::pair<qint64, qint64>> ProgressThrottle::offer(qint64 written, qint64 expected,
                                                                 Clock::time_point now) {
    // The fallback replaces a missing total before the comparison below; otherwise written >=
    // expected would hold at once and every call would report.
    if (expected < 1) expected = fallback_;
    // Due on the first call, after another 1,000,000 bytes, after 250 ms, or once the total is
    // reached. With the last report at 5,000,000 bytes, an offer of 5,400,000 after 100 ms is
    // dropped, while 6,000,000 goes through.
    const bool due = written - lastReported_ > 999'999 || written >= expected || !lastReportTime_ ||
                     now - *lastReportTime_ >= 250ms;
    if (!due) return std::nullopt;
    // Updated only when a report is made, so small steps add up until one of the limits is met.
    lastReported_ = written;
    lastReportTime_ = now;
    return std::pair{written, expected};
}

// Searches depth first in name order and returns the first regular file called name + ".onnx".
// Symbolic links are left out of the listing, so the walk cannot loop or leave the folder through
// one. A directory with the wanted name is searched, not returned.
std::optional<QString> findPackage(const QString& name, const QString& folder) {
    const QString wanted = name + QStringLiteral(".onnx");
    const QFileInfoList items =
        QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& item : items) {
        if (item.fileName().startsWith(QLatin1Char('.'))) continue;
        if (item.isFile() && item.fileName() == wanted) return item.filePath();
        if (item.isDir())
            if (auto found = findPackage(name, item.filePath())) return found;
    }
    return std::nullopt;
}

std::expected<QStringList, Error> unpackArchive(const QString& archive, const QString& workFolder,
                                                const QStringList& resourceNames) {
    const QString extracted = workFolder + QStringLiteral("/extracted");
    // mkdir fails if the folder already exists, so extraction starts in an empty folder, open to
    // the owner only.
    if (::mkdir(QFile::encodeName(extracted).constData(), 0700) != 0) return std::unexpected(Error::unzipFailed);
    if (!SafeZipExtraction::extractAll(archive, extracted, {kMaxArchiveEntries, kMaxUnpackedBytes}))
        return std::unexpected(Error::unzipFailed);
    QStringList packages;
    // The result keeps the order of resourceNames, because install() pairs the two lists by index.
    for (const QString& name : resourceNames) {
        if (!isValidModelResourceName(name)) return std::unexpected(Error::packageMissing);
        // The top level is tried first: findPackage() goes by name order and could meet a copy in
        // a subfolder before the top-level file.
        const QFileInfo top(extracted + QLatin1Char('/') + name + QStringLiteral(".onnx"));
        if (top.isFile() && !top.isSymLink()) {
            packages << top.filePath();
            continue;
        }
        auto found = findPackage(name, extracted);
        if (!found) return std::unexpected(Error::packageMissing);
        packages << *found;
    }
    return packages;
}

std::expected<void, Error> installPackage(const QString& modelFile, const QString& resourceName) {
    const auto models = optionalModelsDirectory();
    if (!models || !isValidModelResourceName(resourceName)) return std::unexpected(Error::unzipFailed);
    // Relies on modelFile ending in ".onnx", which holds for every path unpackArchive() returns.
    // ".../Denoise.onnx" becomes ".../Denoise", and the companion is looked for at
    // ".../Denoise.json".
    const QString sourceStem = modelFile.chopped(int(qstrlen(".onnx")));

    // The files of the new package: the model last, so it replaces the old one after its companions.
    std::vector<std::pair<QString, QString>> files;  // source, destination
    // Companions absent from the new package; files of those names left by an earlier one would
    // not belong to the new model.
    QStringList staleCompanions;
    for (const QString& suffix : companionSuffixes()) {
        const QString source = sourceStem + suffix;
        const QString destination = *models + QLatin1Char('/') + resourceName + suffix;
        if (QFileInfo(source).isFile()) files.emplace_back(source, destination);
        else staleCompanions << destination;
    }
    files.emplace_back(modelFile, *models + QLatin1Char('/') + resourceName + QStringLiteral(".onnx"));

    // Copy everything beside its destination first; the old package stays until all copies are complete.
    std::vector<std::unique_ptr<QTemporaryFile>> staged;
    for (const auto& [source, destination] : files) {
        {
            QMutexLocker lock(&gMutex);
            // Asked once per file, where false makes the copy fail. The hook runs with gMutex
            // held, so it must not call the setters below, which take the same lock.
            if (gCopyFault && !gCopyFault(resourceName)) return std::unexpected(Error::unzipFailed);
        }
        // Staging in the models folder itself keeps the later rename within one file system, where
        // it replaces the destination in a single step. The leading dot sets staged files apart
        // from finished ones, and an early return deletes them through QTemporaryFile.
        auto temporary = std::make_unique<QTemporaryFile>(*models + QStringLiteral("/.") +
                                                          QFileInfo(destination).fileName() + QStringLiteral(".XXXXXX"));
        QFile in(source);
        if (!temporary->open() || !in.open(QIODevice::ReadOnly)) return std::unexpected(Error::unzipFailed);
        QByteArray chunk(kChunk, Qt::Uninitialized);
        for (;;) {
            const qint64 n = in.read(chunk.data(), kChunk);
            if (n < 0) return std::unexpected(Error::unzipFailed);
            if (n == 0) break;
            if (temporary->write(chunk.constData(), n) != n) return std::unexpected(Error::unzipFailed);
        }
        // flush() hands Qt's buffer to the system and fsync() pushes it to disk, so a file gets
        // its final name only after its contents are stored.
        if (!temporary->flush() || ::fsync(temporary->handle()) != 0) return std::unexpected(Error::unzipFailed);
        staged.push_back(std::move(temporary));
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const QString& destination = files[i].second;
        if (std::rename(QFile::encodeName(staged[i]->fileName()).constData(), QFile::encodeName(destination).constData()) != 0)
            return std::unexpected(Error::unzipFailed);
        // The file now belongs to its destination. Files not yet renamed keep automatic removal,
        // so a failure here still clears them away.
        staged[i]->setAutoRemove(false);
    }
    // Runs after all renames, so a failed install deletes no companion of the old package.
    for (const QString& stale : staleCompanions) QFile::remove(stale);
    return {};
}

void postOptionalModelsDidChange() {
    NotificationCenter::shared().post(QString::fromLatin1(Notifications::kOptionalMLModelsDidChange));
}

std::expected<void, Error> install(const Catalog::Entry& entry, const PhaseCallback& onPhase,
                                   const CancellationToken& cancel) {
    if (cancel.isCancelled()) return std::unexpected(Error::cancelled);
    auto report = [&](Phase phase) {
        if (onPhase) onPhase(phase);
    };
    report({Phase::Kind::downloading, 0, entry.approximateByteCount});

    // Checked before the transfer, so a large download is not spent when there is nowhere to
    // install.
    if (!optionalModelsDirectory()) return std::unexpected(Error::unzipFailed);
    PrivateWorkFolder work(QStringLiteral("Quillmarrow-ML-"));
    if (work.path().isEmpty()) return std::unexpected(Error::unzipFailed);

    const QString archive = work.path() + QStringLiteral("/model.zip");
    if (auto got = download(QUrl(entry.archiveURL, QUrl::StrictMode), archive, entry.approximateByteCount, onPhase, cancel);
        !got)
        return got;
    if (cancel.isCancelled()) return std::unexpected(Error::cancelled);

    report({Phase::Kind::verifying});
    const auto digest = sha256HexOfFile(archive);
    // Cancellation is tested before the digest result, so a cancelled run reports cancelled even
    // if hashing failed too.
    if (cancel.isCancelled()) return std::unexpected(Error::cancelled);
    if (!digest) return std::unexpected(Error::unzipFailed);
    if (!sha256Matches(*digest, entry.archiveSHA256)) {
        qCWarning(installerLog()) << "Model archive digest mismatch for" << entry.id;
        return std::unexpected(Error::checksumMismatch);
    }

    report({Phase::Kind::unpacking});
    const auto packages = unpackArchive(archive, work.path(), entry.resourceNames);
    // The last cancellation check: from here on the packages are installed to the end or to the
    // first error.
    if (cancel.isCancelled()) return std::unexpected(Error::cancelled);
    if (!packages) return std::unexpected(packages.error());

    report({Phase::Kind::installing});
    for (qsizetype i = 0; i < entry.resourceNames.size(); ++i)
        if (auto installed = installPackage(packages->at(i), entry.resourceNames.at(i)); !installed) return installed;

    if (entry.id == QLatin1String("deblur")) {
        std::function<void()> emptier;
        {
            QMutexLocker lock(&gMutex);
            // Copied under the lock and called after it is released, so the emptier may take its
            // time or call setDeblurModelCacheEmptier() without deadlock.
            emptier = gDeblurEmptier;
        }
        if (emptier) emptier();
    }
    postOptionalModelsDidChange();
    return {};
}

void setDeblurModelCacheEmptier(std::function<void()> emptier) {
    QMutexLocker lock(&gMutex);
    // An empty function restores the default emptier, so passing one does not switch cache release
    // off.
    gDeblurEmptier = emptier ? std::move(emptier) : defaultDeblurEmptier();
}

void setInstallCopyFaultForTesting(std::function<bool(const QString& resourceName)> fault) {
    QMutexLocker lock(&gMutex);
    gCopyFault = std::move(fault);
}

}  // namespace quill::OptionalMLModelInstaller

#include "Inpainting/OptionalMLModelInstaller.h"

#include "Platform/AppPaths.h"
#include "Platform/L10n.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Restoration/ModelLocations.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <openssl/evp.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quill::OptionalMLModelInstaller {
namespace {

using namespace std::chrono_literals;
namespace Catalog = OptionalMLModelCatalog;

constexpr qint64 kChunk = 1'048'576;

QMutex gMutex;
bool gAllowLoopbackHttp = false;
std::chrono::milliseconds gInactivityTimeout{0};
std::function<bool(const QString&)> gCopyFault;
std::function<void()> gDeblurEmptier;

const QLoggingCategory& log() { return logCategory("Models"); }

bool isAllowedAddress(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    QMutexLocker lock(&gMutex);
    return gAllowLoopbackHttp && url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1");
}

std::chrono::milliseconds inactivityTimeout() {
    QMutexLocker lock(&gMutex);
    return gInactivityTimeout > 0ms ? gInactivityTimeout : kDefaultInactivityTimeout;
}

// A folder made exclusively and owner-only in the temporary folder, removed with
// everything in it when this object ends.
class PrivateWorkFolder {
public:
    PrivateWorkFolder() {
        const QString base = AppPaths::temporary();
        QDir().mkpath(base);
        QByteArray pattern = QFile::encodeName(base + QStringLiteral("/Quillmarrow-ML-XXXXXX"));
        if (::mkdtemp(pattern.data())) path_ = QFile::decodeName(pattern);
    }
    ~PrivateWorkFolder() {
        if (!path_.isEmpty() && !QDir(path_).removeRecursively())
            qCWarning(log()) << "Cannot remove the model work folder" << path_;
    }
    PrivateWorkFolder(const PrivateWorkFolder&) = delete;
    PrivateWorkFolder& operator=(const PrivateWorkFolder&) = delete;
    const QString& path() const { return path_; }

private:
    QString path_;
};

// Streams `url` into the new file `destination`.
std::expected<void, Error> download(const QUrl& url, const QString& destination, qint64 expectedFallback,
                                    const PhaseCallback& onPhase, const CancellationToken& cancel) {
    if (!isAllowedAddress(url)) {
        qCWarning(log()) << "Refusing to download from a non-https address";
        return std::unexpected(Error::downloadFailed);
    }
    QFile out(destination);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return std::unexpected(Error::unzipFailed);

    const qint64 cap = expectedFallback > 0 ? 2 * expectedFallback : kMaxUnpackedBytes;
    QNetworkAccessManager manager;
    manager.setCookieJar(nullptr);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(int(inactivityTimeout().count()));

    QEventLoop loop;
    QNetworkReply* reply = manager.get(request);
    reply->setReadBufferSize(kChunk);
    bool failed = false;
    qint64 written = 0;
    ProgressThrottle throttle(expectedFallback);

    auto drain = [&] {
        while (!failed && reply->bytesAvailable() > 0) {
            const QByteArray bytes = reply->read(kChunk);
            if (bytes.isEmpty()) break;
            written += bytes.size();
            if (written > cap) {
                qCWarning(log()) << "Model download exceeds" << cap << "bytes";
                failed = true;
            } else if (out.write(bytes) != bytes.size()) {
                qCWarning(log()) << "Cannot write the model download:" << out.errorString();
                failed = true;
            }
            if (failed) reply->abort();
        }
    };
    QObject::connect(reply, &QIODevice::readyRead, &loop, drain);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        if (!onPhase) return;
        if (auto report = throttle.offer(received, total, ProgressThrottle::Clock::now()))
            onPhase({Phase::Kind::downloading, report->first, report->second});
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer cancelPoll;
    QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
        if (cancel.isCancelled()) reply->abort();
    });
    cancelPoll.start(20);
    if (!reply->isFinished()) loop.exec();
    cancelPoll.stop();
    drain();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const auto networkError = reply->error();
    const qint64 total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    reply->deleteLater();
    if (failed || networkError != QNetworkReply::NoError || status < 200 || status > 299) {
        qCWarning(log()) << "Model download failed: status" << status << "error" << networkError;
        return std::unexpected(Error::downloadFailed);
    }
    if (!out.flush() || ::fsync(out.handle()) != 0) return std::unexpected(Error::unzipFailed);
    out.close();
    if (onPhase) onPhase({Phase::Kind::downloading, written, total >= 1 ? total : expectedFallback});
    return {};
}

bool isSafeEntryName(const QByteArray& raw, bool* isDirectory) {
    if (raw.isEmpty() || raw.startsWith('/') || raw.contains('\\') || raw.contains('\0')) return false;
    QByteArray name = raw;
    *isDirectory = name.endsWith('/');
    if (*isDirectory) name.chop(1);
    if (name.isEmpty()) return false;
    for (const QByteArray& part : name.split('/'))
        if (part.isEmpty() || part == "." || part == "..") return false;
    return true;
}

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

bool extractAll(const QString& archive, const QString& into) {
    int code = 0;
    std::unique_ptr<zip_t, ZipCloser> zip(zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!zip) {
        qCWarning(log()) << "Cannot open the model archive, libzip error" << code;
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count < 0 || count > kMaxArchiveEntries) return false;

    struct Item {
        zip_uint64_t index;
        QByteArray name;
        bool directory;
        zip_uint64_t size;
    };
    std::vector<Item> items;
    qint64 totalBytes = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE))
            return false;
        Item item{zip_uint64_t(i), QByteArray(st.name), false, st.size};
        if (!isSafeEntryName(item.name, &item.directory)) {
            qCWarning(log()) << "Refusing the model archive: unsafe entry name" << item.name;
            return false;
        }
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(zip.get(), item.index, 0, &opsys, &attributes) != 0) return false;
        if (opsys == ZIP_OPSYS_UNIX) {
            const mode_t type = mode_t(attributes >> 16) & S_IFMT;
            if (type == S_IFDIR) item.directory = true;
            else if (type != 0 && type != S_IFREG) {
                qCWarning(log()) << "Refusing the model archive: entry is not a file or folder" << item.name;
                return false;
            }
        }
        totalBytes += qint64(st.size);
        if (st.size > zip_uint64_t(kMaxUnpackedBytes) || totalBytes > kMaxUnpackedBytes) return false;
        items.push_back(std::move(item));
    }

    std::vector<char> buffer(kChunk);
    for (const Item& item : items) {
        QByteArray relative = item.name;
        if (relative.endsWith('/')) relative.chop(1);
        const QString target = into + QLatin1Char('/') + QString::fromUtf8(relative);
        if (item.directory) {
            if (!QDir().mkpath(target)) return false;
            continue;
        }
        if (!QDir().mkpath(QFileInfo(target).path())) return false;
        std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(zip.get(), item.index, 0));
        if (!in) return false;
        const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        zip_uint64_t done = 0;
        bool ok = true;
        for (;;) {
            const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
            if (n < 0) {
                ok = false;  // includes a CRC mismatch
                break;
            }
            if (n == 0) break;
            done += zip_uint64_t(n);
            if (done > item.size) {
                ok = false;
                break;
            }
            for (zip_int64_t off = 0; off < n;) {
                const ssize_t w = ::write(fd, buffer.data() + off, size_t(n - off));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    ok = false;
                    break;
                }
                off += w;
            }
            if (!ok) break;
        }
        ::close(fd);
        if (!ok || done != item.size) return false;
    }
    return true;
}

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
    if (expected < 1) expected = fallback_;
    const bool due = written - lastReported_ > 999'999 || written >= expected || !lastReportTime_ ||
                     now - *lastReportTime_ >= 250ms;
    if (!due) return std::nullopt;
    lastReported_ = written;
    lastReportTime_ = now;
    return std::pair{written, expected};
}

std::expected<QString, QString> sha256HexOfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::unexpected(file.errorString());
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected(QStringLiteral("SHA-256 is not available"));
    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(chunk.data(), kChunk);
        if (n < 0) return std::unexpected(file.errorString());
        if (n == 0) break;
        if (EVP_DigestUpdate(context.get(), chunk.constData(), size_t(n)) != 1)
            return std::unexpected(QStringLiteral("SHA-256 failed"));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1 || length != 32)
        return std::unexpected(QStringLiteral("SHA-256 failed"));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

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
    if (::mkdir(QFile::encodeName(extracted).constData(), 0700) != 0) return std::unexpected(Error::unzipFailed);
    if (!extractAll(archive, extracted)) return std::unexpected(Error::unzipFailed);
    QStringList packages;
    for (const QString& name : resourceNames) {
        if (!isValidModelResourceName(name)) return std::unexpected(Error::packageMissing);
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
    const QString sourceStem = modelFile.chopped(int(qstrlen(".onnx")));

    // The files of the new package: the model last, so it replaces the old one after its companions.
    std::vector<std::pair<QString, QString>> files;  // source, destination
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
            if (gCopyFault && !gCopyFault(resourceName)) return std::unexpected(Error::unzipFailed);
        }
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
        if (!temporary->flush() || ::fsync(temporary->handle()) != 0) return std::unexpected(Error::unzipFailed);
        staged.push_back(std::move(temporary));
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const QString& destination = files[i].second;
        if (std::rename(QFile::encodeName(staged[i]->fileName()).constData(), QFile::encodeName(destination).constData()) != 0)
            return std::unexpected(Error::unzipFailed);
        staged[i]->setAutoRemove(false);
    }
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

    if (!optionalModelsDirectory()) return std::unexpected(Error::unzipFailed);
    PrivateWorkFolder work;
    if (work.path().isEmpty()) return std::unexpected(Error::unzipFailed);

    const QString archive = work.path() + QStringLiteral("/model.zip");
    if (auto got = download(QUrl(entry.archiveURL, QUrl::StrictMode), archive, entry.approximateByteCount, onPhase, cancel);
        !got)
        return got;
    if (cancel.isCancelled()) return std::unexpected(Error::cancelled);

    report({Phase::Kind::verifying});
    const auto digest = sha256HexOfFile(archive);
    if (cancel.isCancelled()) return std::unexpected(Error::cancelled);
    if (!digest) return std::unexpected(Error::unzipFailed);
    if (entry.archiveSHA256.isEmpty() || *digest != entry.archiveSHA256.toLower()) {
        qCWarning(log()) << "Model archive digest mismatch for" << entry.id;
        return std::unexpected(Error::checksumMismatch);
    }

    report({Phase::Kind::unpacking});
    const auto packages = unpackArchive(archive, work.path(), entry.resourceNames);
    if (cancel.isCancelled()) return std::unexpected(Error::cancelled);
    if (!packages) return std::unexpected(packages.error());

    report({Phase::Kind::installing});
    for (qsizetype i = 0; i < entry.resourceNames.size(); ++i)
        if (auto installed = installPackage(packages->at(i), entry.resourceNames.at(i)); !installed) return installed;

    if (entry.id == QLatin1String("deblur")) {
        std::function<void()> emptier;
        {
            QMutexLocker lock(&gMutex);
            emptier = gDeblurEmptier;
        }
        if (emptier) emptier();
    }
    postOptionalModelsDidChange();
    return {};
}

void setDeblurModelCacheEmptier(std::function<void()> emptier) {
    QMutexLocker lock(&gMutex);
    gDeblurEmptier = std::move(emptier);
}

void setAllowLoopbackHttpForTesting(bool allow) {
    QMutexLocker lock(&gMutex);
    gAllowLoopbackHttp = allow;
}

void setInactivityTimeoutForTesting(std::chrono::milliseconds timeout) {
    QMutexLocker lock(&gMutex);
    gInactivityTimeout = timeout;
}

void setInstallCopyFaultForTesting(std::function<bool(const QString& resourceName)> fault) {
    QMutexLocker lock(&gMutex);
    gCopyFault = std::move(fault);
}

}  // namespace quill::OptionalMLModelInstaller

/*
 * Downloads one address into a new file, blocking the caller in a local event loop. toFile()
 * checks the address, opens the destination and starts the request; drain() then moves arriving
 * bytes to the file while a timer watches for cancellation. The first problem found is stored in
 * `failure` and aborts the reply. Only after the loop are status, length and the final flush
 * judged, in that order.
 */
#include "Platform/Download/StreamedDownload.h"

#include "Platform/Log.h"

#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <unistd.h>

namespace quill::StreamedDownload {
namespace {

using namespace std::chrono_literals;

constexpr qint64 kReadChunk = 1'048'576;

QMutex gMutex;
bool gAllowLoopbackHttp = false;
std::chrono::milliseconds gInactivityTimeout{0};

const QLoggingCategory& downloadLog() { return logCategory("Download"); }

// A positive request wins, then a positive test setting, then the default: a request of 0 with a
// test setting of 50 ms gives 50 ms.
std::chrono::milliseconds inactivityTimeout(std::chrono::milliseconds requested) {
    if (requested > 0ms) return requested;
    QMutexLocker lock(&gMutex);
    return gInactivityTimeout > 0ms ? gInactivityTimeout : kDefaultInactivityTimeout;
}

}  // namespace

bool isAllowedAddress(const QUrl& url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    QMutexLocker lock(&gMutex);
    return gAllowLoopbackHttp && url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1");
}

std::expected<Outcome, Failure> toFile(const QUrl& url, const QString& destination, const Options& options) {
    if (!isAllowedAddress(url)) {
        qCWarning(downloadLog()) << "Refusing to download from a non-https address";
        return std::unexpected(Failure::addressRefused);
    }
    QFile out(destination);
    // NewOnly makes an existing file an error instead of overwriting it. When a later step fails,
    // the partly written file stays for the caller to remove.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return std::unexpected(Failure::fileWriteFailed);

    QNetworkAccessManager manager;
    manager.setCookieJar(nullptr);
    QNetworkRequest request(url);
    // isAllowedAddress() sees only the first address. This policy covers the redirects: they are
    // followed, but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // The body exactly as stored: its length can be checked against the announced one,
    // and no content coding expands it behind the size cap.
    request.setRawHeader("Accept-Encoding", "identity");
    // Qt counts this from the last bytes transferred, so a slow download that keeps moving is not
    // cut off.
    request.setTransferTimeout(int(inactivityTimeout(options.inactivityTimeout).count()));

    QEventLoop loop;
    QNetworkReply* reply = manager.get(request);
    // With a limited buffer Qt stops taking data from the connection until drain() has read some,
    // so the body never piles up in memory.
    reply->setReadBufferSize(kReadChunk);
    std::optional<Failure> failure;
    qint64 written = 0;

    auto drain = [&] {
        while (!failure && reply->bytesAvailable() > 0) {
            const QByteArray bytes = reply->read(kReadChunk);
            if (bytes.isEmpty()) break;
            written += bytes.size();
            // Counted and tested before writing: with a limit of 10 and 8 bytes in the file, a
            // further 5 make 13, and the file stays at 8.
            if (written > options.maxBytes) {
                qCWarning(downloadLog()) << "Download exceeds" << options.maxBytes << "bytes";
                failure = Failure::tooLarge;
            } else if (out.write(bytes) != bytes.size()) {
                qCWarning(downloadLog()) << "Cannot write the download:" << out.errorString();
                failure = Failure::fileWriteFailed;
            }
            // `failure` is set before abort(), because abort() emits finished() and may re-enter
            // these handlers, which then see that the outcome is decided.
            if (failure) reply->abort();
        }
    };
    // `loop` is the context of these connections, so they end with it, before the manager,
    // declared earlier, destroys the reply.
    QObject::connect(reply, &QIODevice::readyRead, &loop, drain);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        if (options.onProgress) options.onProgress(received, total);
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer cancelPoll;
    QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
        if (!failure && options.cancel.isCancelled()) {
            failure = Failure::cancelled;
            reply->abort();
        }
    });
    cancelPoll.start(20);
    // If the reply had already finished, quit() would have come before exec() and the loop would
    // never end.
    if (!reply->isFinished()) loop.exec();
    cancelPoll.stop();
    // Picks up bytes still buffered when finished() arrived; after a failure it does nothing.
    drain();

    Outcome outcome;
    outcome.bytes = written;
    outcome.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) outcome.contentLength = length.toLongLong();
    const auto networkError = reply->error();
    reply->deleteLater();
    // Must precede the network error test: an aborted reply also reports an error, which would
    // hide tooLarge, fileWriteFailed or cancelled behind transferFailed.
    if (failure) return std::unexpected(*failure);
    if (networkError != QNetworkReply::NoError) {
        qCWarning(downloadLog()) << "Download failed: status" << outcome.httpStatus << "error" << networkError;
        return std::unexpected(Failure::transferFailed);
    }
    if (outcome.httpStatus < 200 || outcome.httpStatus > 299) {
        qCWarning(downloadLog()) << "Download failed: status" << outcome.httpStatus;
        return std::unexpected(Failure::httpStatus);
    }
    // Catches a body that ends short without a network error; a negative contentLength skips the
    // comparison.
    if (outcome.contentLength >= 0 && written != outcome.contentLength) {
        qCWarning(downloadLog()) << "Download ended after" << written << "of" << outcome.contentLength << "bytes";
        return std::unexpected(Failure::transferFailed);
    }
    // flush() hands Qt's buffer to the system and fsync() then forces it to disk, so the order
    // matters. Success is reported only after both.
    if (!out.flush() || ::fsync(out.handle()) != 0) return std::unexpected(Failure::fileWriteFailed);
    out.close();
    return outcome;
}

void setAllowLoopbackHttpForTesting(bool allow) {
    QMutexLocker lock(&gMutex);
    gAllowLoopbackHttp = allow;
}

// Zero brings the default back into force.
void setInactivityTimeoutForTesting(std::chrono::milliseconds timeout) {
    QMutexLocker lock(&gMutex);
    gInactivityTimeout = timeout;
}

}  // namespace quill::StreamedDownload

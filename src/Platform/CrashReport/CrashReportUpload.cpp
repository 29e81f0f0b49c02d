/*
 * Turns an asynchronous Qt POST into a blocking call: a local event loop runs until the reply
 * finishes. A polled stop flag and an overall deadline both end the wait by aborting the reply,
 * which also emits finished, so the loop has a single way out. The result is then read from the
 * reply's status and error.
 */
#include "Platform/CrashReport/CrashReportUpload.h"

#include "Platform/Download/StreamedDownload.h"
#include "Platform/Log.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace quill {
namespace {

const QLoggingCategory& uploadLog() { return logCategory("CrashReporter"); }

}  // namespace

CrashReportUploadResult uploadCrashReport(const QUrl& endpoint, const QByteArray& report,
                                          std::chrono::milliseconds timeout, const std::atomic<bool>* stop) {
    if (!StreamedDownload::isAllowedAddress(endpoint)) {
        qCWarning(uploadLog()) << "Crash report endpoint refused: only https addresses are used";
        return CrashReportUploadResult::rejected;
    }
    QNetworkAccessManager manager;
    manager.setCookieJar(nullptr);
    QNetworkRequest request(endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Zero would switch Qt's transfer timeout off, hence at least 1 ms.
    request.setTransferTimeout(int(std::max<qint64>(1, timeout.count())));

    QEventLoop loop;
    QNetworkReply* reply = manager.post(request, report);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer stopPoll;
    QObject::connect(&stopPoll, &QTimer::timeout, &loop, [&] {
        if (stop && stop->load()) reply->abort();
    });
    stopPoll.start(20);
    // Caps the whole transfer, where the transfer timeout above restarts whenever bytes move.
    QTimer::singleShot(timeout, &loop, [reply] { reply->abort(); });
    // A quit() sent before exec() is lost, so a reply that has already finished must not enter the
    // loop.
    if (!reply->isFinished()) loop.exec();
    stopPoll.stop();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const auto error = reply->error();
    reply->deleteLater();
    // A redirect that is not followed ends without an error, so a 302 is caught by the status
    // range; with no HTTP reply the status is 0.
    if (error == QNetworkReply::NoError && status >= 200 && status <= 299) return CrashReportUploadResult::sent;
    qCInfo(uploadLog()) << "Crash report not sent: status" << status << "error" << error;
    return CrashReportUploadResult::failed;
}

}  // namespace quill

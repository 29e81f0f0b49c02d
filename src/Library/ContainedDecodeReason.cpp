/*
 * Turns a decode worker's failure into the localisation key to show. containedFirstReadRefusal
 * makes the read and sends its error through the same mapping, so a cancelled read gives none,
 * just as a successful one does.
 */
#include "Library/ContainedDecodeReason.h"

#include "Editor/PhotoLoadFailure.h"

namespace quill {

std::optional<QString> containedDecodeReasonKey(const ContainedDecodeError& error) {
    using Kind = ContainedDecodeError::Kind;
    switch (error.kind) {
    case Kind::decodeFailed: {
        const char* key = photoLoadFailureReasonKey(error.detail.kind);
        // The open's reason can be null, and without the general key the result would hold an
        // empty string instead of a key.
        return QString::fromLatin1(key ? key : "batch.failure.open");
    }
    case Kind::memoryLimit: return QStringLiteral("decoding.reason.memoryLimit");
    case Kind::timeLimit: return QStringLiteral("decoding.reason.timeLimit");
    case Kind::workerFailed: return QStringLiteral("decoding.reason.failed");
    case Kind::workerUnavailable: return QStringLiteral("decoding.reason.noWorker");
    case Kind::cancelled: break;
    }
    return std::nullopt;
}

std::optional<QString> containedFirstReadRefusal(const QString& path) {
    const auto read = DecodeWorkerPool::shared().firstRead(path);
    if (read) return std::nullopt;
    return containedDecodeReasonKey(read.error());
}

}  // namespace quill

/*
 * Turns a system error number into a localisation key and, where there is one, adds its text to a
 * message.
 */
#include "Platform/WriteFailureReason.h"

#include "Platform/L10n.h"

#include <cerrno>

namespace quill {

const char* writeFailureReasonKey(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return "status.writeFailure.noSpace";
    case EROFS: return "status.writeFailure.readOnly";
    case EACCES:
    case EPERM: return "status.writeFailure.noPermission";
    // Callers must test for null; withWriteFailureReason() then returns the message unchanged.
    default: return nullptr;
    }
}

QString withWriteFailureReason(const QString& messageText, int error) {
    const char* reason = writeFailureReasonKey(error);
    return reason ? L10n::format("status.withReason", messageText, L10n::text(reason)) : messageText;
}

}  // namespace quill

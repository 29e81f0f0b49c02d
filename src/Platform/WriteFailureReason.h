#pragma once
#include <QString>

// Why a file could not be written, in the words a person reads after the message
// that says what was not saved or exported: the localisation key for the system's
// error number.
//   ENOSPC, EDQUOT   "status.writeFailure.noSpace"       the disk (or the quota) is full
//   EROFS            "status.writeFailure.readOnly"      the folder is on a read-only file system
//   EACCES, EPERM    "status.writeFailure.noPermission"  the folder may not be written
// Null for every other error, and for 0: the message then stands alone, since a
// reason a person cannot act on only adds words.
//
// withWriteFailureReason(message, error) joins the message's text and the reason's
// through "status.withReason" ("%1: %2"), or gives the message's text alone.
namespace quill {

const char* writeFailureReasonKey(int error);
QString withWriteFailureReason(const QString& messageText, int error);

}  // namespace quill

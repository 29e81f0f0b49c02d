#pragma once
#include "Platform/ImageIO/ImageIOError.h"

namespace quill {

// Why a photo could not be opened, in the words a person reads under
// "status.fileLoadFailed": the localisation key for what the decoder reported.
//   empty               "status.fileLoadReason.empty"
//   notAnImage          "status.fileLoadReason.notAnImage"
//   unsupportedFormat   "status.fileLoadReason.unsupported"
//   truncated, corrupt  "status.fileLoadReason.damaged"
//   tooLarge            "status.fileLoadReason.tooLarge"
//   unreadable          "status.fileLoadReason.unreadable"
// Null for what is no fault of the file (cancelled, an encoder's refusal).
const char* photoLoadFailureReasonKey(ImageIOError::Kind kind);

}  // namespace quill

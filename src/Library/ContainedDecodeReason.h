#pragma once
#include "Render/DecodeWorkerPool.h"

#include <QString>

#include <optional>

// What a person reads when the decode worker could not read a file: the
// localisation key of a ContainedDecodeError.
//   decodeFailed       the open's own reason (photoLoadFailureReasonKey), else "batch.failure.open"
//   memoryLimit        "decoding.reason.memoryLimit"
//   timeLimit          "decoding.reason.timeLimit"
//   workerFailed       "decoding.reason.failed"
//   workerUnavailable  "decoding.reason.noWorker"
//   cancelled          none (no fault of the file)
namespace quill {

std::optional<QString> containedDecodeReasonKey(const ContainedDecodeError& error);

// A batch's first read of `path` made in the shared decode worker: none when the photo
// may be opened, else the key of why not. Blocks; run it on a pool thread.
std::optional<QString> containedFirstReadRefusal(const QString& path);

}  // namespace quill

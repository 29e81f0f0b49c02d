#pragma once
#include "Render/DecodeWorkerLimits.h"

// The decode worker's side of DecodeWorkerProtocol: what quillmarrow-decoder runs.
//
// applyDecodeWorkerLimits() is called once at start, before any request is read:
// no core files, at most two malloc arenas, the pixel pool started (its threads'
// stacks are part of the start-up size), then the address-space limit and the
// handlers that turn an exhausted allocator into exit status kExitMemoryLimit
// (DecodeWorkerLimits.h). serveDecodeRequests() then answers requests one at a time
// until its input ends (0) or a frame cannot be read or written (1); before each
// request it re-arms the processor-time limit.
//
// THREADS. One thread serves; decoders may use the pixel pool. Each request is the
// plain in-process call (loadThumbnail, readImageProperties, openPreviewPayload);
// their errors go back as replies, so only a limit or a crash ends the worker.
namespace quill::decodeworker {

void applyDecodeWorkerLimits(const Limits& limits);
int serveDecodeRequests(int inputFd, int outputFd, const Limits& limits);

}  // namespace quill::decodeworker

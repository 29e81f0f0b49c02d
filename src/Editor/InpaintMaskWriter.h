#pragma once
#include "Editor/InpaintMaskDiskPolicy.h"
#include "Inpainting/InpaintMaskCanvas.h"
#include "Inpainting/InpaintMaskFiles.h"
#include "Platform/Tasks.h"

#include <QString>

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

// The one ordered writer of the photos' companion files (sidecars and mask files).
//
// Every sidecar and mask write and delete of every editor is queued on one writer
// thread and runs in the order it was queued, so a slow write never lands over a
// newer mask or after a delete. What a job writes is decided on the main thread when
// it is queued (InpaintMaskChange holds a copy of the canvas bytes): the job never
// reads an editor, whose canvas may belong to another photo by the time it runs.
// The stored mask of a photo being opened is read on the same queue, so a read
// never sees a file that a write or delete queued before it is about to change.
//
// Threads: inpaintMaskWriter() may be called from any thread; jobs run on the
// writer's own thread. waitForInpaintMaskWrites() blocks its caller until the queue
// is empty.
namespace quill {

SerialQueue& inpaintMaskWriter();
void waitForInpaintMaskWrites();

// What a save does to a photo's mask files.
struct InpaintMaskChange {
    enum class Kind { none, write, remove };
    Kind kind = Kind::none;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;

    // The change that makes the files mirror `canvas` under `policy`: mirrorCanvas
    // writes a painted canvas (a copy of its bytes) and removes the files otherwise;
    // unknown touches nothing.
    static InpaintMaskChange mirroring(InpaintMaskDiskPolicy policy, const std::shared_ptr<InpaintMaskCanvas>& canvas);
};

// Carries the change out for the photo at `photoPath` (on the writer thread).
std::expected<void, InpaintMaskFileError> applyInpaintMaskChange(const QString& photoPath,
                                                                 const InpaintMaskChange& change);

}  // namespace quill

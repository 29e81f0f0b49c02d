/*
 * Splits a mask save in two: mirroring decides from policy and canvas what should happen and
 * copies what is needed, and applyInpaintMaskChange later carries it out on files without touching
 * the canvas.
 */
#include "Editor/InpaintMaskWriter.h"

namespace quill {

SerialQueue& inpaintMaskWriter() {
    // Created on the first call and shared by all callers; the language makes that first
    // initialisation thread-safe.
    static SerialQueue queue;
    return queue;
}

void waitForInpaintMaskWrites() { inpaintMaskWriter().waitForDone(); }

InpaintMaskChange InpaintMaskChange::mirroring(InpaintMaskDiskPolicy policy,
                                               const std::shared_ptr<InpaintMaskCanvas>& canvas) {
    if (policy != InpaintMaskDiskPolicy::mirrorCanvas) return {};
    InpaintMaskChange change;
    // Removal is the starting point, so a missing canvas and an unpainted one both delete the
    // files.
    change.kind = Kind::remove;
    if (!canvas || !canvas->hasPaint()) return change;
    change.kind = Kind::write;
    change.width = canvas->width();
    change.height = canvas->height();
    change.bytes = canvas->bytes();
    return change;
}

std::expected<void, InpaintMaskFileError> applyInpaintMaskChange(const QString& photoPath,
                                                                 const InpaintMaskChange& change) {
    switch (change.kind) {
        case InpaintMaskChange::Kind::none: return {};
        case InpaintMaskChange::Kind::write:
            return writeInpaintMaskFile(photoPath, change.width, change.height, change.bytes);
        case InpaintMaskChange::Kind::remove: return deleteInpaintMaskFiles(photoPath);
    }
    return {};
}

}  // namespace quill

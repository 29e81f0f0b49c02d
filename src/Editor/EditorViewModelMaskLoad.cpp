// EditorViewModel: loading the open photo's stored inpainting mask.
#include "Editor/EditorViewModel.h"
#include "Editor/InpaintMaskWriter.h"

namespace quill {

void EditorViewModel::startInpaintMaskLoad() { (void)startInpaintMaskLoadTask(); }

QCoro::Task<> EditorViewModel::loadInpaintMaskAndWait() {
    const auto self = shared_from_this();
    const TaskHandle loading = startInpaintMaskLoadTask();
    if (loading.isValid()) co_await loading.wait();
}

TaskHandle EditorViewModel::startInpaintMaskLoadTask() {
    if (!sourceImageURL_) return {};
    const auto size = workingImagePixelSize();
    if (!size) return {};
    inpaintMaskLoadTask_.cancel();
    const TaskHandle task = TaskHandle::start(
        [weak = weak_from_this(), url = *sourceImageURL_, size = *size, session = loadSession_](CancellationToken token) {
            return loadStoredInpaintMask(weak, url, size, session, token);
        });
    setInpaintMaskLoadTask(task.isFinished() ? TaskHandle() : task);
    return task;
}

QCoro::Task<> EditorViewModel::loadStoredInpaintMask(std::weak_ptr<EditorViewModel> weak, QString url, QSize size,
                                                     QUuid session, CancellationToken task) {
    // Read on the companion-file writer, so that the read comes after every write
    // and delete queued before it (Clear Mask queues its delete without waiting).
    // With the photo's size, a mask file of another size is refused from its header:
    // a small hostile file declaring a huge mask is never inflated.
    const InpaintMaskCodec::MaskSize expected{size.width(), size.height()};
    auto reading = inpaintMaskWriter().submit([url, expected] { return readStoredInpaintMask(url, expected); });
    StoredInpaintMask stored = co_await reading;
    if (task.isCancelled()) co_return;
    const auto model = weak.lock();
    if (!model || model->loadSession_ != session || model->sourceImageURL_ != url) co_return;
    model->applyStoredInpaintMask(std::move(stored), size);
    if (model->inpaintMaskLoadTask_.token() == task) model->setInpaintMaskLoadTask({});
}

void EditorViewModel::applyStoredInpaintMask(StoredInpaintMask stored, const QSize& expected) {
    // A mask file this version cannot read is not "no mask": saves leave it alone
    // (policy unknown) until a stroke takes the mask over.
    if (stored.unreadableFound) {
        setStatusMessage(StatusMessage("status.maskUnreadable"));
        storedMaskSetAside_ = true;
    }
    const InpaintMaskDiskPolicy found =
        stored.unreadableFound ? InpaintMaskDiskPolicy::unknown : InpaintMaskDiskPolicy::mirrorCanvas;
    if (stored.otherSizeFound) {
        setInpaintMaskDiskPolicy(InpaintMaskDiskPolicy::unknown);  // left on disk, not shown
        storedMaskSetAside_ = true;
        return;
    }
    if (!stored.mask) {
        setInpaintMaskDiskPolicy(found);
        return;
    }
    auto& mask = *stored.mask;
    if (mask.width != expected.width() || mask.height != expected.height() || workingImagePixelSize() != expected) {
        setInpaintMaskDiskPolicy(InpaintMaskDiskPolicy::unknown);  // left on disk, not shown
        storedMaskSetAside_ = true;
        return;
    }
    setInpaintMaskCanvas(InpaintMaskCanvas::create(mask.width, mask.height, std::move(mask.bytes)));
    updateHasInpaintMask();
    setInpaintMaskDiskPolicy(found);
    if (pendingInpaintBakeFromSidecar_ || inpaintApplied_) setInpaintMaskVisible(false);
    refreshInpaintMaskOverlay(false);
}

}  // namespace quill

/*
 * Fills the thumbnail cache and empties it when memory runs short. A load waits for a limiter
 * slot, decodes, and stores its image only if neither the generation nor the entry's revision
 * changed meanwhile; the memory handler raises that generation and asks for a reload.
 */
#include "Library/MacWorkspaceModel.h"

#include "Editor/EditorViewModel.h"
#include "Library/ThumbnailImageLoading.h"
#include "Library/ThumbnailLoadLimiter.h"

namespace quill {

QCoro::Task<> MacWorkspaceModel::loadThumbnail(QString url, CancellationToken token) {
    const auto entry = thumbnailCache_.entry(url);
    if (entry->hasImage() || token.isCancelled()) co_return;
    const std::uint64_t revision = entry->revision();
    const int generation = thumbnailGeneration_;
    const std::weak_ptr<MacWorkspaceModel> weak = weak_from_this();

    auto& limiter = ThumbnailLoadLimiter::shared();
    if (!co_await limiter.acquire(token)) co_return;
    if (token.isCancelled()) {
        limiter.release();
        co_return;
    }
    std::optional<Bitmap> image;
    try {
        image = co_await startThumbnailImageLoad(url, token);
    } catch (...) {
        image.reset();  // a failed decode leaves the placeholder
    }
    // Reached after a failed decode too, because the exception is caught above; a slot not given
    // back would hold up later loads.
    limiter.release();

    const auto self = weak.lock();
    if (!self || !image || token.isCancelled()) co_return;
    if (self->thumbnailGeneration_ != generation || entry->revision() != revision) co_return;
    self->thumbnailCache_.setImage(*image, url);
}

void MacWorkspaceModel::handleMemoryPressure() {
    if (const auto viewModel = editor_->viewModel()) viewModel->discardPixelUndoHistory();
    thumbnailCache_.removeAll();
    setThumbnailGeneration(thumbnailGeneration_ + 1);
    setThumbnailsNeedReload(true);
}

}  // namespace quill

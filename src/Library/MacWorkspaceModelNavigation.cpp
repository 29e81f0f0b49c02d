// Moving through the listing: the ordered highlight, the keyboard anchor, arrow
// keys in the gallery, next and previous photo, and the switch between the
// gallery and the single-photo view.
#include "Library/MacWorkspaceModel.h"

#include "Library/LibraryPaths.h"

#include <algorithm>

namespace quill {

// The highlight is a set with no order, so the order comes from walking the listing. In the
// gallery the filtered list is walked, and highlighted photos the filter hides are left out. The
// set holds standardized paths, while the result holds the urls as the listing spells them.
std::vector<QString> MacWorkspaceModel::orderedSelectedImageURLs() const {
    const std::vector<ImageFileItem> shown = isGalleryMode_ ? filteredImageFiles() : imageFiles_;
    std::vector<QString> ordered;
    for (const ImageFileItem& item : shown) {
        if (selectedImageURLs_.contains(standardizedPath(item.url))) ordered.push_back(item.url);
    }
    return ordered;
}

// Picks the photo that keyboard moves start from: a lone highlighted photo, else the last
// highlighted one in listing order, else the current photo. A candidate the filter hides is passed
// over. The result may be a standardized path or a listing url, so compare it through
// standardizedPath, as selectionAnchorIndex does.
std::optional<QString> MacWorkspaceModel::selectionAnchorItem() const {
    const std::vector<ImageFileItem> items = filteredImageFiles();
    if (items.empty()) return std::nullopt;
    const auto listed = [&](const QString& path) {
        const QString id = standardizedPath(path);
        return std::any_of(items.begin(), items.end(),
                           [&](const ImageFileItem& item) { return standardizedPath(item.url) == id; });
    };
    if (selectedImageURLs_.size() == 1 && listed(*selectedImageURLs_.begin())) return *selectedImageURLs_.begin();
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
        if (selectedImageURLs_.contains(standardizedPath(item->url))) return item->url;
    }
    if (selectedImageURL_ && listed(*selectedImageURL_)) return selectedImageURL_;
    return std::nullopt;
}

// Pass the list from filteredImageFiles, because the anchor is chosen from that list and the index
// is meant for it. -1 stands for no anchor as well as for an anchor missing from items.
int MacWorkspaceModel::selectionAnchorIndex(const std::vector<ImageFileItem>& items) const {
    const std::optional<QString> anchor = selectionAnchorItem();
    if (!anchor) return -1;
    const QString id = standardizedPath(*anchor);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (standardizedPath(items[i].url) == id) return int(i);
    }
    return -1;
}

// A vertical step counts as one row of columns. With 10 photos in 4 columns, dy = 1 from index 7
// gives 11, which is clamped to 9. Without an anchor, any key highlights the first photo.
void MacWorkspaceModel::moveGallerySelection(int dx, int dy) {
    const std::vector<ImageFileItem> items = filteredImageFiles();
    if (items.empty()) return;
    // At least one column, so that a vertical step still moves when the count is 0.
    const qint64 columns = std::max(galleryColumnCount_, 1);
    const int anchor = selectionAnchorIndex(items);
    // 64-bit arithmetic: a huge column count or step cannot overflow before the clamp.
    const qint64 last = qint64(items.size()) - 1;
    const int target =
        anchor < 0 ? 0 : int(std::clamp(qint64(anchor) + qint64(dx) + qint64(dy) * columns, qint64(0), last));
    // With several photos highlighted, a key press that cannot move still goes on, to narrow the
    // highlight to the anchor.
    if (target == anchor && selectedImageURLs_.size() == 1) return;
    setSelectedImageURLs({standardizedPath(items[std::size_t(target)].url)});
}

// Steps through the whole listing, ignoring the gallery filter, and waits for the open to end.
// False means there was nowhere to go or another photo became current meanwhile; true does not
// tell whether the photo could be read.
QCoro::Task<bool> MacWorkspaceModel::selectAdjacentImage(int offset) {
    if (imageFiles_.empty()) co_return false;
    const int count = int(imageFiles_.size());
    int current = -1;
    if (selectedImageURL_) {
        for (int i = 0; i < count; ++i) {
            if (imageFiles_[std::size_t(i)].url == *selectedImageURL_) {
                current = i;
                break;
            }
        }
    }
    int target = 0;
    if (current >= 0) {
        // At index 4 of 5 photos an offset of 1 clamps back to 4, which ends the call without
        // reopening the photo.
        target = std::clamp(current + offset, 0, count - 1);
        if (target == current) co_return false;
    } else {
        // With no current photo in the listing, forward starts at the first photo and backward at
        // the last.
        target = offset >= 0 ? 0 : count - 1;
    }
    // A copy, because the listing can change during the await while the url is still compared at
    // the end.
    const QString url = imageFiles_[std::size_t(target)].url;
    // Held across the await: the open task may be the last other owner.
    const std::shared_ptr<MacWorkspaceModel> self = shared_from_this();
    selectImage(url);
    if (openImageTask_.isValid()) {
        auto opening = openImageTask_.wait();
        co_await opening;
    }
    co_return selectedImageURL_ == url;
}

void MacWorkspaceModel::showGallery() {
    setIsFocusPreview(false);
    setIsGalleryMode(true);
}

void MacWorkspaceModel::showSingleImage() {
    setIsGalleryMode(false);
    // The workspace is held only while choosing; the open task holds it itself.
    TaskHandle::start([weak = weak_from_this()](CancellationToken) -> QCoro::Task<> {
        TaskHandle opening;
        // The strong pointer lives for this statement alone, so waiting below does not keep the
        // workspace alive.
        if (const auto self = weak.lock()) opening = self->openShownPhoto();
        if (!opening.isValid()) co_return;
        auto waiting = opening.wait();
        co_await waiting;
    });
}

// Tries the current photo, then the saved one, then the first in the listing. An empty handle
// tells the caller there is nothing to wait for.
TaskHandle MacWorkspaceModel::openShownPhoto() {
    if (isGalleryMode_) return {};
    if (selectedImageURL_ && listedImageURL(*selectedImageURL_)) {
        const std::optional<QString> shown = editor_->sourceImageURL();
        if (shown && standardizedPath(*shown) == standardizedPath(*selectedImageURL_) && editor_->hasPhoto())
            return {};
        // The photo is already the current one, so without the true flag requestOpen would stop
        // after setting the highlight and the editor would stay as it is.
        requestOpen(*selectedImageURL_, true);
    } else if (const auto saved = savedSelectedImageURL(); saved && listedImageURL(*saved)) {
        selectImage(*listedImageURL(*saved));
    } else if (!imageFiles_.empty()) {
        selectImage(imageFiles_.front().url);
    } else {
        return {};
    }
    return openImageTask_;
}

}  // namespace quill

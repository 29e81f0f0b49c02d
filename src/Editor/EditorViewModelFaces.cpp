// EditorViewModel: the face list of the open photo — detection and count, the
// user's switches, the face rectangles a restore works on — and the paste of
// restored faces.
#include "Editor/EditorViewModel.h"

#include "Editor/RectConversion.h"
#include "Restoration/FaceCompositing.h"
#include "Restoration/FaceRestoreService.h"

#include <algorithm>

namespace quill {
namespace {

using DetectionResult = std::optional<std::vector<Rect>>;  // none: detection failed

// Runs on a pool thread: the service and image are copies.
DetectionResult detect(const FaceRestoreService& service, const Image& image) {
    auto faces = service.detectFaces(image);
    if (!faces) return std::nullopt;
    return std::move(*faces);
}

}  // namespace

// ---- detection and count ----

QCoro::Task<> EditorViewModel::refreshFaceCount(CancellationToken cancellation) {
    return detectFaceList(weak_from_this(), std::move(cancellation));
}

QCoro::Task<> EditorViewModel::detectFaceList(std::weak_ptr<EditorViewModel> weak, CancellationToken cancellation) {
    auto model = weak.lock();
    if (!model) co_return;
    const QUuid session = model->loadSession_;
    const std::optional<Image>* source = &model->importedFullCI_;
    if (!*source) source = &model->previewCIImage_;
    if (!*source) source = &model->fullCIImage_;
    if (!*source) {
        if (cancellation.isCancelled()) co_return;
        model->setDetectedFaces({});
        model->setFaceCount(0);
        model->setFaceDetectionExtent(QRectF());
        co_return;
    }
    const Image image = **source;
    const QRectF extent = toQRectF(image.extent().integral());
    FaceRestoreService service(model->services_.faceDetector, model->faceRestoreModel_);
    model.reset();  // the model is not held while the detector runs

    auto detecting = runInPool([service, image] { return detect(service, image); });
    const DetectionResult detected = co_await detecting;

    model = weak.lock();
    if (!model || cancellation.isCancelled() || model->loadSession_ != session) co_return;
    model->applyDetectedFaces(detected, extent);
}

void EditorViewModel::applyDetectedFaces(const std::optional<std::vector<Rect>>& detected, const QRectF& extent) {
    if (!detected) {
        // The list goes, but the user's switches stay known to the next restore,
        // save and detection.
        if (!pendingDisabledFaces_) {
            auto disabled = disabledFaceRecords();
            if (!disabled.empty()) setPendingDisabledFaces(std::move(disabled));
        }
        setDetectedFaces({});
        setFaceCount(0);
        return;
    }
    const std::vector<QRectF> found = toQRects(*detected);
    if (pendingDisabledFaces_) {
        setDetectedFaces(FaceSelection::makeFaces(found, *pendingDisabledFaces_, extent));
        setPendingDisabledFaces(std::nullopt);
    } else {
        setDetectedFaces(FaceSelection::carryOverSelection(detectedFaces_, found));
    }
    setFaceDetectionExtent(extent);
    setFaceCount(int(detectedFaces_.size()));
}

// ---- the user's switches ----

void EditorViewModel::toggleDetectedFace(const QUuid& id) {
    const auto found = std::ranges::find(detectedFaces_, id, &SelectableFace::id);
    if (found == detectedFaces_.end()) return;
    found->isEnabled = !found->isEnabled;
    Q_EMIT detectedFacesChanged();
}

// ---- face rectangles of a restore ----

std::optional<std::vector<Rect>> EditorViewModel::faceBoxes(bool allFaces, const Rect& target) const {
    if (detectedFaces_.empty() || !(faceDetectionExtent_.width() > 1)) return std::nullopt;
    const auto faces = FaceSelection::rescaled(detectedFaces_, faceDetectionExtent_, toQRectF(target));
    return toRects(FaceSelection::rects(faces, !allFaces));
}

QCoro::Task<std::vector<Rect>> EditorViewModel::restoreFaceRegions(
    Image image, bool enabledOnly, RestoreFaceMode faceMode, std::optional<std::vector<SelectableFace>> givenFaces) {
    if (faceMode.kind() == RestoreFaceMode::Kind::off) co_return std::vector<Rect>{};
    const bool onlyEnabled = faceMode.kind() == RestoreFaceMode::Kind::gfpgan && enabledOnly;
    if (givenFaces) co_return toRects(FaceSelection::rects(*givenFaces, onlyEnabled));

    const Rect extent = image.extent().integral();
    if (auto boxes = faceBoxes(!onlyEnabled, extent)) co_return std::move(*boxes);

    // No face list to go by (none found yet, or the last detection failed): find
    // the faces now. Switches kept from a sidecar or a failed detection still count.
    std::optional<std::vector<SidecarDisabledFace>> disabled;
    if (onlyEnabled) disabled = pendingDisabledFaces_;
    FaceRestoreService service(services_.faceDetector, faceRestoreModel_);
    auto detecting = runInPool([service, image] { return detect(service, image); });
    // Nothing of the model is touched from here on, so it may go meanwhile.
    const DetectionResult detected = co_await detecting;
    if (!detected) co_return std::vector<Rect>{};
    if (!disabled || disabled->empty()) co_return *detected;
    const auto faces = FaceSelection::makeFaces(toQRects(*detected), *disabled, toQRectF(extent));
    co_return toRects(FaceSelection::rects(faces, true));
}

// ---- pasting restored faces ----

QCoro::Task<Image> EditorViewModel::compositeFacesDetached(std::vector<RestoredFaceCrop> crops, Image image,
                                                           double scale) {
    auto pasting = runInPool([crops = std::move(crops), image = std::move(image), scale] {
        return pasteRestoredFaces(crops, image, 1.0, scale);
    });
    co_return co_await pasting;
}

}  // namespace quill

// EditorViewModel: creation, teardown, memory pressure, the clean snapshot and the
// small state queries of the model's own state.
#include "Editor/EditorViewModel.h"

#include "Editor/AIBakeModels.h"
#include "Editor/InstalledRestorationModels.h"
#include "Editor/RestoreRunModels.h"
#include "Editor/StandardLensBlurRendering.h"
#include "Editor/UnsavedEdits.h"
#include "Restoration/FaceDetection.h"
#include "Restoration/LensBlurCache.h"

#include "Platform/L10n.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Observable.h"
#include "Render/LUTCubeCache.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace quill {
namespace {

// Fills each empty service with its default so that the model can use them without null checks.
// `operations` and `activeProfile` stay as given: an empty `operations` is what sends the bakes
// below to the editor's own models.
EditorServices completed(EditorServices services) {
    if (!services.lutProvider) services.lutProvider = &LUTCubeCache::shared();
    if (!services.models) services.models = std::make_shared<InstalledRestorationModels>();
    if (!services.faceDetector) services.faceDetector = std::make_shared<HybridFaceDetector>();
    if (!services.lensBlur) services.lensBlur = std::make_shared<StandardLensBlurRendering>();
    if (!services.emptyLensBlurDepthCache) services.emptyLensBlurDepthCache = [] { LensBlurCache::reset(); };
    if (!services.lookupBake) services.lookupBake = &AIBakeDiskCache::lookup;
    if (!services.bakeModels) services.bakeModels = std::make_shared<AIBakeModels>();
    if (!services.restoreModels) services.restoreModels = std::make_shared<RestoreRunModels>();
    if (!services.openPreviewPayload) services.openPreviewPayload = &quill::openPreviewPayload;
    if (!services.loadOrientedImage) services.loadOrientedImage = &quill::loadOrientedImage;
    return services;
}

}  // namespace

std::shared_ptr<EditorViewModel> EditorViewModel::create(EditorServices services) {
    // Q_ASSERT is compiled out of release builds unless forced on, and the check needs an existing
    // QCoreApplication.
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    auto model = std::make_shared<EditorViewModel>(Passkey{}, std::move(services));
    model->observeMemoryPressure();  // needs the shared pointer for its weak reference
    // Kept edits count as unsaved: their coming or going changes what is clean.
    QObject::connect(&UnsavedEdits::shared(), &UnsavedEdits::changed, model.get(),
                     [raw = model.get()] { Q_EMIT raw->cleanSnapshotChanged(); });
    return model;
}

// Members are initialised in the order the class declares them, and several depend on it:
// services_ must be complete before pipeline_ and the saved face model read it, faceRestoreModel_
// precedes its copy in selectedFaceModel_, and faceEngineLabel_ precedes the two labels copied
// from it. Reordering the declarations would read unset members.
EditorViewModel::EditorViewModel(Passkey, EditorServices services)
    : services_(completed(std::move(services))),
      pipeline_(*services_.lutProvider),
      previewRenderSerializer_(std::make_unique<PreviewRenderSerializer>()),
      faceRestoreModel_(services_.models->savedFaceModel()),
      selectedFaceModel_(faceRestoreModel_),
      faceEngineLabel_(L10n::text("engine.classic")),
      denoiseEngineLabel_(faceEngineLabel_),
      deblurEngineLabel_(faceEngineLabel_),
      srEngineLabel_(L10n::text("engine.lanczos")),
      loadSession_(QUuid::createUuid()) {}

EditorViewModel::~EditorViewModel() {
    // Tasks are not cancelled here: a running operation holds the model strongly,
    // and a task that holds it weakly finds it gone and stops.
    if (memoryPressureObserver_) QObject::disconnect(memoryPressureObserver_);
}

void EditorViewModel::observeMemoryPressure() {
    // A strong pointer in the observer would keep the model alive for good, since the observer is
    // removed only by the destructor.
    std::weak_ptr<EditorViewModel> weak = weak_from_this();
    memoryPressureObserver_ = NotificationCenter::shared().observe(
        QString::fromUtf8(Notifications::kDidReceiveMemoryPressure), this, [weak](const QVariantMap&) {
            // Runs as separate main-thread work, never inside a method of the model.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weak] {
                    // The model may be destroyed between the posting and the running of this work;
                    // lock() then gives null, and otherwise holds the model through the call.
                    if (auto model = weak.lock()) model->discardPixelUndoHistory();
                },
                Qt::QueuedConnection);
        });
}

void EditorViewModel::discardPixelUndoHistory() {
    // The redo stack goes as a whole, its adjustments entries included.
    setRedoStack({});
    std::vector<EditorUndoEntry> kept;
    for (auto& entry : undoStack_) {
        // Kept entries are moved out, so undoStack_ holds emptied ones until setUndoStack replaces
        // it; nothing may read it in between. Adjustments A, a bake, adjustments B become A, B.
        if (!entry.isPixelBake()) kept.push_back(std::move(entry));
    }
    setUndoStack(std::move(kept));
}

// ---- clean snapshot ----

void EditorViewModel::markClean() {
    // The results are gathered with |= and not ||, which would skip the remaining copies after the
    // first change. One signal then covers all nine values.
    bool changed = false;
    changed |= setIfChanged(cleanAdjustments_, adjustments_);
    changed |= setIfChanged(cleanFaceRestoreApplied_, faceRestoreApplied_);
    changed |= setIfChanged(cleanDenoiseBakeApplied_, denoiseBakeApplied_);
    changed |= setIfChanged(cleanDenoise_, committedDenoise_);
    changed |= setIfChanged(cleanDeblurBakeApplied_, deblurBakeApplied_);
    changed |= setIfChanged(cleanSuperResScale_, superResScale_);
    changed |= setIfChanged(cleanBackgroundRemoved_, backgroundRemoved_);
    changed |= setIfChanged(cleanInpaintApplied_, inpaintApplied_);
    changed |= setIfChanged(cleanColorizeApplied_, colorizeApplied_);
    if (changed) Q_EMIT cleanSnapshotChanged();
}

// ---- restore settings ----

RestoreConfiguration EditorViewModel::currentRestoreConfiguration() const {
    // The optional itself is tested, so a pending list that is present but empty still wins over
    // the detected faces.
    return {.faceMode = faceMode_,
            .faceModel = selectedFaceModel_,
            .deblurMode = deblurMode_,
            .scale = restoreScaleChoice_,
            .useRealESRGAN = useRealESRGAN_,
            .esrganBlend = esrganBlend_,
            .disabledFaces = pendingDisabledFaces_ ? *pendingDisabledFaces_ : disabledFaceRecords()};
}

std::vector<SidecarDisabledFace> EditorViewModel::disabledFaceRecords() const {
    // The negated test also refuses a NaN width, and it covers the default rectangle, whose width
    // is 0 and gives nothing to normalise by.
    if (!(faceDetectionExtent_.width() > 1)) return {};
    return FaceSelection::records(detectedFaces_, faceDetectionExtent_);
}

bool EditorViewModel::neuralDenoiseNeedsApply() const {
    if (!(neuralDenoiseStrength_ >= 1)) return false;
    // The flag and the settings must both agree, because a denoise can be committed before it is
    // baked. With neural 10 baked, a strength of 10 needs nothing and 12 needs a run; a strength
    // of 0.5 has already returned false above.
    const bool alreadyBaked = denoiseBakeApplied_ && committedDenoise_.method == DenoiseBakeMethod::neural &&
                              committedDenoise_.strength == neuralDenoiseStrength_;
    return !alreadyBaked;
}

double EditorViewModel::applyLiveDenoiseAmount(double amount, EditAdjustments& value) const {
    // std::clamp passes a NaN through, so without this line it would be stored in the adjustments.
    if (std::isnan(amount)) amount = 0;
    // The method is read from the model's current adjustments, not from `value`, which is only
    // written to.
    if (adjustments_.liveDenoiseMethod == LiveDenoiseMethod::wavelet) {
        // An amount of 12.5 is stored as 13, and 40 as 35.
        const double strength = std::clamp(std::round(amount), 0.0, 35.0);
        value.waveletDenoiseStrength = strength;
        return strength;
    }
    if (!adjustments_.liveDenoiseMethod) value.liveDenoiseMethod = LiveDenoiseMethod::smoothing;
    const double denoise = std::clamp(amount, 0.0, 1.0);
    value.denoise = denoise;
    return denoise;
}

void EditorViewModel::syncNeuralDenoiseSelection() {
    setNeuralDenoiseSelected(false);
    // Only a neural denoise lends its strength: a committed wavelet denoise of 4 still puts the
    // control at 10.
    setNeuralDenoiseStrength(committedDenoise_.method == DenoiseBakeMethod::neural ? committedDenoise_.strength : 10);
}

bool EditorViewModel::hasDenoiseResult() const {
    // Goes by the committed method and not by denoiseBakeApplied_, so a denoise counts before its
    // pixels are baked.
    if (committedDenoise_.method) return true;
    return std::ranges::any_of(undoStack_, [](const auto& e) { return e.isPixelBake(AIPixelBakeKind::denoise); });
}

bool EditorViewModel::hasRestoreBakeResult() const {
    // The deblur is judged by the applied configuration, not by the panel's current deblurMode_,
    // so merely choosing a mode does not count as a result.
    return faceRestoreApplied_ || superResScale_ > 1 ||
           (appliedRestoreConfiguration_ && appliedRestoreConfiguration_->deblurMode != RestoreDeblurMode::off);
}

bool EditorViewModel::undoHasRestoreBake() const {
    // Looks at the undo stack alone: a restore that was undone has moved to the redo stack and no
    // longer counts.
    return std::ranges::any_of(undoStack_, [](const auto& e) { return e.isPixelBake(AIPixelBakeKind::restore); });
}

void EditorViewModel::selectedToolDidChange() {
    if (selectedTool_ != EditorTool::lensBlur) setIsSettingFlashHotspot(false);
}

// ---- operations ----
// The restore run is EditorViewModelRestoreRun.cpp. Each holds the model for the length of the run, so that the operation (and this
// frame) may outlive every other reference. None runs on a photo whose full image
// is not in place yet.

QCoro::Task<> EditorViewModel::runInpaint(bool replay, CancellationToken cancellation) {
    // This local lives in the coroutine frame, so the model cannot be destroyed while the run is
    // suspended. It has to be taken before the first co_await.
    auto self = shared_from_this();
    if (refusesBakeWhileLoading()) co_return;
    // The copied pointer keeps the operations object alive across the await.
    if (auto operations = services_.operations) {
        co_await operations->runInpaint(self, replay);
    } else {
        // An operation that already holds isProcessing (a restore rebuilding its later
        // bakes) keeps it; otherwise the run raises and lowers it.
        co_await inpaintWithModel(!isProcessing_, cancellation);
    }
}

QCoro::Task<> EditorViewModel::runColorizeBake(bool marksProcessing, CancellationToken cancellation) {
    auto self = shared_from_this();
    if (refusesBakeWhileLoading()) co_return;
    if (auto operations = services_.operations) {
        co_await operations->runColorizeBake(self, marksProcessing);
    } else {
        // With marksProcessing false, isProcessing is neither raised nor lowered here, which lets
        // a longer run that already holds it include this bake.
        co_await colorizeWithModel(marksProcessing, cancellation);
    }
}

QCoro::Task<> EditorViewModel::applyDeblurBake(bool marksProcessing, CancellationToken cancellation) {
    auto self = shared_from_this();
    if (refusesBakeWhileLoading()) co_return;
    if (auto operations = services_.operations) {
        co_await operations->applyDeblurBake(self, marksProcessing);
    } else {
        // Deblurring on this path sets toolDeblurApplied as well as deblurBakeApplied, which keeps
        // it distinct from a deblur made by a restore.
        co_await deblurWithModel(marksProcessing, cancellation);
    }
}

// The profile run is EditorViewModelProfileRun.cpp.

}  // namespace quill

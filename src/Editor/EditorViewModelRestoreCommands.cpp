// EditorViewModel: the queries behind the restore panel's buttons, the two resets
// that take the newest restore or inpainting bake out, and the working size text.
#include "Editor/EditorViewModel.h"

#include "Platform/L10n.h"

#include <cmath>
#include <ranges>

namespace quill {

bool EditorViewModel::isNeuralDenoiseModelMissing() const {
    const auto selected = selectedDenoiseSettings();
    // A choice in the panel goes before the committed state. A selection without a method gives
    // false here, since removing denoise needs no model.
    const auto method = selected ? selected->method : committedDenoise_.method;
    return method == DenoiseBakeMethod::neural && !models().isNeuralDenoiseModelAvailable();
}

QString EditorViewModel::restoreButtonTitle() const {
    QStringList parts;
    if (const auto denoise = selectedDenoiseSettings()) {
        // A selection with a method means apply, one without a method means remove. The modes
        // text, if there is one, is joined on with a plus sign.
        const QString neural = L10n::text("Neural");
        parts << (denoise->method ? neural + QStringLiteral(" · ") + L10n::text("restore.apply")
                                  : L10n::format("adjust.denoiseRemove", neural));
    }
    if (const auto modes = restoreButtonTitleForModes()) {
        parts << *modes;
    } else if (parts.isEmpty()) {
        return L10n::text("restore.buttonFacesOnly");
    }
    return parts.join(QStringLiteral(" + "));
}

bool EditorViewModel::canApplyRestore() const {
    if (selectedDenoiseSettings()) return true;
    const bool stagePending = (faceMode_.kind() == RestoreFaceMode::Kind::gfpgan && enabledFaceCount() > 0) ||
                              restoreScaleChoice_ > 1 || deblurMode_ != RestoreDeblurMode::off;
    if (!stagePending) return false;
    // With no earlier run to compare against, any pending stage is enough. Otherwise the run is
    // offered only if the choices differ from those last applied.
    if (!lastAppliedRestoreFingerprint_) return true;
    return restoreFingerprint() != *lastAppliedRestoreFingerprint_;
}

bool EditorViewModel::hasRestoreResult() const {
    if (committedDenoise_.method == DenoiseBakeMethod::neural) return true;
    // While a denoise result exists, the undo history is not consulted; only the restore bake
    // itself counts.
    if (hasDenoiseResult()) return hasRestoreBakeResult();
    return undoHasRestoreBake() || hasRestoreBakeResult();
}

std::optional<EditorPixelSnapshot> EditorViewModel::takeNewestPixelBake(AIPixelBakeKind kind) {
    const auto newest = std::ranges::find_if(undoStack_ | std::views::reverse,
                                             [kind](const EditorUndoEntry& e) { return e.isPixelBake(kind); });
    if (newest == (undoStack_ | std::views::reverse).end()) return std::nullopt;
    // Copied out before the erase below destroys the entry.
    EditorPixelSnapshot before = newest->pixelBakeValue()->before;
    // base() of a reverse iterator points one past its element, hence std::prev. With five entries
    // and the newest match at index 2, base() is index 3, so entries 2 to 4 are erased and 0 and 1
    // stay. Steps newer than the bake go with it.
    undoStack_.erase(std::prev(newest.base()), undoStack_.end());
    // The stack was edited in place, so the signal that setUndoStack would give is sent by hand.
    // The redo steps are dropped because they followed on from entries that are now gone.
    Q_EMIT undoStackChanged();
    setRedoStack({});
    return before;
}

void EditorViewModel::resetRestore() {
    if (hasDenoiseResult()) {
        if (hasRestoreResult()) {
            const bool neural = committedDenoise_.method == DenoiseBakeMethod::neural;
            // With a denoise result present, the restore is removed by a new run instead of a
            // snapshot. A method other than neural is passed on with its strength, so that denoise
            // is kept; a neural one is left out of the request.
            RestoreRunRequest request;
            request.trigger = RestoreRunTrigger::restoreRemoved;
            request.denoiseMethod = neural ? std::nullopt : committedDenoise_.method;
            request.denoiseStrength = neural ? 10 : committedDenoise_.strength;
            startRestore(request);
        }
        return;
    }
    const auto before = takeNewestPixelBake(AIPixelBakeKind::restore);
    if (!before) {
        // There is a bake but no undo entry holding the state before it, so only a full reset can
        // take it out.
        if (hasRestoreBakeResult()) resetAllEdits();
        return;
    }
    // Saved before the snapshot is applied, so that a change in the committed denoise can be
    // noticed afterwards.
    const DenoiseSettings denoiseBefore = committedDenoise_;
    applyPixelSnapshot(*before);
    if (committedDenoise_ != denoiseBefore) {
        syncNeuralDenoiseSelection();
        schedulePreviewRender(true);
    }
    setRestoreBakeOnCanvas(false);
    clearAppliedRestoreFingerprint();
    setLastAIPixelBake(remainingPixelBakeKind(AIPixelBakeKind::restore));
    setStatusMessage(StatusMessage("status.reset"));
    syncBakeCache();
}

void EditorViewModel::resetInpaint() {
    const auto before = takeNewestPixelBake(AIPixelBakeKind::inpaint);
    if (!before) {
        discardInpaintBake();
        return;
    }
    applyPixelSnapshot(*before);
    setLastAIPixelBake(remainingPixelBakeKind(AIPixelBakeKind::inpaint));
    setStatusMessage(StatusMessage("status.reset"));
    syncBakeCache();
}

void EditorViewModel::startRestore(RestoreRunRequest request) {
    // A request made while work is in progress is dropped silently, not queued.
    if (isProcessing_ || !restoreTask_.isFinished()) return;
    setRestoreTask(TaskHandle::start([weak = weak_from_this(), request](CancellationToken token) {
        return runStartedRestore(weak, request, token);
    }));
}

// The parameters are taken by value so that the coroutine keeps its own copies across the
// suspension. If the view model is already gone, it ends without doing anything.
QCoro::Task<> EditorViewModel::runStartedRestore(std::weak_ptr<EditorViewModel> weak, RestoreRunRequest request,
                                                 CancellationToken cancellation) {
    auto model = weak.lock();
    if (!model) co_return;
    QCoro::Task<RestoreRunOutcome> run = model->runRestore(request, std::move(cancellation));
    model.reset();  // the run holds the model while it works
    co_await run;
}

std::optional<QString> EditorViewModel::workingDimensionsText() const {
    const auto working = workingImagePixelSize();
    if (!working) return std::nullopt;
    const int w = working->width(), h = working->height();
    if (sourceFileInfo_ && sourceFileInfo_->pixelWidth == w && sourceFileInfo_->pixelHeight == h) return std::nullopt;
    // Sizes are whole pixels, so a difference of 1 on a side counts as rounding and hides the
    // text: 4001 against 4000 shows nothing, 4002 does.
    if (!originalImage_.isNull() && std::abs(w - originalImage_.width()) < 1.5 &&
        std::abs(h - originalImage_.height()) < 1.5)
        return std::nullopt;
    return QStringLiteral("%1 \u00D7 %2 px").arg(w).arg(h);
}

}  // namespace quill

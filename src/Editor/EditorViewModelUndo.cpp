// EditorViewModel: the undo history — recording adjustment and pixel-bake entries,
// and stepping back and forth through them.
#include "Editor/EditorViewModel.h"

#include "Inpainting/AIBakeDiskCache.h"

#include <array>
#include <utility>

namespace quill {

// ---- undo pushes ----

void EditorViewModel::registerAdjustmentUndo() {
    // An open gesture already holds its starting adjustments in gestureBaseline_, and
    // commitAdjustmentGesture pushes them once at the end, so a call during a gesture adds
    // nothing. Outside a gesture the current adjustments are recorded, so the call has to come
    // before the edit changes them.
    if (!gestureBaseline_) pushAdjustmentUndo(adjustments_);
}

// The argument is the state to return to, not the new one. Trimming comes before the signal, so
// listeners see the stack at its final length. The redo entries are dropped because they continued
// from a state this edit has left behind.
void EditorViewModel::pushAdjustmentUndo(const EditAdjustments& adjustments) {
    undoStack_.push_back(EditorUndoEntry::adjustments(adjustments));
    trimUndoStack();
    Q_EMIT undoStackChanged();
    setRedoStack({});
}

// Unlike an adjustment entry, a bake entry carries both sides, so the same entry can serve undo
// and redo without being rebuilt.
void EditorViewModel::pushPixelBakeUndo(AIPixelBakeKind kind, EditorPixelSnapshot before, EditorPixelSnapshot after) {
    undoStack_.push_back(EditorUndoEntry::pixelBake(kind, std::move(before), std::move(after)));
    trimUndoStack();
    Q_EMIT undoStackChanged();
    setRedoStack({});
    setLastAIPixelBake(kind);
}

void EditorViewModel::trimUndoStack() {
    if (undoStack_.size() > std::size_t(maxUndoLevels)) {
        // The oldest entries sit at the front and go first. With one entry over the limit, end() -
        // maxUndoLevels is begin() + 1, so exactly one is erased.
        undoStack_.erase(undoStack_.begin(), undoStack_.end() - maxUndoLevels);
    }
}

// Counterpart of applyBakeFlags, which writes the same fields back. A field added to one belongs
// in the other too, or stepping through history would leave it at its current value.
RestoreBakeFlagSnapshot EditorViewModel::captureBakeFlags() const {
    return {.faceRestoreApplied = faceRestoreApplied_,
            .denoiseBakeApplied = denoiseBakeApplied_,
            .denoise = committedDenoise_,
            .restoreConfiguration = appliedRestoreConfiguration_,
            .deblurBakeApplied = deblurBakeApplied_,
            .toolDeblurApplied = toolDeblurApplied_,
            .superResScale = superResScale_,
            .backgroundRemoved = backgroundRemoved_,
            .colorizeApplied = colorizeApplied_,
            .inpaintApplied = inpaintApplied_};
}

void EditorViewModel::commitAdjustmentGesture() {
    if (!gestureBaseline_) return;
    // Copied out because the next line empties the optional.
    EditAdjustments baseline = *gestureBaseline_;
    setGestureBaseline(std::nullopt);
    // A gesture that ends where it began leaves no entry, and so keeps the redo stack as well.
    if (baseline == adjustments_) return;
    pushAdjustmentUndo(baseline);
}

// ---- stepping ----

void EditorViewModel::undo() { stepHistory(true); }

void EditorViewModel::redo() { stepHistory(false); }

void EditorViewModel::stepHistory(bool undoing) {
    // Returns before the gesture is committed, so a step refused during processing changes nothing
    // at all.
    if (isProcessing_) return;
    // A gesture still open becomes an entry of its own first, so undo takes back that gesture and
    // not the edit before it. For redo, a gesture that changed something clears the redo stack
    // here, and the empty check below then ends the step.
    commitAdjustmentGesture();
    std::vector<EditorUndoEntry>& stack = undoing ? undoStack_ : redoStack_;
    if (stack.empty()) return;
    // The entry leaves its stack before it is applied, so listeners of the signals that follow
    // never find it on both stacks.
    EditorUndoEntry entry = std::move(stack.back());
    stack.pop_back();
    Q_EMIT(undoing ? undoStackChanged() : redoStackChanged());
    applyHistoryEntry(std::move(entry), undoing);
}

// Undoing shows an entry's before side and moves it to the redo stack; redoing shows
// its after side and moves it back.
void EditorViewModel::applyHistoryEntry(EditorUndoEntry entry, bool undoing) {
    std::vector<EditorUndoEntry>& opposite = undoing ? redoStack_ : undoStack_;
    const auto oppositeChanged = [&] { Q_EMIT(undoing ? redoStackChanged() : undoStackChanged()); };
    if (const EditAdjustments* stored = entry.adjustmentsValue()) {
        const EditAdjustments target = *stored;
        // An adjustment entry holds a single state, so the opposite stack gets the current
        // adjustments, not the entry itself. With A stored and B current, undo pushes B for redo
        // and shows A; redo then pushes A and shows B. This must happen before setAdjustments
        // replaces B.
        opposite.push_back(EditorUndoEntry::adjustments(adjustments_));
        oppositeChanged();
        setAdjustments(target);
        applyProfileCropAspect();
        schedulePreviewRender(true);
        return;
    }
    // Relies on an entry without adjustments being a pixel bake. The reference points into entry,
    // so it must not be used after entry is moved to the opposite stack below.
    const EditorUndoEntry::PixelBake& bake = *entry.pixelBakeValue();
    const AIPixelBakeKind kind = bake.kind;
    // Runs before the branches below because they read committedDenoise_ and
    // appliedRestoreConfiguration_, which the snapshot's flags have just set.
    applyPixelSnapshot(undoing ? bake.before : bake.after);
    if (kind == AIPixelBakeKind::denoise) {
        syncNeuralDenoiseSelection();
        // Recomputed in both directions, so after an undo the fingerprint describes the denoise
        // state that was brought back.
        setLastAppliedRestoreFingerprint(restoreFingerprint(committedDenoise_, appliedRestoreConfiguration_));
    } else if (kind == AIPixelBakeKind::restore) {
        // A restore bake can also have changed the committed denoise. Only then do the selection
        // and the preview need to follow.
        if (bake.before.flags.denoise != bake.after.flags.denoise) {
            syncNeuralDenoiseSelection();
            schedulePreviewRender(true);
        }
        setRestoreBakeOnCanvas(!undoing);
        if (undoing) {
            clearAppliedRestoreFingerprint();
        } else {
            setLastAppliedRestoreFingerprint(restoreFingerprint(committedDenoise_, appliedRestoreConfiguration_));
        }
    }
    // After a redo the last bake is the one just shown. After an undo it is worked out from the
    // bake flags, which the snapshot has already put back.
    setLastAIPixelBake(undoing ? remainingPixelBakeKind(kind) : kind);
    opposite.push_back(std::move(entry));
    oppositeChanged();
    if (undoing) setStatusMessage(StatusMessage("status.reset"));
    syncBakeCache();
}

// The flags go first because applyBakeFlags empties the before and after pictures of tools that
// are off. Run after restoreDownstreamSnapshots, it could wipe pictures that were just restored. A
// side without live adjustments or downstream pictures leaves the current adjustments alone, and
// keeps whatever pictures the flags did not clear.
void EditorViewModel::applyPixelSnapshot(const EditorPixelSnapshot& side) {
    applyBakeFlags(side.flags);
    if (side.liveAdjustments) setAdjustments(*side.liveAdjustments);
    if (side.downstream) restoreDownstreamSnapshots(*side.downstream);
    presentWorkingImage(side.image);
}

// Needs the flags of the new state in place, since they decide between storing and dropping. When
// the step leaves no bake, the cached one is invalidated so that it does not outlive the undo.
void EditorViewModel::syncBakeCache() {
    if (!sourceImageURL_) return;
    if (hasAnyPixelBake()) {
        storeBakeInCache();
    } else {
        AIBakeDiskCache::invalidate(*sourceImageURL_);
    }
}

// ---- writing back ----

void EditorViewModel::applyBakeFlags(const RestoreBakeFlagSnapshot& flags) {
    setFaceRestoreApplied(flags.faceRestoreApplied);
    setDenoiseBakeApplied(flags.denoiseBakeApplied);
    setCommittedDenoise(flags.denoise);
    // Tests the members set just above, so it has to follow both setters. Without a denoise bake
    // or a method the label stays as it was.
    if (denoiseBakeApplied_ && committedDenoise_.method) setDenoiseEngineLabel(title(*committedDenoise_.method));
    setAppliedRestoreConfiguration(flags.restoreConfiguration);
    setDeblurBakeApplied(flags.deblurBakeApplied);
    setToolDeblurApplied(flags.toolDeblurApplied);
    setSuperResScale(flags.superResScale);
    setBackgroundRemoved(flags.backgroundRemoved);
    setColorizeApplied(flags.colorizeApplied);
    setInpaintApplied(flags.inpaintApplied);
    // Pictures of a tool that is off would describe a bake no longer on the canvas, so they go
    // together with its pending sidecar bake. When the flag is on, nothing is touched here.
    if (!colorizeApplied_) {
        setColorizeFullCI(std::nullopt);
        setPreColorizeFullCI(std::nullopt);
        setPendingColorizeBakeFromSidecar(false);
    }
    if (!inpaintApplied_) {
        setInpaintLastEngine(std::nullopt);
        setPreInpaintFullCI(std::nullopt);
        setInpaintFullCI(std::nullopt);
        setPendingInpaintBakeFromSidecar(false);
    }
    if (!backgroundRemoved_) {
        setCutoutFullCI(std::nullopt);
        setPreCutoutFullCI(std::nullopt);
    }
    // Follows the tool's own flag, not deblurBakeApplied_: a state with only the latter set still
    // drops these pictures.
    if (!toolDeblurApplied_) {
        setDeblurFullCI(std::nullopt);
        setPreDeblurFullCI(std::nullopt);
        setPendingDeblurBakeFromSidecar(false);
    }
}

// Empty members are written too, so a picture absent from the snapshot is cleared, not kept.
void EditorViewModel::restoreDownstreamSnapshots(const DownstreamBakeSnapshots& s) {
    setPreInpaintFullCI(s.inpaintBefore);
    setInpaintFullCI(s.inpaintAfter);
    setInpaintLastEngine(s.inpaintEngine);
    // An unchanged mask keeps its disk policy. A replaced one switches to mirrorCanvas, so the
    // next save writes the restored mask, or removes the file when the mask is missing or
    // unpainted; under unknown the file would keep the old mask.
    if (inpaintMaskCanvas_ != s.inpaintMask) {
        setInpaintMaskCanvas(s.inpaintMask);
        setInpaintMaskDiskPolicy(InpaintMaskDiskPolicy::mirrorCanvas);
        updateHasInpaintMask();
    }
    setInpaintMaskVisible(s.inpaintMaskVisible);
    setPreColorizeFullCI(s.colorizeBefore);
    setColorizeFullCI(s.colorizeAfter);
    setPreDeblurFullCI(s.deblurBefore);
    setDeblurFullCI(s.deblurAfter);
    setPreCutoutFullCI(s.cutoutBefore);
    setCutoutFullCI(s.cutoutAfter);
}

// A missing canvas and one without paint both count as no mask.
void EditorViewModel::updateHasInpaintMask() {
    setHasInpaintMask(inpaintMaskCanvas_ && inpaintMaskCanvas_->hasPaint());
    // Nothing is left to erase.
    if (!hasInpaintMask_ && inpaintBrushMode_ == InpaintBrushMode::eraser) setInpaintBrushMode(InpaintBrushMode::brush);
}

// The answer follows the fixed order of the list, not the order in which the bakes were made. With
// inpaint undone while colorize and cutout are applied, the result is colorize. Denoise is not a
// candidate, so it is never returned.
std::optional<AIPixelBakeKind> EditorViewModel::remainingPixelBakeKind(AIPixelBakeKind undone) const {
    using K = AIPixelBakeKind;
    const std::array<std::pair<K, bool>, 5> candidates{{{K::restore, restoreBakeOnCanvas_},
                                                        {K::inpaint, inpaintApplied_},
                                                        {K::colorize, colorizeApplied_},
                                                        {K::deblur, deblurBakeApplied_},
                                                        {K::cutout, backgroundRemoved_}}};
    for (const auto& [kind, applied] : candidates) {
        // The undone kind is passed over even if its flag is still set. Undoing a denoise also
        // passes over restore, so with restore and deblur both set the result is deblur.
        if (kind == undone || (undone == K::denoise && kind == K::restore)) continue;
        if (applied) return kind;
    }
    return std::nullopt;
}

}  // namespace quill

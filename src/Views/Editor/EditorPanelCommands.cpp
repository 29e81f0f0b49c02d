#include "Views/Editor/EditorPanelCommands.h"

#include "Editor/EditorViewModel.h"
#include "Model/ProfileStore.h"

#include <qcoro/qcorotask.h>

namespace quill {

namespace {

QCoro::Task<> runInpaintWhenIdle(std::weak_ptr<EditorViewModel> weak) {
    const auto model = weak.lock();
    if (!model || model->isProcessing()) co_return;
    QCoro::Task<> run = model->runInpaint(false);
    co_await run;
}

}  // namespace

EditorModelPanelCommands::EditorModelPanelCommands(std::weak_ptr<EditorViewModel> model) : model_(std::move(model)) {}

bool EditorModelPanelCommands::writeAdjustments(const std::function<void(EditAdjustments&)>& change) {
    const auto model = model_.lock();
    if (!model) return false;
    EditAdjustments updated = model->adjustments();
    change(updated);
    const auto profile = ProfileStore::shared().activeProfile();
    if (const auto locked = profile ? profile->lockedCropAspect() : std::nullopt) updated.cropAspect = *locked;
    if (updated == model->adjustments()) return false;
    model->registerAdjustmentUndo();
    model->setAdjustments(updated);
    model->schedulePreviewRender(false);
    return true;
}

void EditorModelPanelCommands::setAdjustmentGestureActive(bool active) {
    const auto model = model_.lock();
    if (!model) return;
    if (!active) return model->commitAdjustmentGesture();
    if (!model->gestureBaseline()) model->setGestureBaseline(model->adjustments());
}

void EditorModelPanelCommands::selectInpaintBrushMode(InpaintBrushMode mode) {
    if (const auto model = model_.lock()) model->setInpaintBrushMode(mode);
}

void EditorModelPanelCommands::showInpaintMask(bool visible) {
    if (const auto model = model_.lock()) model->setInpaintMaskVisible(visible);
}

void EditorModelPanelCommands::clearInpaintMask() {
    if (const auto model = model_.lock()) model->prepareInpaintMaskCanvas(true);
}

void EditorModelPanelCommands::runInpaint() { runInpaintWhenIdle(model_); }

void EditorModelPanelCommands::resetInpaint() {
    if (const auto model = model_.lock()) model->discardInpaintBake();
}

void EditorModelPanelCommands::autoEnhance() {}

bool EditorModelPanelCommands::offers(Command command) const { return command != Command::autoEnhance; }

}  // namespace quill

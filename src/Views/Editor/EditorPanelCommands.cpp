/*
 * Passes the panels' requests on to the editor, holding it strongly only while a request runs.
 * Once the editor is gone, requests do nothing and writeAdjustments() returns false. Inpainting
 * can outlast its call, as a coroutine.
 */
#include "Views/Editor/EditorPanelCommands.h"

#include "Editor/EditorViewModel.h"

#include <qcoro/qcorotask.h>

namespace quill {

namespace {

QCoro::Task<> runInpaintWhenIdle(std::weak_ptr<EditorViewModel> weak) {
    // This strong pointer lives in the coroutine frame, so the editor survives until the awaited
    // run has ended. The weak pointer is taken by value for the same reason: the frame needs its
    // own copy.
    const auto model = weak.lock();
    // A request made during processing is dropped, not queued.
    if (!model || model->isProcessing()) co_return;
    QCoro::Task<> run = model->runInpaint(false);
    co_await run;
}

}  // namespace

EditorModelPanelCommands::EditorModelPanelCommands(std::weak_ptr<EditorViewModel> model) : model_(std::move(model)) {}

bool EditorModelPanelCommands::writeAdjustments(const std::function<void(EditAdjustments&)>& change) {
    const auto model = model_.lock();
    return model && model->writeAdjustments(change);
}

void EditorModelPanelCommands::setAdjustmentGestureActive(bool active) {
    if (const auto model = model_.lock()) model->setAdjustmentGestureActive(active);
}

void EditorModelPanelCommands::selectInpaintBrushMode(InpaintBrushMode mode) {
    if (const auto model = model_.lock()) model->selectInpaintBrushMode(mode);
}

void EditorModelPanelCommands::showInpaintMask(bool visible) {
    if (const auto model = model_.lock()) model->showInpaintMask(visible);
}

void EditorModelPanelCommands::clearInpaintMask() {
    if (const auto model = model_.lock()) model->prepareInpaintMaskCanvas(true);
}

void EditorModelPanelCommands::runInpaint() { runInpaintWhenIdle(model_); }

void EditorModelPanelCommands::resetInpaint() {
    if (const auto model = model_.lock()) model->resetInpaint();
}

void EditorModelPanelCommands::autoEnhance() {
    if (const auto model = model_.lock()) model->autoEnhance(std::nullopt, true);
}

bool EditorModelPanelCommands::offers(Command) const { return true; }

}  // namespace quill

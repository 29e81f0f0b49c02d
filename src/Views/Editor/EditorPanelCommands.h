#pragma once
#include "Model/EditAdjustments.h"
#include "Model/EditorTool.h"

#include <functional>
#include <memory>

// What the tool panels ask of the editor besides reading its properties: the one
// adjustment write, the drag bracket, and the inpaint and auto-enhance commands.
// The panels hold this interface, never the editor's command members directly, so
// tests can count the calls and the editor's commands plug in at one place.
//
// EditorModelPanelCommands is the implementation on an EditorViewModel: the
// editor's writeAdjustments, setAdjustmentGestureActive, selectInpaintBrushMode,
// showInpaintMask and resetInpaint; clearInpaintMask is prepareInpaintMaskCanvas
// with the photo's mask files deleted; runInpaint starts a task that returns when
// the editor is processing (checked again when it runs) and otherwise awaits the
// editor's runInpaint in the foreground. The editor has no auto-enhance command
// yet: offers(autoEnhance) is false and autoEnhance() does nothing.
// Main thread only; the implementation holds the editor weakly.
namespace quill {

class EditorViewModel;

class EditorPanelCommands {
public:
    enum class Command { autoEnhance, runInpaint, resetInpaint, clearInpaintMask };

    virtual ~EditorPanelCommands() = default;

    // Changes the adjustments by `change` through the write path; true when stored.
    virtual bool writeAdjustments(const std::function<void(EditAdjustments&)>& change) = 0;
    virtual void setAdjustmentGestureActive(bool active) = 0;
    virtual void selectInpaintBrushMode(InpaintBrushMode mode) = 0;
    virtual void showInpaintMask(bool visible) = 0;
    virtual void clearInpaintMask() = 0;
    virtual void runInpaint() = 0;
    virtual void resetInpaint() = 0;
    virtual void autoEnhance() = 0;
    // Whether the editor has the command at all; a panel disables a button it lacks.
    virtual bool offers(Command command) const = 0;
};

class EditorModelPanelCommands final : public EditorPanelCommands {
public:
    explicit EditorModelPanelCommands(std::weak_ptr<EditorViewModel> model);

    bool writeAdjustments(const std::function<void(EditAdjustments&)>& change) override;
    void setAdjustmentGestureActive(bool active) override;
    void selectInpaintBrushMode(InpaintBrushMode mode) override;
    void showInpaintMask(bool visible) override;
    void clearInpaintMask() override;
    void runInpaint() override;
    void resetInpaint() override;
    void autoEnhance() override;
    bool offers(Command command) const override;

private:
    std::weak_ptr<EditorViewModel> model_;
};

}  // namespace quill

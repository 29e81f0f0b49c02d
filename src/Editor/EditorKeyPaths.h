#pragma once
#include "Editor/EditorViewModel.h"

#include <QObject>

#include <functional>
#include <optional>
#include <utility>

// Two-way bindings to the properties of the editor model that the views, menus and
// workspace write directly. A key path names one property by its getter, its write
// and its notify signal, so that a control binds to it in one place: it reads `get`
// when it is built, redraws on `changed`, and writes through `set`.
//
// `set` is the property's setter (an equal value notifies nobody, records no undo
// entry and renders nothing) or, where storing is not enough, the command that does
// more: the brush mode (selectInpaintBrushMode) and the mask visibility
// (showInpaintMask). The adjustments have no key path: controls change them through
// writeAdjustments, framed by setAdjustmentGestureActive while dragging. The
// before/after menu command uses toggleComparing, which always notifies.
//
// THREADS. Main thread only, like the model.
namespace quill {

template <typename T>
struct EditorKeyPath {
    T (*get)(const EditorViewModel&);
    void (*set)(EditorViewModel&, T);
    void (EditorViewModel::*changed)();

    // Calls `onChange` with the new value after every notifying change, for as long
    // as both `model` and `context` live.
    QMetaObject::Connection observe(EditorViewModel& model, const QObject* context,
                                    std::function<void(const T&)> onChange) const {
        return QObject::connect(&model, changed, context,
                                [&model, read = get, onChange = std::move(onChange)] { onChange(read(model)); });
    }
};

namespace EditorKeyPaths {

using M = EditorViewModel;

inline constexpr EditorKeyPath<EditorTool> selectedTool{[](const M& m) { return m.selectedTool(); },
                                                        [](M& m, EditorTool v) { m.setSelectedTool(v); },
                                                        &M::selectedToolChanged};
inline constexpr EditorKeyPath<bool> isSettingFlashHotspot{[](const M& m) { return m.isSettingFlashHotspot(); },
                                                           [](M& m, bool v) { m.setIsSettingFlashHotspot(v); },
                                                           &M::isSettingFlashHotspotChanged};
inline constexpr EditorKeyPath<bool> isComparing{[](const M& m) { return m.isComparing(); },
                                                 [](M& m, bool v) { m.setIsComparing(v); }, &M::isComparingChanged};
inline constexpr EditorKeyPath<std::optional<StatusMessage>> statusMessage{
    [](const M& m) { return m.statusMessage(); },
    [](M& m, std::optional<StatusMessage> v) { m.setStatusMessage(std::move(v)); }, &M::statusMessageChanged};
inline constexpr EditorKeyPath<RestoreFaceMode> faceMode{[](const M& m) { return m.faceMode(); },
                                                         [](M& m, RestoreFaceMode v) { m.setFaceMode(v); },
                                                         &M::faceModeChanged};
inline constexpr EditorKeyPath<int> restoreScaleChoice{[](const M& m) { return m.restoreScaleChoice(); },
                                                       [](M& m, int v) { m.setRestoreScaleChoice(v); },
                                                       &M::restoreScaleChoiceChanged};
inline constexpr EditorKeyPath<bool> useRealESRGAN{[](const M& m) { return m.useRealESRGAN(); },
                                                   [](M& m, bool v) { m.setUseRealESRGAN(v); },
                                                   &M::useRealESRGANChanged};
inline constexpr EditorKeyPath<double> esrganBlend{[](const M& m) { return m.esrganBlend(); },
                                                   [](M& m, double v) { m.setEsrganBlend(v); }, &M::esrganBlendChanged};
inline constexpr EditorKeyPath<bool> neuralDenoiseSelected{[](const M& m) { return m.neuralDenoiseSelected(); },
                                                           [](M& m, bool v) { m.setNeuralDenoiseSelected(v); },
                                                           &M::neuralDenoiseSelectedChanged};
inline constexpr EditorKeyPath<double> neuralDenoiseStrength{[](const M& m) { return m.neuralDenoiseStrength(); },
                                                             [](M& m, double v) { m.setNeuralDenoiseStrength(v); },
                                                             &M::neuralDenoiseStrengthChanged};
inline constexpr EditorKeyPath<double> inpaintEdgeSoftness{[](const M& m) { return m.inpaintEdgeSoftness(); },
                                                           [](M& m, double v) { m.setInpaintEdgeSoftness(v); },
                                                           &M::inpaintEdgeSoftnessChanged};
inline constexpr EditorKeyPath<double> inpaintBrushSize{[](const M& m) { return m.inpaintBrushSize(); },
                                                        [](M& m, double v) { m.setInpaintBrushSize(v); },
                                                        &M::inpaintBrushSizeChanged};
inline constexpr EditorKeyPath<InpaintBrushMode> inpaintBrushMode{
    [](const M& m) { return m.inpaintBrushMode(); }, [](M& m, InpaintBrushMode v) { m.selectInpaintBrushMode(v); },
    &M::inpaintBrushModeChanged};
inline constexpr EditorKeyPath<bool> inpaintMaskVisible{[](const M& m) { return m.inpaintMaskVisible(); },
                                                        [](M& m, bool v) { m.showInpaintMask(v); },
                                                        &M::inpaintMaskVisibleChanged};
inline constexpr EditorKeyPath<bool> didSaveInPlaceSinceOpen{[](const M& m) { return m.didSaveInPlaceSinceOpen(); },
                                                             [](M& m, bool v) { m.setDidSaveInPlaceSinceOpen(v); },
                                                             &M::didSaveInPlaceSinceOpenChanged};

}  // namespace EditorKeyPaths

}  // namespace quill

#pragma once
#include "Editor/DenoiseSettings.h"
#include "Editor/RestoreConfiguration.h"
#include "Inpainting/InpaintMaskCanvas.h"
#include "Inpainting/LaMaInpaintFailure.h"
#include "Model/EditAdjustments.h"
#include "Platform/Imaging/Image.h"
#include "Platform/RawValue.h"

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

// The records of the editor's undo history.
//
// An entry is either the complete adjustments before a change, or a pixel bake:
// what the working image and every bake flag looked like before and after one
// machine-learning bake. Snapshots hold image handles and the mask canvas object
// itself, never copies, so an entry costs a few pointers however large the photo;
// the pixels stay alive as long as some entry (or the editor) refers to them,
// which is why memory pressure drops the pixel-bake entries.
namespace quill {

// The kinds of pixel bake, in this order.
enum class AIPixelBakeKind { colorize, cutout, deblur, restore, denoise, inpaint };

constexpr auto rawValueTable(AIPixelBakeKind) {
    using K = AIPixelBakeKind;
    return std::array{std::pair{K::colorize, "colorize"}, std::pair{K::cutout, "cutout"},
                      std::pair{K::deblur, "deblur"},     std::pair{K::restore, "restore"},
                      std::pair{K::denoise, "denoise"},   std::pair{K::inpaint, "inpaint"}};
}

// A copy of the editor's bake flags of the same names (`denoise` is
// `committedDenoise`, `restoreConfiguration` is `appliedRestoreConfiguration`).
struct RestoreBakeFlagSnapshot {
    bool faceRestoreApplied = false;
    bool denoiseBakeApplied = false;
    DenoiseSettings denoise;
    std::optional<RestoreConfiguration> restoreConfiguration;
    bool deblurBakeApplied = false;
    bool toolDeblurApplied = false;
    int superResScale = 1;
    bool backgroundRemoved = false;
    bool colorizeApplied = false;
    bool inpaintApplied = false;
};

// The before and after images of the bakes that lie on top of a restore result,
// with the inpainting mask (the canvas object, not a copy) and its visibility.
struct DownstreamBakeSnapshots {
    std::optional<Image> inpaintBefore;
    std::optional<Image> inpaintAfter;
    std::optional<LaMaInpaintService::Engine> inpaintEngine;
    std::shared_ptr<InpaintMaskCanvas> inpaintMask;
    bool inpaintMaskVisible = true;
    std::optional<Image> colorizeBefore;
    std::optional<Image> colorizeAfter;
    std::optional<Image> deblurBefore;
    std::optional<Image> deblurAfter;
    std::optional<Image> cutoutBefore;
    std::optional<Image> cutoutAfter;
};

// One side of a pixel-bake entry: the full-resolution working image, the bake
// flags, and, when the bake changed them, the adjustments and the later bakes.
struct EditorPixelSnapshot {
    Image image;
    RestoreBakeFlagSnapshot flags;
    std::optional<EditAdjustments> liveAdjustments;
    std::optional<DownstreamBakeSnapshots> downstream;
};

class EditorUndoEntry {
public:
    struct PixelBake {
        AIPixelBakeKind kind = AIPixelBakeKind::restore;
        EditorPixelSnapshot before;
        EditorPixelSnapshot after;
    };

    static EditorUndoEntry adjustments(EditAdjustments adjustments) { return EditorUndoEntry(std::move(adjustments)); }
    static EditorUndoEntry pixelBake(AIPixelBakeKind kind, EditorPixelSnapshot before, EditorPixelSnapshot after) {
        return EditorUndoEntry(PixelBake{kind, std::move(before), std::move(after)});
    }

    bool isPixelBake() const { return std::holds_alternative<PixelBake>(value_); }
    // The adjustments of an adjustments entry; null for a pixel bake.
    const EditAdjustments* adjustmentsValue() const { return std::get_if<EditAdjustments>(&value_); }
    // The bake of a pixel-bake entry; null for an adjustments entry.
    const PixelBake* pixelBakeValue() const { return std::get_if<PixelBake>(&value_); }
    bool isPixelBake(AIPixelBakeKind kind) const {
        const auto* bake = pixelBakeValue();
        return bake && bake->kind == kind;
    }

private:
    explicit EditorUndoEntry(EditAdjustments adjustments) : value_(std::move(adjustments)) {}
    explicit EditorUndoEntry(PixelBake bake) : value_(std::move(bake)) {}

    std::variant<EditAdjustments, PixelBake> value_;
};

}  // namespace quill

#pragma once
#include <QHashFunctions>
#include <QString>

#include "Model/FaceRestoreModelID.h"
#include "Platform/RawValue.h"

#include <array>
#include <optional>
#include <utility>

// The two restore modes the editor keeps per photo and stores in its sidecar as
// text ("restoreFaceModeRaw", "restoreDeblurModeRaw"). Sidecars from before those
// keys existed only have the flags "includeFaceRestore" / "includeDeblurBake",
// so reading falls back to them.
namespace quill {

// What the restore run does with faces: restore them with a face model, protect
// them (the editor's default; not a face-model restore), or leave them alone.
class RestoreFaceMode {
public:
    enum class Kind { gfpgan, protect, off };

    constexpr RestoreFaceMode() = default;  // protect
    static constexpr RestoreFaceMode gfpgan(FaceRestoreModelID model) { return RestoreFaceMode(Kind::gfpgan, model); }
    static constexpr RestoreFaceMode protect() { return RestoreFaceMode(Kind::protect, {}); }
    static constexpr RestoreFaceMode off() { return RestoreFaceMode(Kind::off, {}); }

    // From a sidecar: the stored text when it names a mode (comparison is exact);
    // otherwise the legacy flag decides between `legacyModel` and off. The caller
    // passes as `legacyModel` the model named by "selectedFaceModelRaw", or the
    // fallback face model when that text is absent or unknown.
    static RestoreFaceMode fromSidecar(const std::optional<QString>& restoreFaceModeRaw, bool includeFaceRestore,
                                       FaceRestoreModelID legacyModel);

    constexpr Kind kind() const { return kind_; }
    // The face model; only with gfpgan.
    constexpr std::optional<FaceRestoreModelID> model() const { return model_; }

    friend constexpr bool operator==(const RestoreFaceMode&, const RestoreFaceMode&) = default;

private:
    constexpr RestoreFaceMode(Kind kind, std::optional<FaceRestoreModelID> model) : kind_(kind), model_(model) {}

    Kind kind_ = Kind::protect;
    std::optional<FaceRestoreModelID> model_;  // set exactly when kind_ is gfpgan, so == compares models only then
};

// The stored text: the model's raw value, "protect" or "off".
QString rawValue(const RestoreFaceMode& mode);
size_t qHash(const RestoreFaceMode& mode, size_t seed = 0) noexcept;

// Which deblur model the restore run bakes with, if any. Stored by raw value.
enum class RestoreDeblurMode { off, gopro, reds };

constexpr auto rawValueTable(RestoreDeblurMode) {
    using D = RestoreDeblurMode;
    return std::array{std::pair{D::off, "off"}, std::pair{D::gopro, "gopro"}, std::pair{D::reds, "reds"}};
}

// From a sidecar: the stored text when it names a mode (comparison is exact);
// otherwise off without the legacy flag, and with it the model named by
// "selectedDeblurModelRaw" ("reds"), else gopro.
RestoreDeblurMode restoreDeblurModeFromSidecar(const std::optional<QString>& restoreDeblurModeRaw,
                                               bool includeDeblurBake,
                                               const std::optional<QString>& selectedDeblurModelRaw);

}  // namespace quill

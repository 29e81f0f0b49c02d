/*
 * Maps between sidecar text and the restore modes. Both readers try the stored text first and drop
 * to the older flag when that text is absent or names no mode, so unknown text never fails a load.
 */
#include "Model/RestoreFaceMode.h"

namespace quill {

RestoreFaceMode RestoreFaceMode::fromSidecar(const std::optional<QString>& restoreFaceModeRaw, bool includeFaceRestore,
                                             FaceRestoreModelID legacyModel) {
    if (restoreFaceModeRaw) {
        // The two fixed words are tested before the model lookup, because they are modes without a
        // model.
        if (*restoreFaceModeRaw == QLatin1String("protect")) return protect();
        if (*restoreFaceModeRaw == QLatin1String("off")) return off();
        if (const auto model = enumFromRawValue<FaceRestoreModelID>(*restoreFaceModeRaw)) return gfpgan(*model);
    }
    return includeFaceRestore ? gfpgan(legacyModel) : off();
}

QString rawValue(const RestoreFaceMode& mode) {
    switch (mode.kind()) {
        case RestoreFaceMode::Kind::gfpgan:
            // The dereference relies on gfpgan modes being built only by gfpgan(), which always
            // sets a model.
            return rawValue(*mode.model());
        case RestoreFaceMode::Kind::protect:
            return QStringLiteral("protect");
        case RestoreFaceMode::Kind::off:
            return QStringLiteral("off");
    }
    return {};
}

size_t qHash(const RestoreFaceMode& mode, size_t seed) noexcept {
    // No model hashes as -1, so equal modes give equal hashes.
    const int model = mode.model() ? int(*mode.model()) : -1;
    return qHashMulti(seed, int(mode.kind()), model);
}

RestoreDeblurMode restoreDeblurModeFromSidecar(const std::optional<QString>& restoreDeblurModeRaw,
                                               bool includeDeblurBake,
                                               const std::optional<QString>& selectedDeblurModelRaw) {
    if (restoreDeblurModeRaw) {
        if (const auto mode = enumFromRawValue<RestoreDeblurMode>(*restoreDeblurModeRaw)) return *mode;
    }
    if (!includeDeblurBake) return RestoreDeblurMode::off;
    // An absent model name compares unequal to "reds" and so gives gopro.
    return selectedDeblurModelRaw == QStringLiteral("reds") ? RestoreDeblurMode::reds : RestoreDeblurMode::gopro;
}

}  // namespace quill

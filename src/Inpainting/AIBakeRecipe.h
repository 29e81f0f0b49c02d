#pragma once
#include "Model/DenoiseBakeMethod.h"
#include "Platform/JsonRead.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>

// The settings that produced a baked image in the AI result cache
// (AIBakeDiskCache): the record, its signature (the part that decides whether a
// stored result serves a request) and its JSON file form. Any thread; no state.
namespace quill::AIBakeDiskCache {

using DenoiseBakeMethod = quill::DenoiseBakeMethod;

// The defaults are those of a photo without bakes; fields absent from an older
// recipe file read as the defaults marked there.
struct Recipe {
    bool includeDenoiseBake = false;
    double denoiseBakeStrength = 0;
    DenoiseBakeMethod denoiseBakeMethod = DenoiseBakeMethod::neural;
    bool includeDeblurBake = false;
    QString selectedDeblurModelRaw;  // "gopro" or "reds"; a file without it reads "gopro"
    bool includeFaceRestore = false;
    QString faceModeRaw;
    QString selectedFaceModelRaw;
    int restoreScaleChoice = 1;
    bool useRealESRGAN = false;
    double esrganBlend = 0.7;
    QString disabledFacesFingerprint;
    bool faceRestoreApplied = false;
    bool denoiseBakeApplied = false;
    bool deblurBakeApplied = false;
    int superResScale = 1;
    bool inpaintApplied = false;
    double inpaintEdgeSoftness = 0.2;
    QString inpaintMaskFingerprint;
    bool colorizeApplied = false;
    QString deblurRegionModeRaw = QStringLiteral("full");  // "full", "subject" or "background"

    bool operator==(const Recipe&) const = default;
};

// "|"-joined text of the fields that decide whether a stored result serves a
// request; numbers as "%.4f" with a point whatever the locale.
QString recipeSignature(const Recipe& recipe);

// Recipe files: a JSON object of the current keys; older files may carry legacy
// keys, which are type-checked and dropped. Decoding fails when a required key is
// missing or any key has the wrong JSON type; encoding fails (none) when a number
// is not finite, since JSON cannot hold it.
std::optional<QByteArray> encodeRecipe(const Recipe& recipe);
std::expected<Recipe, JsonDecodeError> decodeRecipe(const QByteArray& json);

}  // namespace quill::AIBakeDiskCache

#include "Inpainting/AIBakeRecipe.h"

#include "Platform/RawValue.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <charconv>
#include <cmath>
#include <variant>

namespace quill::AIBakeDiskCache {
namespace {

// One row per stored field: its key, its member and whether a file must hold it.
// Both the reader and the writer follow this table; an optional field that is
// absent keeps the default of a fresh Recipe (see decodeRecipe for the one
// exception). Rows are in reading order, which decides the error reported first.
using Member = std::variant<bool Recipe::*, double Recipe::*, int Recipe::*, QString Recipe::*,
                            DenoiseBakeMethod Recipe::*>;
struct Field {
    const char* key;
    Member member;
    bool required;
};
constexpr Field kFields[] = {
    {"includeDenoiseBake", &Recipe::includeDenoiseBake, true},
    {"denoiseBakeStrength", &Recipe::denoiseBakeStrength, true},
    {"denoiseBakeMethod", &Recipe::denoiseBakeMethod, false},  // written only with includeDenoiseBake
    {"includeDeblurBake", &Recipe::includeDeblurBake, false},
    {"selectedDeblurModelRaw", &Recipe::selectedDeblurModelRaw, false},
    {"includeFaceRestore", &Recipe::includeFaceRestore, true},
    {"faceModeRaw", &Recipe::faceModeRaw, true},
    {"selectedFaceModelRaw", &Recipe::selectedFaceModelRaw, true},
    {"restoreScaleChoice", &Recipe::restoreScaleChoice, true},
    {"useRealESRGAN", &Recipe::useRealESRGAN, true},
    {"esrganBlend", &Recipe::esrganBlend, true},
    {"disabledFacesFingerprint", &Recipe::disabledFacesFingerprint, true},
    {"faceRestoreApplied", &Recipe::faceRestoreApplied, true},
    {"denoiseBakeApplied", &Recipe::denoiseBakeApplied, true},
    {"deblurBakeApplied", &Recipe::deblurBakeApplied, false},
    {"superResScale", &Recipe::superResScale, true},
    {"inpaintApplied", &Recipe::inpaintApplied, false},
    {"inpaintEdgeSoftness", &Recipe::inpaintEdgeSoftness, false},
    {"inpaintMaskFingerprint", &Recipe::inpaintMaskFingerprint, false},
    {"colorizeApplied", &Recipe::colorizeApplied, false},
    {"deblurRegionModeRaw", &Recipe::deblurRegionModeRaw, false},
};

// Keys of older versions: type-checked, then dropped.
constexpr std::pair<const char*, bool> kLegacyFields[] = {
    {"includeDustScratchClean", true},
    {"dustScratchStrength", false},
    {"deblurBakeStrength", false},
    {"dustScratchApplied", true},
};  // second: a flag (else a number)

// "%.4f" with a point whatever the process's locale.
QString fixed4(double value) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    if (result.ec != std::errc()) return {};
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang 16).
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::optional<QByteArray> encodeRecipe(const Recipe& r) {
    QJsonObject o;
    for (const Field& field : kFields) {
        const QString key = QString::fromLatin1(field.key);
        const bool written = std::visit(
            Overloaded{[&](DenoiseBakeMethod Recipe::*m) {
                           if (r.includeDenoiseBake) o.insert(key, rawValue(r.*m));
                           return true;
                       },
                       // A JSON number cannot hold NaN or infinity; such a recipe is not stored at all.
                       [&](double Recipe::*m) {
                           o.insert(key, r.*m);
                           return std::isfinite(r.*m);
                       },
                       [&](auto m) {
                           o.insert(key, r.*m);
                           return true;
                       }},
            field.member);
        if (!written) return std::nullopt;
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::expected<Recipe, JsonDecodeError> decodeRecipe(const QByteArray& json) {
    const auto object = parseJsonObject(json);
    if (!object) return std::unexpected(object.error());
    JsonReader in(*object);
    for (const auto& [key, isFlag] : kLegacyFields) {
        bool flag = false;
        double number = 0;
        if (isFlag)
            in.read(QString::fromLatin1(key), flag);
        else
            in.read(QString::fromLatin1(key), number);
    }
    Recipe r;
    r.selectedDeblurModelRaw = QStringLiteral("gopro");  // files from before the choice existed
    for (const Field& field : kFields) {
        const QString key = QString::fromLatin1(field.key);
        std::visit(Overloaded{[&](DenoiseBakeMethod Recipe::*m) {
                                  in.readEnumOr(key, r.*m, DenoiseBakeMethod::neural);
                              },
                              [&](auto m) {
                                  if (field.required)
                                      in.require(key, r.*m);
                                  else
                                      in.read(key, r.*m);
                              }},
                   field.member);
    }
    if (!in.ok()) return std::unexpected(*in.error());
    return r;
}

QString recipeSignature(const Recipe& r) {
    const auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    QStringList items{flag(r.includeDenoiseBake),
                      fixed4(r.denoiseBakeStrength),
                      flag(r.includeDeblurBake),
                      r.selectedDeblurModelRaw,
                      flag(r.includeFaceRestore),
                      r.faceModeRaw,
                      r.selectedFaceModelRaw,
                      QString::number(r.restoreScaleChoice),
                      flag(r.useRealESRGAN),
                      fixed4(r.esrganBlend),
                      r.disabledFacesFingerprint};
    if (r.includeDenoiseBake && r.denoiseBakeMethod == DenoiseBakeMethod::wavelet) items << QStringLiteral("wavelet-v1");
    if (r.inpaintApplied) items << QStringLiteral("inpaint") << fixed4(r.inpaintEdgeSoftness) << r.inpaintMaskFingerprint;
    if (r.colorizeApplied) items << QStringLiteral("colorize");
    if (r.deblurBakeApplied) items << QStringLiteral("deblur") << r.deblurRegionModeRaw;
    return items.join(QLatin1Char('|'));
}

}  // namespace quill::AIBakeDiskCache

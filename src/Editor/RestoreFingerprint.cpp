#include "Editor/RestoreFingerprint.h"

#include "Inpainting/SHA256HexText.h"
#include "Platform/RawValue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <cmath>

namespace quill {
namespace {

// QString::asprintf formats with the C locale, so the point stays a point.
QString fixed4(double value) {
    return QString::asprintf("%.4f", value);
}

QString denoiseMethodText(const std::optional<DenoiseBakeMethod>& method) {
    return method ? rawValue(*method) : QStringLiteral("off");
}

}  // namespace

QString restoreFingerprint(const DenoiseSettings& denoise, const RestoreConfiguration& configuration) {
    const QStringList fields{
        rawValue(configuration.faceMode),
        rawValue(configuration.faceModel),
        jsonSHA256Hex(configuration.disabledFaces),
        denoiseMethodText(denoise.method),
        fixed4(denoise.strength),
        QString::number(configuration.scale),
        configuration.useRealESRGAN ? QStringLiteral("1") : QStringLiteral("0"),
        fixed4(configuration.esrganBlend),
    };
    return fields.join(QLatin1Char('|'));
}

QString jsonSHA256Hex(const std::vector<SidecarDisabledFace>& faces) {
    if (faces.empty()) return {};
    QJsonArray array;
    for (const SidecarDisabledFace& face : faces) {
        if (!std::isfinite(face.x) || !std::isfinite(face.y) || !std::isfinite(face.width) ||
            !std::isfinite(face.height)) {
            return {};
        }
        array.append(face.toJson());
    }
    return sha256Hex(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

}  // namespace quill

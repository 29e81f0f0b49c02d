/*
 * Joins the restore settings into one comparable string; an empty field keeps its separator, so
 * later fields hold their positions.
 */
#include "Editor/RestoreFingerprint.h"

#include "Inpainting/DisabledFacesDigest.h"

#include <QStringList>

namespace quill {

QString restoreFingerprint(const DenoiseSettings& denoise, const RestoreConfiguration& configuration) {
    const QString method = denoise.method ? rawValue(*denoise.method) : QStringLiteral("off");
    // Four decimals make strengths 10 and 10.00001 equal. The strength is written even when the
    // method is "off", so changing it still changes the fingerprint.
    return QStringList{rawValue(configuration.faceMode),
                       rawValue(configuration.faceModel),
                       jsonSHA256Hex(configuration.disabledFaces),
                       method,
                       QString::number(denoise.strength, 'f', 4),
                       QString::number(configuration.scale),
                       configuration.useRealESRGAN ? QStringLiteral("1") : QStringLiteral("0"),
                       QString::number(configuration.esrganBlend, 'f', 4)}
        .join(QLatin1Char('|'));
}

}  // namespace quill

/*
 * Walks a JSON tree recursively and stops at the first NaN or infinite number, building the path
 * on the way down so the innermost hit passes back up unchanged.
 */
#include "Platform/JsonFinite.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace quill {

std::optional<QString> firstNonFiniteNumber(const QJsonValue& value, const QString& path) {
    if (value.isDouble() && !std::isfinite(value.toDouble())) return path;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // The root's path is empty by default, so a top-level key gets no leading dot: "a"
            // first, then "a.b" one level down.
            const QString inner = path.isEmpty() ? it.key() : path + QLatin1Char('.') + it.key();
            if (auto found = firstNonFiniteNumber(it.value(), inner)) return found;
        }
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (auto found = firstNonFiniteNumber(array.at(i), QStringLiteral("%1[%2]").arg(path).arg(i))) return found;
        }
    }
    return std::nullopt;
}

}  // namespace quill

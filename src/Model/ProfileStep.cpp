#include "Model/ProfileStep.h"

#include <algorithm>

namespace quill {

std::vector<ProfileStep> ProfileStep::sortedByPhase(std::vector<ProfileStep> steps) {
    std::stable_sort(steps.begin(), steps.end(),
                     [](const ProfileStep& a, const ProfileStep& b) { return a.payload.phase() < b.payload.phase(); });
    return steps;
}

std::expected<ProfileStep, JsonDecodeError> ProfileStep::fromJson(const QJsonObject& object, const QString& path) {
    JsonReader r(object, path);
    ProfileStep step;
    QJsonObject payload;
    r.require(QStringLiteral("id"), step.id);
    r.require(QStringLiteral("payload"), payload);
    if (!r.ok()) return std::unexpected(*r.error());
    auto decoded = ProfileStepPayload::fromJson(payload, r.pathOf(QStringLiteral("payload")));
    if (!decoded) return std::unexpected(decoded.error());
    step.payload = std::move(*decoded);
    return step;
}

QJsonObject ProfileStep::toJson() const {
    return QJsonObject{{QStringLiteral("id"), storedUuidText(id)}, {QStringLiteral("payload"), payload.toJson()}};
}

}  // namespace quill

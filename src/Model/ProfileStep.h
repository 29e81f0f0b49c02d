#pragma once
#include <QJsonObject>
#include <QUuid>

#include "Model/ProfileStepPayload.h"

#include <expected>
#include <vector>

namespace quill {

// One step of a batch profile. The identifier lets the profile editor remove a
// step even when two steps have the same parameters.
struct ProfileStep {
    QUuid id;
    ProfileStepPayload payload;

    ProfileStepKind kind() const { return payload.kind(); }
    // One line describing the step's parameters for the profile screens, in the
    // current language ("Sepia · 85%").
    QString summary() const;

    // The same steps ordered by phase (restoration, edits, scaling); steps of one
    // phase keep the order the user gave them. Every list of steps is kept in this
    // order whenever it is built or changed.
    static std::vector<ProfileStep> sortedByPhase(std::vector<ProfileStep> steps);

    // {"id": "<UUID>", "payload": {...}}; both keys are required. `path` prefixes
    // the keys errors name ("steps[2]").
    static std::expected<ProfileStep, JsonDecodeError> fromJson(const QJsonObject& object, const QString& path = {});
    QJsonObject toJson() const;

    bool operator==(const ProfileStep&) const = default;
};

}  // namespace quill

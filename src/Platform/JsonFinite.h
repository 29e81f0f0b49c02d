#pragma once
#include <QJsonValue>
#include <QString>

#include <optional>

// JSON has no NaN or infinity: Qt writes such a number as null, which reads back
// as a missing value (or makes a required field unreadable). Every encoder of a
// stored record checks its tree with this before writing, and fails the save
// instead of damaging the file.
namespace quill {

// The dotted path of the first non-finite number in `value` ("adjustments.vignette",
// "[2].steps[0].amount"), searched depth first in key order; nullopt when every
// number is finite. `path` names `value` itself.
std::optional<QString> firstNonFiniteNumber(const QJsonValue& value, const QString& path = {});

}  // namespace quill

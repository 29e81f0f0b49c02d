/*
 * Decodes stored JSON with a sticky error: each typed read goes through typedValue(), which notes
 * the key, finds the member and checks its JSON type, and then applies its own range or format
 * check. The first failure is kept in error_, and later reads leave their targets alone, so a
 * caller can issue a run of reads and test ok() once at the end. Nested objects get a reader of
 * their own from child(), whose error reaches the parent only through merge().
 */
#include "Platform/JsonRead.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace quill {

QString JsonDecodeError::message() const {
    const char* kindText = "";
    switch (kind) {
    case Kind::dataCorrupted: kindText = "data corrupted"; break;
    case Kind::typeMismatch: kindText = "type mismatch"; break;
    case Kind::valueNotFound: kindText = "value not found"; break;
    case Kind::invalidValue: kindText = "invalid value"; break;
    }
    if (key.isEmpty()) return QStringLiteral("%1: %2").arg(QLatin1String(kindText), detail);
    // All three values go in by one arg() call, so a key or detail that itself contains "%2" is
    // not expanded. A result reads: type mismatch at "a.b": expected a number.
    return QStringLiteral("%1 at \"%2\": %3").arg(QLatin1String(kindText), key, detail);
}

// Malformed bytes give dataCorrupted with Qt's parse text, while well-formed JSON whose top level
// is an array gives typeMismatch. Neither error has a key, so message() leaves out the "at" part.
std::expected<QJsonObject, JsonDecodeError> parseJsonObject(const QByteArray& bytes) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return std::unexpected(JsonDecodeError{JsonDecodeError::Kind::dataCorrupted, {}, parseError.errorString()});
    if (!doc.isObject())
        return std::unexpected(JsonDecodeError{JsonDecodeError::Kind::typeMismatch, {}, QStringLiteral("expected an object")});
    return doc.object();
}

JsonReader::JsonReader(QJsonObject object, QString path) : object_(std::move(object)), path_(std::move(path)) {}

JsonPresence JsonReader::presence(const QString& key) const {
    // Even a mere probe counts as asking, which is why asked_ is mutable: a legacy key that was
    // only tested here is not reported by unaskedMembers().
    asked_.insert(key);
    const auto it = object_.constFind(key);
    if (it == object_.constEnd()) return JsonPresence::absent;
    return it->isNull() ? JsonPresence::null : JsonPresence::present;
}

QString JsonReader::pathOf(const QString& key) const { return path_.isEmpty() ? key : path_ + QLatin1Char('.') + key; }

// Returns false in every case, so a read can end with "return fail(...)". A later error never
// replaces the first one.
bool JsonReader::fail(JsonDecodeError::Kind kind, const QString& key, const QString& detail) {
    if (!error_) error_ = JsonDecodeError{kind, pathOf(key), detail};
    return false;
}

// Ask for this after all reads have succeeded: on a failed reader requirePresent() returns before
// noting its key, and that known key would then show up here as unasked.
QJsonObject JsonReader::unaskedMembers() const {
    QJsonObject members;
    for (auto it = object_.constBegin(); it != object_.constEnd(); ++it)
        if (!asked_.contains(it.key())) members.insert(it.key(), it.value());
    return members;
}

std::optional<QJsonValue> JsonReader::typedValue(const QString& key, QJsonValue::Type type, const char* expected) {
    asked_.insert(key);
    if (!ok()) return std::nullopt;
    const auto it = object_.constFind(key);
    // Null has a JSON type of its own, so it must be sorted out before the type check, or a null
    // optional field would be reported as a mismatch.
    if (it == object_.constEnd() || it->isNull()) return std::nullopt;
    if (it->type() != type) {
        fail(JsonDecodeError::Kind::typeMismatch, key, QStringLiteral("expected %1").arg(QLatin1String(expected)));
        return std::nullopt;
    }
    return QJsonValue(*it);
}

bool JsonReader::requirePresent(const QString& key) {
    if (!ok()) return false;
    if (hasValue(key)) return true;
    return fail(JsonDecodeError::Kind::valueNotFound, key, QStringLiteral("required value is missing"));
}

bool JsonReader::read(const QString& key, double& out) {
    const auto v = typedValue(key, QJsonValue::Double, "a number");
    // No value means either nothing to read or an error; ok() gives true for the first and false
    // for the second. The other reads rely on the same step.
    if (!v) return ok();
    const double d = v->toDouble();
    if (!std::isfinite(d)) return fail(JsonDecodeError::Kind::invalidValue, key, QStringLiteral("number is not finite"));
    out = d;
    return true;
}

bool JsonReader::read(const QString& key, float& out) {
    // Seeded with the current value, so that an absent key carries the default through the
    // conversion and back into `out`.
    double d = out;
    if (!read(key, d)) return false;
    // Checked before narrowing: 1e39 is a finite double but exceeds the largest float, about
    // 3.4e38.
    if (std::fabs(d) > std::numeric_limits<float>::max())
        return fail(JsonDecodeError::Kind::invalidValue, key, QStringLiteral("number does not fit in a float"));
    out = static_cast<float>(d);
    return true;
}

bool JsonReader::read(const QString& key, qint64& out) {
    const auto v = typedValue(key, QJsonValue::Double, "an integer");
    if (!v) return ok();
    // Whole numbers are kept exactly (a 64-bit serial or sort order beyond 2^53
    // must read back as written); toInteger answers its default for anything
    // that is not one, so two defaults tell "not whole" apart from a real value.
    if (const qint64 whole = v->toInteger(0); whole == v->toInteger(1)) {
        out = whole;
        return true;
    }
    // Reached by numbers toInteger refuses. For 1.5 the two calls above answer 0 and 1, and here
    // trunc gives 1, which differs from 1.5, so the read fails.
    const double d = v->toDouble();
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (!std::isfinite(d) || d != std::trunc(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
        return fail(JsonDecodeError::Kind::invalidValue, key, QStringLiteral("expected a whole number in range"));
    // The bounds above keep this conversion defined; -2^63 passes them because it is the smallest
    // qint64.
    out = static_cast<qint64>(d);
    return true;
}

bool JsonReader::read(const QString& key, int& out) {
    qint64 wide = out;
    if (!read(key, wide)) return false;
    // 3000000000 reads well as a qint64 but is above the int maximum 2147483647, so it fails here
    // and `out` keeps its value.
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
        return fail(JsonDecodeError::Kind::invalidValue, key, QStringLiteral("whole number out of range"));
    out = static_cast<int>(wide);
    return true;
}

bool JsonReader::read(const QString& key, bool& out) {
    const auto v = typedValue(key, QJsonValue::Bool, "a boolean");
    if (v) out = v->toBool();
    return ok();
}

bool JsonReader::read(const QString& key, QString& out) {
    const auto v = typedValue(key, QJsonValue::String, "a string");
    if (v) out = v->toString();
    return ok();
}

bool JsonReader::read(const QString& key, QUuid& out) {
    QString text;
    // Settles absent and null first; otherwise `text` would stay empty and fail the length check
    // below as an invalid UUID.
    if (!hasValue(key)) return ok();
    if (!read(key, text)) return false;
    // Exactly 8-4-4-4-12 hexadecimal digits; braces and other spellings are refused.
    static const auto isHex = [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    };
    // 32 digits and 4 hyphens make 36 characters. The spelling is checked here because
    // QUuid::fromString also accepts braces.
    bool valid = text.size() == 36;
    for (qsizetype i = 0; valid && i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        valid = dash ? text[i] == QLatin1Char('-') : isHex(text[i]);
    }
    if (!valid) return fail(JsonDecodeError::Kind::invalidValue, key, QStringLiteral("invalid UUID \"%1\"").arg(text));
    out = QUuid::fromString(text);
    return true;
}

bool JsonReader::read(const QString& key, QJsonObject& out) {
    const auto v = typedValue(key, QJsonValue::Object, "an object");
    if (v) out = v->toObject();
    return ok();
}

bool JsonReader::read(const QString& key, QJsonArray& out) {
    const auto v = typedValue(key, QJsonValue::Array, "an array");
    if (v) out = v->toArray();
    return ok();
}

// The child holds its own copy of the object and starts without an error, even when this reader
// has failed or the member is not an object; it then reads an empty object. Pass it to merge()
// after its reads, or its errors are lost.
JsonReader JsonReader::child(const QString& key) {
    QJsonObject inner;
    read(key, inner);
    return JsonReader(inner, pathOf(key));
}

bool JsonReader::merge(const JsonReader& child) {
    // The child's key is already the full path, such as "colorMixer.violet", so it is copied as it
    // stands. The child's asked keys are not taken over: unknown nested members come only from its
    // own unaskedMembers().
    if (child.error_ && !error_) error_ = child.error_;
    return ok();
}

}  // namespace quill

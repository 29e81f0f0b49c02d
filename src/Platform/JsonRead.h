#pragma once
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QUuid>

#include "Platform/RawValue.h"

#include <expected>
#include <optional>

// Strict, tolerant JSON reading shared by every persisted record.
//
// "Tolerant": a missing key (or null) keeps the field's default, and legacy keys
// can be probed with presence(). "Strict": a present value of the wrong JSON type,
// a fractional or out-of-range number for an integer field, a number too large
// for a float, or an unknown enumeration value (with readEnum) is an error that
// names the key. QJsonValue's toX() would silently default instead, which would
// read a damaged file as a different edit.
//
// A reader keeps the first error; later reads on a failed reader do nothing.
//
//   JsonReader r(object);
//   r.read("exposure", a.exposure);
//   r.readEnum("aspect", a.aspect);
//   if (!r.ok()) return std::unexpected(*r.error());
namespace quill {

struct JsonDecodeError {
    enum class Kind { dataCorrupted, typeMismatch, valueNotFound, invalidValue };
    Kind kind = Kind::dataCorrupted;
    QString key;     // dotted path of the offending key ("colorMixer.violet")
    QString detail;  // what was wrong

    QString message() const;
    bool operator==(const JsonDecodeError&) const = default;
};

enum class JsonPresence { absent, null, present };

// A UUID as stored files write it: hyphenated, upper case, no braces.
inline QString storedUuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// Parses `bytes` as a JSON object (anything else is dataCorrupted).
std::expected<QJsonObject, JsonDecodeError> parseJsonObject(const QByteArray& bytes);

class JsonReader {
public:
    explicit JsonReader(QJsonObject object, QString path = {});

    const QJsonObject& object() const { return object_; }
    JsonPresence presence(const QString& key) const;
    bool contains(const QString& key) const {  // null counts as present
        asked_.insert(key);
        return object_.contains(key);
    }
    // The members of the object under keys nothing asked this reader about: the
    // keys a newer writer added, for a rewrite to keep.
    QJsonObject unaskedMembers() const;
    bool hasValue(const QString& key) const { return presence(key) == JsonPresence::present; }

    // Optional fields: absent or null leaves `out` unchanged and returns true.
    bool read(const QString& key, double& out);
    bool read(const QString& key, float& out);
    bool read(const QString& key, int& out);
    bool read(const QString& key, qint64& out);
    bool read(const QString& key, bool& out);
    bool read(const QString& key, QString& out);
    // A UUID in either case, with or without hyphens' braces refused ("{...}" is not a UUID here).
    bool read(const QString& key, QUuid& out);
    bool read(const QString& key, QJsonObject& out);
    bool read(const QString& key, QJsonArray& out);

    // std::optional fields: absent or null gives nullopt.
    template <typename T>
    bool read(const QString& key, std::optional<T>& out) {
        if (!ok()) return false;
        if (!hasValue(key)) {
            out.reset();
            return true;
        }
        T value{};
        if (!read(key, value)) return false;
        out = std::move(value);
        return true;
    }

    // Required fields: absent or null is valueNotFound.
    bool requirePresent(const QString& key);
    template <typename T>
    bool require(const QString& key, T& out) {
        return requirePresent(key) && read(key, out);
    }

    // An enumeration by raw value: an unknown value is an error.
    template <HasRawValues E>
    bool readEnum(const QString& key, E& out) {
        QString text;
        if (!hasValue(key)) return ok();
        if (!read(key, text)) return false;
        auto e = enumFromRawValue<E>(text);
        if (!e) return fail(JsonDecodeError::Kind::invalidValue, key, QStringLiteral("unknown value \"%1\"").arg(text));
        out = *e;
        return true;
    }
    template <HasRawValues E>
    bool requireEnum(const QString& key, E& out) {
        return requirePresent(key) && readEnum(key, out);
    }
    template <HasRawValues E>
    bool readEnum(const QString& key, std::optional<E>& out) {
        if (!hasValue(key)) {
            out.reset();
            return ok();
        }
        E value{};
        if (!readEnum(key, value)) return false;
        out = value;
        return true;
    }
    // An enumeration by raw value: an unknown value reads as `fallback`; a
    // non-string is still a type error.
    template <HasRawValues E>
    bool readEnumOr(const QString& key, E& out, E fallback) {
        QString text;
        if (!hasValue(key)) return ok();
        if (!read(key, text)) return false;
        out = enumFromRawValue<E>(text, fallback);
        return true;
    }

    // A reader for a nested object (its errors name "<key>.<inner>"); an absent or
    // null key gives an empty object, a non-object records a type error.
    JsonReader child(const QString& key);
    // Adopts a child's error as this reader's own.
    bool merge(const JsonReader& child);

    bool fail(JsonDecodeError::Kind kind, const QString& key, const QString& detail);
    bool ok() const { return !error_.has_value(); }
    const std::optional<JsonDecodeError>& error() const { return error_; }
    QString pathOf(const QString& key) const;

private:
    // The value at `key` when it is of `type`; none when there is nothing to take:
    // the reader had failed, the key is absent or null, or the value is of another
    // type (recorded as a type mismatch naming `expected`). ok() tells these apart.
    std::optional<QJsonValue> typedValue(const QString& key, QJsonValue::Type type, const char* expected);

    QJsonObject object_;
    QString path_;
    std::optional<JsonDecodeError> error_;
    mutable QSet<QString> asked_;
};

// Reads a whole object with the static T::read(JsonReader&): the value, or the
// reader's first error.
template <typename T>
std::expected<T, JsonDecodeError> decodeObject(const QJsonObject& object) {
    JsonReader reader(object);
    T value = T::read(reader);
    if (!reader.ok()) return std::unexpected(*reader.error());
    return value;
}

}  // namespace quill

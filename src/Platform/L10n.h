#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <type_traits>

// User-visible texts, looked up by localisation key ("status.saveFailed",
// "common.ok", ...). Tables are JSON objects of key → text under
// resources/l10n/<language>/*.json, built into the program; each area keeps its
// own file. A language falls back to English key by key, and a key with no text
// anywhere shows the key itself, so a missing text is visible but harmless.
//
// Texts with parameters use ordered placeholders %1 … %9 (format()).
namespace quill::L10n {

QString text(const QString& key);
QString text(const char* key);

// Replaces %1, %2, … in the text of `key` by the arguments in order.
QString format(const QString& key, const QStringList& arguments);
namespace detail {
inline QString toArgument(const QString& s) { return s; }
inline QString toArgument(const char* s) { return QString::fromUtf8(s); }
template <typename T>
    requires std::is_arithmetic_v<T>
QString toArgument(T value) { return QString::number(value); }
}  // namespace detail

template <typename... Args>
QString format(const char* key, const Args&... args) {
    return format(QString::fromUtf8(key), QStringList{detail::toArgument(args)...});
}

// A text whose %1 is a count: for a count of one the key's singular form, the text of
// "<key>.one" where the table has one ("%1 image"), else the key's own text ("%1
// images"), which also serves languages whose tables give no singular.
QString formatCount(const char* key, qint64 count);

// Replaces %1 … %9 in `pattern` (no lookup); "%%" stands for a literal '%'.
QString substitute(const QString& pattern, const QStringList& arguments);

// The key → text pairs of one table file: a JSON object whose string members are
// texts; members of other types are skipped, and anything but an object gives an
// empty table.
QHash<QString, QString> tableFromJson(const QByteArray& json);

// Selects the language ("en", "de", ...); English is the default.
void setLanguage(const QString& language);

// Tests: make every key's text equal to the key, or install a table of their own.
void setKeysAsTextsForTesting(bool on);
void setTableForTesting(const QHash<QString, QString>& table);
void resetForTesting();

}  // namespace quill::L10n

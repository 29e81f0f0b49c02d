/*
 * Resolves localisation keys to texts from one process-wide State guarded by gCatalogMutex. A
 * language's JSON files are read on its first lookup and then cached; text() tries the test
 * settings, the chosen language and English in turn, and ends with the key itself. The formatting
 * functions call text() first and fill in the arguments after it has released the lock.
 */
#include "Platform/L10n.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

#include <optional>

namespace quill::L10n {
namespace {

struct State {
    QString language = QStringLiteral("en");
    QHash<QString, QHash<QString, QString>> tables;  // language → key → text
    // Unset differs from empty: an installed empty table still replaces the catalogue, so each key
    // then shows as itself.
    std::optional<QHash<QString, QString>> testTable;
    bool keysAsTexts = false;
};

QMutex gCatalogMutex;
State& state() {
    static State s;
    return s;
}

// Call with gCatalogMutex held. The reference points into `tables`, so it is good only until
// another language is inserted.
const QHash<QString, QString>& tableFor(State& s, const QString& language) {
    auto it = s.tables.find(language);
    if (it != s.tables.end()) return *it;
    QHash<QString, QString> table;
    const QDir dir(QStringLiteral(":/l10n/") + language);
    // A lookup before the built-in tables are registered (a static initialiser)
    // finds no folder: it gets no texts, but the next lookup reads them.
    static const QHash<QString, QString> none;
    if (!dir.exists()) return none;
    for (const QString& file : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(file));
        if (!f.open(QIODevice::ReadOnly)) continue;
        // Files come in name order and a later insert replaces an equal key, so for a duplicate
        // the last file by name wins.
        table.insert(tableFromJson(f.readAll()));
    }
    return *s.tables.insert(language, std::move(table));
}

}  // namespace

QHash<QString, QString> tableFromJson(const QByteArray& json) {
    QHash<QString, QString> table;
    const QJsonObject obj = QJsonDocument::fromJson(json).object();
    for (auto e = obj.begin(); e != obj.end(); ++e)
        if (e->isString()) table.insert(e.key(), e->toString());
    return table;
}

QString text(const QString& key) {
    // The mutex is not recursive, so nothing called below may call text() or a setter again.
    QMutexLocker lock(&gCatalogMutex);
    State& s = state();
    if (s.keysAsTexts) return key;
    if (s.testTable) return s.testTable->value(key, key);
    const auto& primary = tableFor(s, s.language);
    if (auto it = primary.find(key); it != primary.end()) return *it;
    if (s.language != QLatin1String("en")) {
        // Loading English may insert into `tables` and move its entries, so `primary` must not be
        // used from here on.
        const auto& english = tableFor(s, QStringLiteral("en"));
        if (auto it = english.find(key); it != english.end()) return *it;
    }
    return key;
}

QString text(const char* key) { return text(QString::fromUtf8(key)); }

QString substitute(const QString& pattern, const QStringList& arguments) {
    QString out;
    out.reserve(pattern.size() + 16);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('%') && i + 1 < pattern.size()) {
            const QChar n = pattern[i + 1];
            if (n == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            if (n >= QLatin1Char('1') && n <= QLatin1Char('9')) {
                const int index = n.digitValue() - 1;
                // A placeholder without an argument stays as written. Only one digit is read, so
                // "%10" is argument 1 followed by "0".
                if (index < arguments.size()) {
                    // The argument is appended and never scanned again, so a "%2" inside it
                    // survives.
                    out += arguments[index];
                    ++i;
                    continue;
                }
            }
        }
        out += c;
    }
    return out;
}

QString format(const QString& key, const QStringList& arguments) { return substitute(text(key), arguments); }

QString formatCount(const char* key, qint64 count) {
    const QString plural = QString::fromUtf8(key);
    if (count == 1) {
        const QString singularKey = plural + QStringLiteral(".one");
        const QString singular = text(singularKey);
        // text() answers a missing key with the key itself, so equality means there is no singular
        // and the plural text serves. Counts such as 0 go straight to the plural.
        if (singular != singularKey) return substitute(singular, {QString::number(count)});
    }
    return format(plural, {QString::number(count)});
}

void setLanguage(const QString& language) {
    QMutexLocker lock(&gCatalogMutex);
    // Loaded tables stay cached, so switching back to a language reads no files.
    state().language = language.isEmpty() ? QStringLiteral("en") : language;
}

void setKeysAsTextsForTesting(bool on) {
    QMutexLocker lock(&gCatalogMutex);
    state().keysAsTexts = on;
}

void setTableForTesting(const QHash<QString, QString>& table) {
    QMutexLocker lock(&gCatalogMutex);
    state().testTable = table;
}

void resetForTesting() {
    QMutexLocker lock(&gCatalogMutex);
    State& s = state();
    s.testTable.reset();
    s.keysAsTexts = false;
    s.language = QStringLiteral("en");
}

}  // namespace quill::L10n

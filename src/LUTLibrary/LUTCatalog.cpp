/*
 * Converts the list of LUT assets to and from its JSON catalogue and derives the stored file name
 * from an identifier. Decoding goes entry by entry and gives up at the first error, so a caller
 * gets the whole list or none of it. When decoding fails, uuidsWrittenIn() can still recover
 * identifiers from the raw bytes without parsing JSON.
 */
#include "LUTLibrary/LUTCatalog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cctype>

namespace quill {

std::expected<std::vector<LUTAsset>, JsonDecodeError> decodeLUTCatalog(const QByteArray& bytes) {
    auto root = parseJsonObject(bytes);
    if (!root) return std::unexpected(root.error());
    JsonReader reader(*root);
    QJsonArray array;
    if (!reader.require(QStringLiteral("items"), array)) return std::unexpected(*reader.error());

    std::vector<LUTAsset> items;
    items.reserve(std::size_t(array.size()));
    for (qsizetype i = 0; i < array.size(); ++i) {
        // The path locates an error for the reader of the message; the third entry is "items[2]".
        const QString path = QStringLiteral("items[%1]").arg(i);
        const QJsonValue value = array.at(i);
        if (!value.isObject()) {
            return std::unexpected(
                JsonDecodeError{JsonDecodeError::Kind::typeMismatch, path, QStringLiteral("expected an object")});
        }
        JsonReader entry(value.toObject(), path);
        LUTAsset asset;
        // std::int64_t may be long where qint64 is long long, so the number is read into a qint64
        // and converted afterwards.
        qint64 sortOrder = 0;
        entry.require(QStringLiteral("id"), asset.id);
        entry.require(QStringLiteral("displayName"), asset.displayName);
        entry.require(QStringLiteral("originalFileName"), asset.originalFileName);
        entry.require(QStringLiteral("sortOrder"), sortOrder);
        // One check after the four reads is enough, because the reader keeps its error; the asset
        // is used only if all of them succeeded.
        if (!entry.ok()) return std::unexpected(*entry.error());
        asset.sortOrder = sortOrder;
        items.push_back(std::move(asset));
    }
    return items;
}

QByteArray encodeLUTCatalog(const std::vector<LUTAsset>& items) {
    // Written by hand so that the keys keep their order (QJsonObject sorts them).
    QByteArray out = "{\"items\":[";
    auto string = [](const QString& text) {
        // QJsonDocument escapes exactly as JSON requires; strip the array brackets.
        const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        // For the text a"b the compact array is ["a\"b"], 8 bytes; dropping the first and last
        // leaves the 6-byte quoted string.
        return array.mid(1, array.size() - 2);
    };
    bool first = true;
    for (const LUTAsset& asset : items) {
        if (!first) out += ',';
        first = false;
        out += "{\"id\":" + string(storedUuidText(asset.id));
        out += ",\"displayName\":" + string(asset.displayName);
        out += ",\"originalFileName\":" + string(asset.originalFileName);
        out += ",\"sortOrder\":" + QByteArray::number(qint64(asset.sortOrder)) + '}';
    }
    out += "]}";
    return out;
}

QSet<QUuid> uuidsWrittenIn(const QByteArray& bytes) {
    constexpr qsizetype kLength = 36;  // 8-4-4-4-12
    // Needs 36 readable bytes from `at`, which the bound of the loop below guarantees. The cast to
    // unsigned char matters because isxdigit is undefined for negative values, such as UTF-8 bytes
    // in a signed char.
    const auto fits = [&](qsizetype at) {
        for (qsizetype i = 0; i < kLength; ++i) {
            const char c = bytes[at + i];
            const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
            if (hyphen ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
        }
        return true;
    };
    QSet<QUuid> ids;
    for (qsizetype at = 0; at + kLength <= bytes.size(); ++at) {
        if (!fits(at)) continue;
        const QUuid id = QUuid::fromString(QLatin1StringView(bytes.constData() + at, kLength));
        // The all-zero UUID is also what a failed parse returns, so it is not collected.
        if (!id.isNull()) ids.insert(id);
        // With the loop's own increment this moves on 36 bytes, past the match. After a mismatch
        // the scan moves one byte, so a UUID with a stray hex digit before it is still found at
        // the next offset.
        at += kLength - 1;
    }
    return ids;
}

QString lutStoredFileName(const QUuid& id) { return storedUuidText(id) + QStringLiteral(".cube"); }

}  // namespace quill

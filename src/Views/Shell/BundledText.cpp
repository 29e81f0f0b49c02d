/*
 * Loads texts from the built-in resources or from a folder on disk and answers every failure with
 * an empty optional. The lookup builds one path per candidate and passes each to the single-file
 * reader, which fetches the bytes, checks their encoding and decodes them. No state is kept
 * between calls.
 */
#include "Views/Shell/BundledText.h"

#include "Platform/RegularFileRead.h"

#include <QByteArrayView>
#include <QFile>

namespace quill {
namespace {

constexpr qint64 kMaxTextBytes = 4 * 1024 * 1024;

std::optional<QByteArray> readBytes(const QString& path) {
    // QFile resolves paths that begin with a colon inside the resources; other paths go through
    // readRegularFile under the same limit.
    if (path.startsWith(u':')) {  // built into the program
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxTextBytes) return std::nullopt;
        return file.readAll();
    }
    auto bytes = readRegularFile(path, kMaxTextBytes);
    if (!bytes) return std::nullopt;
    return *std::move(bytes);
}

bool isPlainName(const QString& name) {
    return !name.isEmpty() && !name.contains(u'/') && name != QLatin1String(".") && name != QLatin1String("..");
}

QString joined(QString path, const QString& part) {
    if (part.isEmpty()) return path;
    // A root of ":/" already ends in a slash, so ":/" and "help" give ":/help".
    if (!path.isEmpty() && !path.endsWith(u'/')) path += u'/';
    return path + part;
}

}  // namespace

QString bundledPath(const QString& root, const QString& folder, const QString& fileName) {
    return joined(joined(root, folder), fileName);
}

std::optional<QString> readBundledText(const QString& root, const QString& folder, const QString& fileName) {
    if (!isPlainName(fileName) || root.isEmpty()) return std::nullopt;
    // With an empty folder both candidates are the same path, so a failing file is tried twice.
    for (const QString& path : {bundledPath(root, folder, fileName), bundledPath(root, QString(), fileName)})
        if (auto text = readBundledTextFile(path)) return text;
    return std::nullopt;
}

std::optional<QString> readBundledTextFile(const QString& path) {
    const auto bytes = readBytes(path);
    if (!bytes || !QByteArrayView(*bytes).isValidUtf8()) return std::nullopt;
    QString text = QString::fromUtf8(*bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

}  // namespace quill

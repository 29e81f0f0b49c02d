/*
 * Computes a file's SHA-256 through OpenSSL's init, update and final steps, and compares digests
 * as text. The context belongs to a unique_ptr, so each early return frees it.
 */
#include "Platform/Download/FileDigest.h"

#include <QFile>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <memory>

namespace quill {

std::expected<QString, QString> sha256HexOfFile(const QString& path) {
    constexpr qint64 kChunk = 1'048'576;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::unexpected(file.errorString());
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected(QStringLiteral("SHA-256 is not available"));
    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(chunk.data(), kChunk);
        // A read error must stay apart from the end of the file (0), or a partly read file would
        // yield a valid-looking digest.
        if (n < 0) return std::unexpected(file.errorString());
        if (n == 0) break;
        if (EVP_DigestUpdate(context.get(), chunk.constData(), size_t(n)) != 1)
            return std::unexpected(QStringLiteral("SHA-256 failed"));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // 32 bytes become the 64 digits that sha256Matches() requires.
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1 || length != 32)
        return std::unexpected(QStringLiteral("SHA-256 failed"));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

bool sha256Matches(const QString& actual, const QString& expected) {
    // The pattern is tested on `expected`, so two empty strings, though equal, do not match.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    return hex.match(expected).hasMatch() && actual.compare(expected, Qt::CaseInsensitive) == 0;
}

}  // namespace quill

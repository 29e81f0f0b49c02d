/*
 * Turns bytes into lowercase hexadecimal text, either the SHA-256 of the input as one string or a
 * given digest as one string per byte.
 */
#include "Inpainting/SHA256HexText.h"

#include <QCryptographicHash>

namespace quill {

QStringList sha256HexByteStrings(const QByteArray& digest) {
    const QByteArray hex = digest.toHex();
    QStringList bytes;
    bytes.reserve(digest.size());
    // Bytes 0x0a 0xff become "0aff" and then "0a", "ff".
    for (qsizetype i = 0; i < hex.size(); i += 2) bytes.append(QString::fromLatin1(hex.mid(i, 2)));
    return bytes;
}

QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

}  // namespace quill

#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// SHA-256 digests as text: each byte becomes two lowercase hexadecimal digits
// ("%02x"); joined without separator they are the 64-digit digest text of cache
// keys, path hashes and fingerprints. Any thread.
namespace quill {

// A SHA-256 digest as 32 "%02x" strings.
QStringList sha256HexByteStrings(const QByteArray& digest);
// SHA-256 of `bytes` as 64 lowercase hexadecimal digits.
QString sha256Hex(const QByteArray& bytes);

}  // namespace quill

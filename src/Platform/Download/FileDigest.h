#pragma once
#include <QString>
#include <expected>

// The SHA-256 digest of a file's bytes, for checking downloads against a known
// value. OpenSSL's implementation (several times faster than QCryptographicHash
// here), read in 1 MiB chunks, so memory stays flat whatever the file's size.
//
// Result: 64 lower-case hexadecimal digits, or a message when the file cannot be
// read. Threads: any.
namespace quill {

std::expected<QString, QString> sha256HexOfFile(const QString& path);

// True when `expected` (upper or lower case) is a 64-digit hexadecimal digest equal
// to `actual`; an empty or malformed expectation never matches.
bool sha256Matches(const QString& actual, const QString& expected);

}  // namespace quill

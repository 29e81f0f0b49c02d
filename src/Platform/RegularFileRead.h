#pragma once
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <expected>

// Reading a whole file that must be a regular file of bounded size.
//
// The file is opened non-blocking, so that a named pipe (or a device) in the
// file's place cannot hang the reader; anything but a regular file is refused.
// The size is checked before reading and again while reading, in case the file
// grows, so a huge or hostile file can never fill memory. Links are followed.
// Any thread; never throws.
namespace quill {

struct RegularFileReadError {
    enum class Kind { notFound, notRegularFile, tooLarge, readFailed };
    Kind kind = Kind::readFailed;
    int systemError = 0;  // errno, when the system reported one
};

std::expected<QByteArray, RegularFileReadError> readRegularFile(const QString& path, std::int64_t maxBytes);

}  // namespace quill

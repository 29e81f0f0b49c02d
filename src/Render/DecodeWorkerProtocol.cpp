/*
 * Turns requests and reply headers into bytes and back, and moves whole blocks of bytes through a
 * descriptor. The encoders write fields with no names or tags, so each decoder must read the same
 * fields in the same order. The decoders return nothing for a payload that is too short or holds
 * an unknown kind. A payload travels behind the four bytes of frameLength(), which the receiver
 * turns back with frameLengthOf().
 */
#include "Render/DecodeWorkerProtocol.h"

#include <QDataStream>
#include <QIODevice>

#include <cerrno>
#include <unistd.h>

namespace quill::decodeworker {
namespace {

// Fixed, so that both ends use the same format whatever their Qt's default is.
constexpr auto kStreamVersion = QDataStream::Qt_6_0;

bool isKnownKind(quint8 kind) {
    switch (RequestKind(kind)) {
    case RequestKind::thumbnail:
    case RequestKind::properties:
    case RequestKind::firstRead: return true;
    }
    return false;
}

// Relies on `unreadable` being the first error kind and `cancelled` the last; one added outside
// that range would be refused.
bool isKnownErrorKind(qint32 kind) {
    return kind >= qint32(ImageIOError::Kind::unreadable) && kind <= qint32(ImageIOError::Kind::cancelled);
}

}  // namespace

QByteArray encodeRequest(const Request& request) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << quint8(request.kind) << request.path << qint32(request.maxPixelSize);
    return payload;
}

std::optional<Request> decodeRequest(const QByteArray& payload) {
    QDataStream in(payload);
    in.setVersion(kStreamVersion);
    quint8 kind = 0;
    Request request;
    qint32 size = 0;
    in >> kind >> request.path >> size;
    // The stream keeps its first error, so one check after the reads covers them all.
    if (in.status() != QDataStream::Ok || !isKnownKind(kind)) return std::nullopt;
    request.kind = RequestKind(kind);
    request.maxPixelSize = size;
    return request;
}

// The reply does not say which kind it answers, so the reader must pass the kind it asked for. A
// thumbnail's size is written even when the decode failed.
QByteArray encodeReply(RequestKind kind, const ReplyHeader& reply) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << reply.ok << qint32(reply.error.kind) << reply.error.message;
    if (kind == RequestKind::thumbnail) out << qint32(reply.width) << qint32(reply.height);
    if (kind == RequestKind::properties) {
        // The flag tells the reader whether properties follow.
        out << reply.properties.has_value();
        if (reply.properties) out << *reply.properties;
    }
    return payload;
}

std::optional<ReplyHeader> decodeReply(RequestKind kind, const QByteArray& payload) {
    QDataStream in(payload);
    in.setVersion(kStreamVersion);
    ReplyHeader reply;
    qint32 errorKind = 0;
    in >> reply.ok >> errorKind >> reply.error.message;
    // Checked for successful replies too, so these must also carry a known error kind.
    if (!isKnownErrorKind(errorKind)) return std::nullopt;
    reply.error.kind = ImageIOError::Kind(errorKind);
    if (kind == RequestKind::thumbnail) in >> reply.width >> reply.height;
    if (kind == RequestKind::properties) {
        bool present = false;
        in >> present;
        if (present) {
            ImageProperties properties;
            in >> properties;
            reply.properties = std::move(properties);
        }
    }
    // Catches a payload that ended early at any of the reads above.
    if (in.status() != QDataStream::Ok) return std::nullopt;
    return reply;
}

// Lowest byte first on every machine: 300 is 0x12C and becomes 2C 01 00 00.
QByteArray frameLength(std::uint32_t length) {
    QByteArray bytes(4, Qt::Uninitialized);
    for (int i = 0; i < 4; ++i) bytes[i] = char((length >> (8 * i)) & 0xff);
    return bytes;
}

std::uint32_t frameLengthOf(const char bytes[4]) {
    std::uint32_t length = 0;
    // Without the cast to unsigned char, a byte such as 0xC8 could be read as -56 and set all the
    // higher bits of the result.
    for (int i = 0; i < 4; ++i) length |= std::uint32_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return length;
}

// Goes on after partial writes, which are normal on a pipe. When it returns false, part of the
// data may already have been sent.
bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= std::size_t(written);
    }
    return true;
}

bool readAll(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR) continue;
        // The end of the input before `size` bytes is a failure, even when some have arrived.
        if (got <= 0) return false;
        bytes += got;
        size -= std::size_t(got);
    }
    return true;
}

}  // namespace quill::decodeworker

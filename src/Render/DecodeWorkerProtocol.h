#pragma once
#include "Platform/ImageIO/ImageIOError.h"
#include "Platform/ImageIO/ImageProperties.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The messages between the application and its decode worker over a pair of pipes:
// one request frame in, one reply frame out, strictly in turn.
//
//   frame   = length (4 bytes, little-endian, at most kMaxFrameBytes), payload
//   request = QDataStream (Qt 6.0 format) of: kind (quint8), path (QString),
//             maxPixelSize (qint32; thumbnails only)
//   reply   = QDataStream of: ok (bool), error kind (qint32, ImageIOError::Kind),
//             message (QString), then by kind:
//               thumbnail:  width, height (qint32); after the frame come
//                           width × height × 4 bytes of RGBA pixels (Bitmap's rows)
//               properties: present (bool), ImageProperties (QVariantMap)
//               firstRead:  nothing more
//
// Pixels follow the frame raw so that neither side copies them through a stream.
// A reply that does not parse, or whose size is out of bounds, is a failed worker.
namespace quill::decodeworker {

enum class RequestKind : std::uint8_t {
    thumbnail = 1,   // loadThumbnail's decode, upright, long side at most maxPixelSize
    properties = 2,  // readImageProperties
    firstRead = 3,   // what an editor's open reads first (openPreviewPayload), pixels not returned
};

// Test builds only (QUILL_DECODE_WORKER_TEST_REQUESTS): a file that starts with one of
// these makes any request on it go wrong as a hostile file's decode would: take memory
// or processor time until stopped, wait forever without using either, or crash.
inline constexpr char kRunawayMemoryForTesting[] = "QUILLMARROW-TEST-RUNAWAY-MEMORY";
inline constexpr char kRunawayTimeForTesting[] = "QUILLMARROW-TEST-RUNAWAY-TIME";
inline constexpr char kHangForTesting[] = "QUILLMARROW-TEST-HANG";
inline constexpr char kCrashForTesting[] = "QUILLMARROW-TEST-CRASH";

struct Request {
    RequestKind kind = RequestKind::thumbnail;
    QString path;
    std::int32_t maxPixelSize = 0;
};

struct ReplyHeader {
    bool ok = false;
    ImageIOError error{ImageIOError::Kind::corrupt, {}};
    std::int32_t width = 0;   // thumbnail
    std::int32_t height = 0;  // thumbnail
    std::optional<ImageProperties> properties;
};

inline constexpr std::uint32_t kMaxFrameBytes = 64u << 20;

QByteArray encodeRequest(const Request& request);
std::optional<Request> decodeRequest(const QByteArray& payload);
QByteArray encodeReply(RequestKind kind, const ReplyHeader& reply);
std::optional<ReplyHeader> decodeReply(RequestKind kind, const QByteArray& payload);

// The 4-byte length that starts a frame, and back.
QByteArray frameLength(std::uint32_t length);
std::uint32_t frameLengthOf(const char bytes[4]);

// Blocking whole writes and reads on a file descriptor, retried on EINTR; false on
// an error or (reading) the end of the stream.
bool writeAll(int fd, const void* data, std::size_t size);
bool readAll(int fd, void* data, std::size_t size);

}  // namespace quill::decodeworker

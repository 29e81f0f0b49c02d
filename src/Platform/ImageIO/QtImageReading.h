#pragma once
#include "Platform/ImageIO/ImageIOError.h"
#include "Platform/Imaging/Bitmap.h"

#include <QByteArray>

#include <cstdint>
#include <expected>

// The formats read through Qt's image readers (GIF, BMP): their own codecs judge
// the file first (ImageCodecs.h) and hand over only the bytes they judged; here the
// one reader of that format decodes them (no other reader is ever tried, whatever
// the bytes look like) and its picture, turned into RGBA in place, is the result.
//
// Private to the ImageIO layer. Any thread; Qt's readers keep no state between calls.
namespace quill::imageio {

// What a decode through Qt's reader holds at once: its 32-bit picture, turned into
// the RGBA result in place; a picture of 8 bits a pixel or fewer (1 byte a pixel
// at most) and the result beside it.
std::int64_t qtReaderBytes(std::int64_t width, std::int64_t height, int bitsPerPixel);

// Decodes `data` with Qt's reader of `format` ("gif", "bmp"). A picture of another
// size than `width` × `height` is damaged; a failed read is damaged with Qt's reason.
std::expected<Bitmap, ImageIOError> decodeWithQtReader(const QByteArray& data, const char* format, std::int64_t width,
                                                       std::int64_t height);

}  // namespace quill::imageio

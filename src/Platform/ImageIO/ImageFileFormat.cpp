/*
 * Tells an image's format by comparing signatures at fixed offsets in its leading bytes; the first
 * match wins, and ImageSource picks its header reader from the answer.
 */
#include "Platform/ImageIO/ImageFileFormat.h"

#include <cstring>

namespace quill {

std::optional<ImageFileFormat> detectImageFileFormat(QByteArrayView bytes) {
    const auto starts = [&](std::size_t offset, const char* magic) {
        const std::size_t n = std::strlen(magic);
        // The length test comes first, so input shorter than a signature fails to match instead of
        // being read past its end.
        return std::size_t(bytes.size()) >= offset + n && std::memcmp(bytes.data() + offset, magic, n) == 0;
    };
    if (starts(0, "\xFF\xD8\xFF")) return ImageFileFormat::jpeg;
    if (starts(0, "\x89PNG\r\n\x1A\n")) return ImageFileFormat::png;
    if (starts(0, "II*\0") || starts(0, "MM\0*")) return ImageFileFormat::tiff;
    if (starts(0, "RIFF") && starts(8, "WEBP")) return ImageFileFormat::webp;
    if (starts(0, "GIF87a") || starts(0, "GIF89a")) return ImageFileFormat::gif;
    // "BM" and the size of one of the info headers BMP files use.
    if (starts(0, "BM") && bytes.size() >= 18) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 14;
        // Little-endian whatever the host: bytes 28 00 00 00 (hex) give 40, which is in the list
        // below.
        const unsigned header = p[0] | (p[1] << 8) | (unsigned(p[2]) << 16) | (unsigned(p[3]) << 24);
        for (unsigned size : {12u, 40u, 52u, 56u, 64u, 108u, 124u})
            if (header == size) return ImageFileFormat::bmp;
    }
    // A box's four-byte size precedes its type, hence offset 4; only the major brand at 8 is
    // compared.
    if (starts(4, "ftyp")) {
        // HEIF brands; AVIF ("avif", "avis") is left to no decoder here.
        for (const char* brand : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"})
            if (starts(8, brand)) return ImageFileFormat::heic;
    }
    return std::nullopt;
}

}  // namespace quill

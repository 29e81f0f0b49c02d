/*
 * Settles HEIC support by encoding a 16 × 16 uniform bitmap and checking both the reported format
 * and the bytes.
 */
#include "Render/HeifEncoderProbe.h"

#include "Render/ImageEncoding.h"

#include <cstring>

namespace quill {

bool isHeifData(QByteArrayView bytes) {
    return bytes.size() >= 12 && std::memcmp(bytes.data() + 4, "ftyp", 4) == 0;
}

bool heifEncoderAvailable() {
    // A function-local static is initialised once even when threads race here; a failed probe is
    // kept too.
    static const bool available = [] {
        auto bitmap = Bitmap::allocate(16, 16);
        if (!bitmap) return false;
        std::memset(bitmap->mutableBits(), 128, std::size_t(bitmap->byteCount()));
        const auto encoded = encodeHEIC(*bitmap, std::nullopt, 0.5);
        return encoded && encoded->format == ImageFileFormat::heic && isHeifData(encoded->bytes);
    }();
    return available;
}

}  // namespace quill

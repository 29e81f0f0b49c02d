// Mask files: any bytes decode to a mask of the declared size or fail cleanly, the
// header check and the check that keeps nothing agree with the full decode, and a
// decoded mask encodes back to a file that decodes to the same pixels.
#include "FuzzSupport.h"

#include "Inpainting/InpaintMaskCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    namespace codec = InpaintMaskCodec;
    fuzz::prepare();
    const QByteArray file = fuzz::bytes(data, size);
    const auto header = codec::decodeHeader(file);
    const auto mask = codec::decode(file);
    const auto checked = codec::check(file);
    fuzz::require(mask ? checked && checked->width == mask->width && checked->height == mask->height
                       : !checked && checked.error() == mask.error(),
                  "the check's answer is the decode's");
    if (!header) {
        fuzz::require(!mask && mask.error() == header.error(), "the header's error comes first");
        return 0;
    }
    if (!mask) return 0;
    fuzz::require(mask->width == header->width && mask->height == header->height, "the declared size");
    fuzz::require(mask->bytes.size() == std::size_t(mask->width) * std::size_t(mask->height), "width × height bytes");
    const auto encoded = codec::encode(mask->width, mask->height, mask->bytes);
    fuzz::require(encoded.has_value(), "a decoded mask encodes");
    const auto again = codec::decode(*encoded);
    fuzz::require(again && again->bytes == mask->bytes, "the same pixels come back");
    return 0;
}

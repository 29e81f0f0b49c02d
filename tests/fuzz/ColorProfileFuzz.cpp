// ICC profiles through the lcms2 wrapper: any bytes give a description or none, and
// converting pixels with them either converts or leaves the pixels as they were.
#include "FuzzSupport.h"

#include "Platform/ImageIO/ColorProfiles.h"

#include <algorithm>
#include <array>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    fuzz::prepare();
    const QByteArray profile = fuzz::bytes(data, size);
    (void)imageio::iccProfileDescription(profile);

    auto image = Bitmap::allocate(4, 4).value();
    for (std::int64_t i = 0; i < image.byteCount(); ++i) image.mutableBits()[i] = std::uint8_t(i * 37);
    const Bitmap before = image;
    if (!imageio::convertToSRGB(image, profile))
        fuzz::require(std::equal(image.bits(), image.bits() + image.byteCount(), before.bits()),
                      "pixels unchanged when not converted");

    std::array<std::uint8_t, 16 * 4> cmyk{};
    for (std::size_t i = 0; i < cmyk.size(); ++i) cmyk[i] = std::uint8_t(i * 29);
    (void)imageio::convertCmykWithProfile(cmyk.data(), 16, false, profile);
    (void)imageio::convertCmykWithProfile(cmyk.data(), 16, true, profile);
    return 0;
}

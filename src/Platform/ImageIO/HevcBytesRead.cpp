#include "Platform/ImageIO/HevcBytesRead.h"

#include <libde265/de265.h>

#include <algorithm>
#include <memory>

namespace quill::imageio {
namespace {

using Decoder = std::unique_ptr<de265_decoder_context, decltype(&de265_free_decoder)>;

// The picture's planes, row by row, as the decoder made them (samples of more than
// 8 bits two bytes each); empty when a plane is missing.
Samples planesOf(const de265_image* picture) {
    Samples planes;
    for (int channel = 0; channel < 3; ++channel) {
        int stride = 0;
        const std::uint8_t* plane = de265_get_image_plane(picture, channel, &stride);
        const int width = de265_get_image_width(picture, channel), height = de265_get_image_height(picture, channel);
        if (width <= 0 || height <= 0) continue;
        if (!plane) return {};
        const int bytes = (de265_get_bits_per_pixel(picture, channel) + 7) / 8;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = plane + std::ptrdiff_t(y) * stride;
            planes.insert(planes.end(), row, row + std::ptrdiff_t(width) * bytes);
        }
    }
    return planes;
}

// The picture decoded from `configuration` and `units`, unit `cut` (an index of
// `units`, or none) handed over as its first `keep` bytes; none when no picture comes.
std::optional<Samples> decodePicture(const std::vector<QByteArrayView>& configuration, const std::vector<QByteArrayView>& units,
                                    std::size_t cut, qsizetype keep) {
    Decoder decoder(de265_new_decoder(), de265_free_decoder);
    if (!decoder) return std::nullopt;
    const auto push = [&](QByteArrayView unit) {
        return de265_push_NAL(decoder.get(), unit.data(), int(unit.size()), 0, nullptr) == DE265_OK;
    };
    for (const QByteArrayView unit : configuration)
        if (!push(unit)) return std::nullopt;
    for (std::size_t i = 0; i < units.size(); ++i)
        if (!push(i == cut ? units[i].first(std::min(keep, units[i].size())) : units[i])) return std::nullopt;
    if (de265_flush_data(decoder.get()) != DE265_OK) return std::nullopt;
    // Each call decodes a unit or hands out a picture (the decoder goes on only once
    // its pictures are taken); the first picture is kept. The bound only guards
    // against a decoder that never says it is done.
    std::optional<Samples> first;
    int more = 1;
    for (long calls = 0; more && calls < (1L << 20); ++calls) {
        if (de265_decode(decoder.get(), &more) != DE265_OK) break;
        const de265_image* picture = de265_get_next_picture(decoder.get());
        if (!picture) continue;
        if (!first) first = planesOf(picture);
        de265_release_next_picture(decoder.get());
    }
    while (de265_get_warning(decoder.get()) != DE265_OK) {
    }
    return first;
}

}  // namespace

std::optional<std::uint64_t> hevcBytesRead(const std::vector<QByteArrayView>& configuration,
                                           const std::vector<QByteArrayView>& units, CutDecodes decodes) {
    return bytesReadByCutting(
        units, [&](std::size_t cut, qsizetype keep) { return decodePicture(configuration, units, cut, keep); }, decodes);
}

}  // namespace quill::imageio

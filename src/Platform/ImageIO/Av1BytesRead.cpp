/*
 * Measures how much of an AV1 item's data the decoder uses by decoding it repeatedly with one unit
 * shortened. av1BytesRead splits each unit into header and payload, then gives bytesReadByCutting
 * a callback that rebuilds the whole stream around the cut and returns the samples of the first
 * decoded picture. Each call opens its own decoder, so no state passes from one decode to the
 * next.
 */
#include "Platform/ImageIO/Av1BytesRead.h"

#include "Platform/ImageIO/Av1Pictures.h"

#include <dav1d/dav1d.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace quill::imageio {
namespace {

void append(std::vector<std::uint8_t>& out, QByteArrayView bytes) {
    out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
               reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size());
}

// `unit`'s header marked as sized, the size of `payload` and `payload`.
void appendUnit(std::vector<std::uint8_t>& out, const Av1Unit& unit, QByteArrayView payload) {
    // Bit 2 says that a size field follows; it is set even if the original unit ran to the end of
    // its data without one, since the units after it must still be found. A header byte of 0x30
    // becomes 0x32.
    out.push_back(std::uint8_t(unit.header[0]) | 2);
    if (unit.header.size() > 1) out.push_back(std::uint8_t(unit.header[1]));
    // The size goes out seven bits at a time, lowest first, the high bit marking that more follow:
    // 300 becomes 0xAC 0x02. A payload cut to nothing still writes one zero byte.
    for (std::uint64_t v = std::uint64_t(payload.size());;) {
        const auto b = std::uint8_t(v & 0x7F);
        v >>= 7;
        out.push_back(v ? b | 0x80 : b);
        if (!v) break;
    }
    append(out, payload);
}

// The picture's planes, row by row; empty when a plane is missing.
Samples samplesOf(const Dav1dPicture& picture) {
    Samples samples;
    const int bytes = picture.p.bpc > 8 ? 2 : 1;
    const int planes = picture.p.layout == DAV1D_PIXEL_LAYOUT_I400 ? 1 : 3;
    for (int plane = 0; plane < planes; ++plane) {
        int width = picture.p.w, height = picture.p.h;
        if (plane > 0 && picture.p.layout != DAV1D_PIXEL_LAYOUT_I444) {
            // Halved chroma rounds up, so a picture 5 wide has chroma rows of 3 samples; I422
            // halves the width alone.
            width = (width + 1) / 2;
            if (picture.p.layout == DAV1D_PIXEL_LAYOUT_I420) height = (height + 1) / 2;
        }
        const auto* base = static_cast<const std::uint8_t*>(picture.data[plane]);
        if (!base) return {};
        // Both chroma planes share the second stride. Rows can be padded, so only the picture's
        // own width is copied from each.
        const std::ptrdiff_t stride = picture.stride[plane > 0 ? 1 : 0];
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = base + std::ptrdiff_t(y) * stride;
            samples.insert(samples.end(), row, row + std::ptrdiff_t(width) * bytes);
        }
    }
    return samples;
}

void closeDecoder(Dav1dContext* context) { dav1d_close(&context); }
using Decoder = std::unique_ptr<Dav1dContext, decltype(&closeDecoder)>;

// The first picture dav1d makes of `stream`; none when it makes none.
std::optional<Samples> decodeStream(const std::vector<std::uint8_t>& stream) {
    Dav1dSettings settings;
    dav1d_default_settings(&settings);
    settings.n_threads = 1;
    settings.max_frame_delay = 1;
    settings.all_layers = 0;
    Dav1dContext* opened = nullptr;
    if (dav1d_open(&opened, &settings) != 0 || !opened) return std::nullopt;
    const Decoder decoder(opened, closeDecoder);
    Dav1dData data{};
    std::uint8_t* buffer = dav1d_data_create(&data, stream.size());
    if (!buffer) return std::nullopt;
    std::memcpy(buffer, stream.data(), stream.size());
    std::optional<Samples> first;
    const auto take = [&] {
        Dav1dPicture picture{};
        const int got = dav1d_get_picture(decoder.get(), &picture);
        if (got == 0) {
            if (!first) first = samplesOf(picture);
            dav1d_picture_unref(&picture);
        }
        return got;
    };
    // Data are sent until all are taken (the decoder takes them a unit at a time and
    // asks for its pictures to be taken first when it has one), then the rest drained.
    for (int rounds = 0; data.sz > 0 && rounds < (1 << 16); ++rounds) {
        const int sent = dav1d_send_data(decoder.get(), &data);
        // EAGAIN means that a picture must be taken before more data fit, so it is no failure
        // here; take() below makes the room.
        if (sent < 0 && sent != DAV1D_ERR(EAGAIN)) break;
        const int got = take();
        if (got < 0 && got != DAV1D_ERR(EAGAIN)) break;
    }
    // Data left after an early end still hold their buffer, which has to be released here.
    if (data.sz > 0) dav1d_data_unref(&data);
    for (int rounds = 0; rounds < (1 << 16) && take() == 0; ++rounds) {
    }
    return first;
}

}  // namespace

std::optional<std::uint64_t> av1BytesRead(QByteArrayView configuration, const std::vector<QByteArrayView>& units,
                                          CutDecodes decodes) {
    std::vector<Av1Unit> read;
    std::vector<QByteArrayView> payloads;
    for (const QByteArrayView whole : units) {
        qsizetype at = 0;
        // An unreadable unit becomes an empty entry, keeping the indexes of `read`, `payloads` and
        // `units` aligned; its empty header later marks it to be copied unchanged.
        read.push_back(readAv1Unit(whole, at).value_or(Av1Unit{}));
        payloads.push_back(read.back().payload);
    }
    const auto decode = [&](std::size_t cut, qsizetype keep) {
        std::vector<std::uint8_t> stream;
        append(stream, configuration);
        for (std::size_t i = 0; i < units.size(); ++i) {
            if (i != cut || read[i].header.isEmpty()) append(stream, units[i]);
            else appendUnit(stream, read[i], read[i].payload.first(std::min(keep, read[i].payload.size())));
        }
        return decodeStream(stream);
    };
    return bytesReadByCutting(payloads, decode, decodes);
}

}  // namespace quill::imageio

// GIF, read through Qt's GIF reader. Its first picture is all that is shown.
//
// The walk here reads the blocks up to the first image and its LZW codes as Qt's
// reader does, and tells what decoding them costs before the reader allocates:
//   - the canvas Qt makes: each side the logical screen's, or where the screen
//     states 0, the first image's far edge (its offset plus its size); the image is
//     clipped to it;
//   - the pixels the codes decode: each code stands for a string of the dictionary
//     (a root: 1 pixel; an entry: one pixel more than the entry it extends), and
//     the reader goes through every string whether or not it falls inside the
//     image, so a picture of one pixel can decode billions from a megabyte of codes
//     that each name the longest string. The cost's pixels are the larger of the
//     canvas and those.
// The walk's lengths are exact for a stream a sound encoder writes (the dictionary
// grows by an entry a code up to 4096, the code width grows when the next entry
// needs one bit more, a clear code starts over, the end code ends it); a stream
// that starts a dictionary with an entry, or names one not yet made, is damaged.
// The reader is handed only what was judged: the blocks before the image's codes,
// then its codes up to the end code (or the end of its data), then the file's end.
#include "Platform/ImageIO/ImageCodecs.h"
#include "Platform/ImageIO/QtImageReading.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace quill::imageio {
namespace {

ImageIOError damagedGif(const QString& what) {
    return {ImageIOError::Kind::corrupt, QStringLiteral("The GIF file is damaged: %1").arg(what)};
}
ImageIOError truncatedGif() {
    return {ImageIOError::Kind::truncated, QStringLiteral("The GIF file ends before its picture does")};
}

int le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

// The dictionary's string lengths as codes arrive (the pixels they decode).
class LzwLengths {
public:
    explicit LzwLengths(int minimumCodeSize) : minimum_(minimumCodeSize), clear_(1 << minimumCodeSize) {
        std::fill(length_.begin(), length_.begin() + clear_, std::uint16_t(1));
        restart();
    }

    enum class Step { more, ended, damaged };

    // The stream's next byte (its codes' bits come least significant first).
    Step take(std::uint8_t byte) {
        held_ |= std::uint32_t(byte) << heldBits_;
        heldBits_ += 8;
        while (heldBits_ >= width_) {
            const int code = int(held_ & ((1u << width_) - 1));
            held_ >>= width_;
            heldBits_ -= width_;
            if (const Step step = onCode(code); step != Step::more) return step;
        }
        return Step::more;
    }

    std::int64_t pixels() const { return pixels_; }

private:
    void restart() {
        width_ = minimum_ + 1;
        next_ = clear_ + 2;
        previous_ = -1;
    }

    Step onCode(int code) {
        if (code == clear_) {
            restart();
            return Step::more;
        }
        if (code == clear_ + 1) return Step::ended;
        if (previous_ < 0) {
            if (code > clear_) return Step::damaged;  // a dictionary starts with a root
            pixels_ += 1;
            previous_ = code;
            return Step::more;
        }
        if (code > next_) return Step::damaged;  // an entry not made yet
        const int extended = length_[std::size_t(previous_)] + 1;
        pixels_ += code < next_ ? length_[std::size_t(code)] : extended;
        if (next_ < kEntries) {
            length_[std::size_t(next_)] = std::uint16_t(extended);
            ++next_;
            if (next_ == (1 << width_) && width_ < 12) ++width_;
        }
        previous_ = code;
        return Step::more;
    }

    static constexpr int kEntries = 4096;
    int minimum_, clear_;
    int width_ = 0, next_ = 0, previous_ = -1;
    std::uint32_t held_ = 0;
    int heldBits_ = 0;
    std::int64_t pixels_ = 0;
    std::array<std::uint16_t, kEntries> length_{};
};

struct GifLayout {
    std::int64_t width = 0, height = 0;  // the canvas
    bool transparency = false;
    std::int64_t codedBytes = 0;    // the first image's code bytes up to its end code
    std::int64_t codedPixels = 0;   // what they decode
    QByteArray judged;              // the file as the reader is handed it (when asked for)
};

std::expected<GifLayout, ImageIOError> walkGif(QByteArrayView data, bool keepJudged) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::size_t size = std::size_t(data.size());
    if (size < 13) return std::unexpected(truncatedGif());
    if (std::memcmp(p, "GIF87a", 6) != 0 && std::memcmp(p, "GIF89a", 6) != 0)
        return std::unexpected(damagedGif(QStringLiteral("it does not start as a GIF file")));
    GifLayout layout;
    const int screenWidth = le16(p + 6), screenHeight = le16(p + 8);
    std::size_t pos = 13;
    if (p[10] & 0x80) pos += std::size_t(3) << ((p[10] & 7) + 1);
    const auto skipSubBlocks = [&](bool graphicControl) -> bool {
        bool first = true;
        while (pos < size) {
            const std::size_t n = p[pos++];
            if (n == 0) return true;
            if (pos + n > size) return false;
            if (graphicControl && first && n >= 4 && (p[pos] & 1)) layout.transparency = true;
            first = false;
            pos += n;
        }
        return false;
    };
    for (;;) {
        if (pos >= size) return std::unexpected(truncatedGif());
        const std::uint8_t introducer = p[pos++];
        if (introducer == 0x21) {
            if (pos >= size) return std::unexpected(truncatedGif());
            const std::uint8_t label = p[pos++];
            if (!skipSubBlocks(label == 0xF9)) return std::unexpected(truncatedGif());
            continue;
        }
        if (introducer == 0x3B) return std::unexpected(damagedGif(QStringLiteral("it holds no picture")));
        if (introducer != 0x2C) return std::unexpected(damagedGif(QStringLiteral("a block of an unknown kind")));
        break;
    }
    if (pos + 9 > size) return std::unexpected(truncatedGif());
    const int left = le16(p + pos), top = le16(p + pos + 2), frameWidth = le16(p + pos + 4), frameHeight = le16(p + pos + 6);
    const std::uint8_t packed = p[pos + 8];
    pos += 9;
    if (packed & 0x80) pos += std::size_t(3) << ((packed & 7) + 1);
    layout.width = screenWidth > 0 ? screenWidth : std::int64_t(left) + frameWidth;
    layout.height = screenHeight > 0 ? screenHeight : std::int64_t(top) + frameHeight;
    if (layout.width <= 0 || layout.height <= 0) return std::unexpected(damagedGif(QStringLiteral("its picture has no size")));
    if (pos >= size) return std::unexpected(truncatedGif());
    const int minimumCodeSize = p[pos];
    if (minimumCodeSize < 1 || minimumCodeSize > 11)
        return std::unexpected(damagedGif(QStringLiteral("its codes are of no size a GIF file uses")));
    ++pos;
    const std::size_t codesStart = pos;
    QByteArray codes;
    LzwLengths lengths(minimumCodeSize);
    bool ended = false, terminated = false;
    while (!ended && pos < size) {
        const std::size_t n = p[pos++];
        if (n == 0) {
            terminated = true;
            break;
        }
        if (pos + n > size) return std::unexpected(truncatedGif());
        std::size_t used = 0;
        while (used < n && !ended) {
            switch (lengths.take(p[pos + used++])) {
            case LzwLengths::Step::more: break;
            case LzwLengths::Step::ended: ended = true; break;
            case LzwLengths::Step::damaged: return std::unexpected(damagedGif(QStringLiteral("its codes name no picture")));
            }
        }
        layout.codedBytes += std::int64_t(used);
        if (keepJudged) codes.append(reinterpret_cast<const char*>(p + pos), qsizetype(used));
        pos += n;
    }
    if (!ended && !terminated) return std::unexpected(truncatedGif());
    layout.codedPixels = lengths.pixels();
    if (keepJudged) {
        layout.judged = QByteArray(reinterpret_cast<const char*>(p), qsizetype(codesStart));
        layout.judged.reserve(layout.judged.size() + codes.size() + codes.size() / 255 + 3);
        for (qsizetype at = 0; at < codes.size(); at += 255) {
            const qsizetype n = std::min<qsizetype>(255, codes.size() - at);
            layout.judged.append(char(n));
            layout.judged.append(codes.constData() + at, n);
        }
        layout.judged.append('\0');
        layout.judged.append(char(0x3B));
    }
    return layout;
}

}  // namespace

std::expected<ImageHeader, ImageIOError> readGifHeader(QByteArrayView data) {
    auto layout = walkGif(data, false);
    if (!layout) return std::unexpected(layout.error());
    ImageHeader header;
    header.width = layout->width;
    header.height = layout->height;
    header.hasAlpha = layout->transparency;
    return header;
}

std::expected<DecodeCost, ImageIOError> gifDecodeCost(QByteArrayView data, const ImageHeader& header) {
    auto layout = walkGif(data, false);
    if (!layout) return std::unexpected(layout.error());
    const std::int64_t canvas = header.width * header.height;
    return DecodeCost{.format = ImageFileFormat::gif,
                      .decodedPixels = std::max(canvas, layout->codedPixels),
                      .bytesAllocated = qtReaderBytes(header.width, header.height, 32),
                      .codedBytes = layout->codedBytes};
}

std::expected<Bitmap, ImageIOError> decodeGif(QByteArrayView data, const ImageHeader& header) {
    auto layout = walkGif(data, true);
    if (!layout) return std::unexpected(layout.error());
    return decodeWithQtReader(layout->judged, "gif", header.width, header.height);
}

}  // namespace quill::imageio

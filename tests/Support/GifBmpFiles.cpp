/*
 * Writes GIF and BMP files byte by byte. The coders of longer GIF streams report the codes they
 * write to DecoderWidth, which follows the decoder's dictionary so that the next code goes out in
 * the width the decoder will read. Skipping that step, or clearing it at another moment than the
 * clear code, would garble the rest of the stream. gifFile and bmpFile then put together the
 * headers, a grey palette where there is one, and the finished data.
 */
#include "Support/GifBmpFiles.h"

#include "Support/ByteWriting.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quill::test {
namespace {

// The decoder's side of the code widths: it grows its dictionary by an entry for
// every code after the first since a clear, and its codes by a bit when the next
// entry needs one more.
struct DecoderWidth {
    explicit DecoderWidth(int minimum) : minimum(minimum) { clear(); }
    void clear() {
        // For a minimum of 2, codes 4 and 5 are clear and end, so the width starts at 3 and the
        // next entry is 6. The first code after a clear adds none; the second makes `next` 7, the
        // third 8, which needs 4 bits. At 12 bits the width stays.
        width = minimum + 1;
        next = (1 << minimum) + 2;
        first = true;
    }
    void took() {
        if (!first && next < 4096 && ++next == (1 << width) && width < 12) ++width;
        first = false;
    }
    int minimum, width = 0, next = 0;
    bool first = true;
};

QByteArray gifFile(int screenWidth, int screenHeight, int left, int top, int width, int height, int minimumCodeSize,
                   const QByteArray& codes) {
    QByteArray out("GIF89a");
    append16le(out, screenWidth);
    append16le(out, screenHeight);
    out.append(char(0xF7)).append('\0').append('\0');  // a global table of 256 greys
    for (int i = 0; i < 256; ++i) out.append(char(i)).append(char(i)).append(char(i));
    out.append(char(0x2C));
    append16le(out, left);
    append16le(out, top);
    append16le(out, width);
    append16le(out, height);
    out.append('\0');
    out.append(char(minimumCodeSize));
    // The data go in blocks of at most 255 bytes, each behind its length: 600 bytes give 255, 255
    // and 90. The zero after the loop ends them.
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const qsizetype n = std::min<qsizetype>(255, codes.size() - at);
        out.append(char(n)).append(codes.constData() + at, n);
    }
    out.append('\0').append(char(0x3B));
    return out;
}

QByteArray bmpFile(int width, int height, int bits, std::uint32_t compression, const QByteArray& pixels) {
    const int colours = bits <= 8 ? 1 << bits : 0;
    // File header, information header and palette: 1,078 bytes at 8 bits, 54 at 24 bits, where
    // there is no palette.
    const std::uint32_t offset = 14 + 40 + 4 * std::uint32_t(colours);
    QByteArray out("BM");
    append32le(out, offset + std::uint32_t(pixels.size()));
    append32le(out, 0);
    append32le(out, offset);
    append32le(out, 40);
    append32le(out, std::uint32_t(width));
    append32le(out, std::uint32_t(height));
    append16le(out, 1);
    append16le(out, bits);
    append32le(out, compression);
    append32le(out, std::uint32_t(pixels.size()));
    append32le(out, 23622);  // 600 dpi
    append32le(out, 23622);
    append32le(out, std::uint32_t(colours));
    append32le(out, 0);
    for (int i = 0; i < colours; ++i) {
        const int grey = colours == 2 ? i * 255 : i * 255 / (colours - 1);
        out.append(char(grey)).append(char(grey)).append(char(grey)).append('\0');
    }
    out.append(pixels);
    return out;
}

}  // namespace

QByteArray gifOfIndices(int width, int height, const std::function<int(int, int)>& index) {
    constexpr int kMinimum = 8, kClear = 1 << kMinimum;
    LowBitsFirst writer;
    DecoderWidth decoder(kMinimum);
    // The entry extending entry e by index k: child[e × 256 + k] (0: none yet).
    std::vector<std::uint16_t> child(std::size_t(4096) * 256, 0);
    int next = kClear + 2;
    const auto send = [&](int code) {
        writer.put(code, decoder.width);
        decoder.took();
    };
    writer.put(kClear, decoder.width);
    int prefix = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int k = std::clamp(index(x, y), 0, 255);
            if (prefix < 0) {
                prefix = k;
                continue;
            }
            // Four pixels of index 7 send 7 and make entry 258 (7 7), then match 258, send it and
            // make 259, and leave 7 for the end. 0 can mean none because entries start at 258.
            std::uint16_t& entry = child[std::size_t(prefix) * 256 + std::size_t(k)];
            if (entry != 0) {
                prefix = entry;
                continue;
            }
            send(prefix);
            if (next < 4096) {
                entry = std::uint16_t(next++);
            } else {
                // The clear code goes out in the old width, before the decoder's state is reset.
                // The string that found no room is not stored, and pixel k starts the next one.
                writer.put(kClear, decoder.width);
                decoder.clear();
                std::fill(child.begin(), child.end(), std::uint16_t(0));
                next = kClear + 2;
            }
            prefix = k;
        }
    }
    send(prefix);
    writer.put(kClear + 1, decoder.width);
    return gifFile(width, height, 0, 0, width, height, kMinimum, writer.finish());
}

QByteArray gifOfLongestStrings(int width, int height, int codes, int rebuilds) {
    constexpr int kMinimum = 2, kClear = 1 << kMinimum;
    LowBitsFirst writer;
    DecoderWidth decoder(kMinimum);
    const auto send = [&](int code) {
        writer.put(code, decoder.width);
        decoder.took();
    };
    for (int round = 0; round < std::max(1, rebuilds); ++round) {
        writer.put(kClear, decoder.width);
        decoder.clear();
        // Entry 6 is 2 pixels long and each further one is a pixel longer, so 4095 stands for 4095
        // - 6 + 2 = 4,091. One build draws 1 + 2 + … + 4,091 = 8,370,186 pixels.
        send(0);
        // Each code the entry about to be made: the string before it and one pixel more.
        for (int code = kClear + 2; code < 4096; ++code) send(code);
    }
    if (rebuilds == 0)
        for (int i = 0; i < codes; ++i) send(4095);
    writer.put(kClear + 1, decoder.width);
    return gifFile(width, height, 0, 0, width, height, kMinimum, writer.finish());
}

QByteArray gifOfCodes(int width, int height, const std::vector<int>& codes) {
    LowBitsFirst writer;
    DecoderWidth decoder(2);
    for (const int code : codes) {
        writer.put(code, decoder.width);
        // Clear and end make no entries, so they are kept from took(); counting them would widen
        // the codes too early.
        if (code == 4)
            decoder.clear();
        else if (code != 5)
            decoder.took();
    }
    return gifFile(width, height, 0, 0, width, height, 2, writer.finish());
}

QByteArray gifOfOnePixel(int screenWidth, int screenHeight, int left, int top) {
    LowBitsFirst writer;
    writer.put(4, 3);
    writer.put(0, 3);
    writer.put(5, 3);
    return gifFile(screenWidth, screenHeight, left, top, 1, 1, 2, writer.finish());
}

QByteArray bmpOfRows(int width, int height, int bits, const std::function<int(int, int)>& value, int rowsWritten) {
    // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 15 bytes and take 16.
    const std::int64_t stride = (std::int64_t(width) * bits + 31) / 32 * 4;
    const int rows = rowsWritten < 0 ? height : std::min(rowsWritten, height);
    QByteArray pixels(qsizetype(stride * rows), '\0');
    for (int r = 0; r < rows; ++r) {
        auto* row = reinterpret_cast<std::uint8_t*>(pixels.data()) + stride * r;
        const int y = height - 1 - r;
        for (int x = 0; x < width; ++x) {
            const int v = value(x, y);
            if (bits == 1) {
                if (v) row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
            } else if (bits == 8) {
                row[x] = std::uint8_t(v);
            } else {
                // Low byte first, so 0xRRGGBB is stored as blue, green, red, the order of a BMP.
                row[3 * x] = std::uint8_t(v), row[3 * x + 1] = std::uint8_t(v >> 8), row[3 * x + 2] = std::uint8_t(v >> 16);
            }
        }
    }
    return bmpFile(width, height, bits, 0, pixels);
}

QByteArray bmpOfRuns(int width, int height, const QByteArray& runs) { return bmpFile(width, height, 8, 1, runs); }

QByteArray rle8Rows(int width, int height, const std::function<int(int, int)>& index) {
    QByteArray runs;
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width;) {
            const int k = index(x, y);
            int n = 1;
            while (x + n < width && n < 255 && index(x + n, y) == k) ++n;
            // A run never has length 0, since a 0 starts the special codes written below: 300
            // equal pixels become runs of 255 and 45.
            runs.append(char(n)).append(char(k));
            x += n;
        }
        runs.append('\0').append('\0');
    }
    runs.append('\0').append(char(1));
    return runs;
}

}  // namespace quill::test

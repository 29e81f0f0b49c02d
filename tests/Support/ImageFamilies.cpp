/*
 * Builds image files in memory, as byte arrays, for tests that need exact control over what a file
 * claims and what it carries. The JPEG, PNG, TIFF and lossless WebP builders write headers and
 * coded data field by field. They rest on small helpers: marker segments, checksummed chunks, a
 * zlib row compressor and a page-of-text pattern. Some build on others: the many-scan JPEG extends
 * the flat one, and TIFF strips hold such JPEGs whole. Two collectors at the end call the builders
 * and OpenCV's encoders: one gathers files whose decoding costs far more than their size suggests,
 * the other ordinary pictures.
 */
#include "Support/ImageFamilies.h"

#include "Support/ByteWriting.h"
#include "Support/DngFixtures.h"
#include "Support/GifBmpFiles.h"
#include "Support/TiffWriter.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>

namespace quill::test {
namespace {

// Writes one JPEG marker segment. The big-endian length counts its own two bytes but not the
// marker, so the 65-byte quantisation table below states 67 (0x0043). Only 16 bits are written:
// `body` may hold 65533 bytes at most.
void segment(QByteArray& out, int marker, const QByteArray& body) {
    out.append(char(0xFF)).append(char(marker));
    out.append(char((body.size() + 2) >> 8)).append(char(body.size() + 2));
    out.append(body);
}

// A zlib stream of `rows` rows of `rowBytes`, each filled by `row(y, bytes)`; or,
// given `whole`, of the pieces it returns.
QByteArray deflateRows(std::int64_t rows, std::size_t rowBytes, const std::function<void(std::int64_t, std::uint8_t*)>& row,
                       const std::function<QByteArray(std::int64_t)>& whole = {}, bool finished = true) {
    // Zeroed on purpose: deflateInit reads the allocator fields, and null ones select zlib's own
    // allocator.
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::runtime_error("zlib");
    std::vector<std::uint8_t> in(rowBytes), out(1 << 16);
    QByteArray result, piece;
    // One pass more than there are rows: the last has no input and only flushes. With `finished`
    // it ends the stream with its final block and Adler-32; without, a sync flush brings out all
    // the data so far but leaves the stream open. `in` is not cleared between rows, so a callback
    // that writes nothing repeats the row before, or zeros from the start.
    for (std::int64_t y = 0; y <= rows; ++y) {
        const bool last = y == rows;
        // `piece` lives outside the loop because next_in points into it while deflate reads. On
        // the last pass it still holds the previous piece, which avail_in = 0 keeps from being
        // read again.
        if (!last && whole) piece = whole(y);
        if (!last && !whole) row(y, in.data());
        z.next_in = whole ? reinterpret_cast<Bytef*>(piece.data()) : in.data();
        z.avail_in = last ? 0 : uInt(whole ? std::size_t(piece.size()) : rowBytes);
        // A full output buffer may mean that more is pending, so deflate is called again until it
        // leaves room. By then it has also taken all of this pass's input, and next_in can move to
        // the next row.
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, last ? (finished ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH);
            result.append(reinterpret_cast<const char*>(out.data()), qsizetype(out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return result;
}

// Writes one PNG chunk. The length counts the body alone, while the CRC covers type and body but
// not the length. `type` must have four characters. An empty body gives 12 bytes, the size of an
// IEND chunk.
void pngChunk(QByteArray& out, const char* type, const QByteArray& body) {
    append32be(out, std::uint32_t(body.size()));
    const QByteArray typed = QByteArray(type, 4) + body;
    out.append(typed);
    append32be(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
}

// Packed 1-bit row, 1 white: blank, or on "text" lines dark words of varying length.
void documentRow(std::int64_t y, std::uint8_t* row, std::size_t bytes, bool text) {
    // Text lines are 80 rows high with ink in 14 of them (30 to 43), and the first two lines stay
    // blank: the first inked row of a page is 2 * 80 + 30 = 190. A row depends on nothing but `y`,
    // the width and `text`, so rows can be made in any order.
    const std::int64_t line = y / 80, inLine = y % 80;
    const bool inked = text && inLine >= 30 && inLine < 44 && line > 1;
    for (std::size_t x = 0; x < bytes; ++x) {
        // A tenth of the row on either side stays white: of 620 bytes, only 62 to 558 can take
        // ink.
        const bool margin = x < bytes / 10 || x > bytes * 9 / 10;
        // Ink comes in whole bytes, eight pixels at a time. As 37 and 23 share no factor, 14 of
        // any 23 neighbouring bytes are dark. The line number shifts the pattern from line to
        // line, and inLine / 5 shifts it twice within a line's ink (values 6, 7 and 8).
        row[x] = inked && !margin && std::int64_t(x * 37 + line * 11 + inLine / 5) % 23 < 14 ? std::uint8_t(0x00) : 0xFF;
    }
}

// Makes the narrowing explicit, which the braced tag values of the TIFF directories need. Negative
// values and those of 2^32 or more wrap.
std::uint32_t u32(std::int64_t v) { return std::uint32_t(v); }

// An 8-bit BGR picture for OpenCV: one colour, or smooth ramps in both directions
// (a noise-free scan adds soft waves), as cameras' and scanners' smooth areas are.
enum class Content { flat, gradient, scan };

// The ramps depend on the position relative to the size, so a picture looks the same at every
// size: blue rises to the right, green downwards, and red falls towards the lower right corner.
// With the wave's 18 added or taken away the values stay within 22 and 228, so the clamp never
// flattens an area.
cv::Mat picture(int width, int height, Content content) {
    cv::Mat bgr(height, width, CV_8UC3, cv::Scalar(150, 120, 90));
    if (content == Content::flat) return bgr;
    for (int y = 0; y < height; ++y) {
        auto* p = bgr.ptr<std::uint8_t>(y);
        for (int x = 0; x < width; ++x, p += 3) {
            const double u = double(x) / width, v = double(y) / height;
            double wave = 0;
            if (content == Content::scan) wave = 18 * std::sin(u * 9.0 + v * 4.0) * std::cos(v * 7.0 - u * 3.0);
            p[0] = std::uint8_t(std::clamp(40 + 170 * u + wave, 0.0, 255.0));
            p[1] = std::uint8_t(std::clamp(60 + 140 * v + wave, 0.0, 255.0));
            p[2] = std::uint8_t(std::clamp(200 - 120 * u * v + wave, 0.0, 255.0));
        }
    }
    return bgr;
}

// `ext` chooses OpenCV's encoder and `params` are its flag and value pairs. A refusal throws, so
// that an empty file never passes for a picture.
QByteArray encoded(const cv::Mat& bgr, const char* ext, const std::vector<int>& params = {}) {
    std::vector<std::uint8_t> out;
    if (!cv::imencode(ext, bgr, out, params)) throw std::runtime_error("OpenCV could not encode");
    return QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size()));
}

}  // namespace

// Writes a whole progressive JPEG with a single scan, the DC coefficients of all three components
// interleaved. Every difference is coded as the bit 0, so the coded data are zero bytes alone, and
// none of them needs the stuffing that follows a 0xFF. `paddingInScan` adds zeros before the end
// marker, `trailing` after it.
QByteArray flatProgressiveJpeg(int width, int height, bool subsampled, int paddingInScan, int trailing) {
    QByteArray out("\xFF\xD8", 2);
    // The first byte 0 means 8-bit entries and table number 0, which all three components name in
    // the frame header. The 64 steps are all 1.
    QByteArray dqt(1, '\0');
    dqt.append(QByteArray(64, '\1'));
    segment(out, 0xDB, dqt);
    QByteArray sof;
    // Sample precision, then height before width, each in 16 bits with the high byte first: 23000
    // is written 0x59 0xD8. A side above 65535 would lose its high bits.
    sof.append(char(8)).append(char(height >> 8)).append(char(height)).append(char(width >> 8)).append(char(width));
    sof.append(char(3));
    // Component ids run from 1 to 3, and the scan headers must name the same ones. 0x22 gives the
    // luma two blocks each way for every chroma block (4:2:0); 0x11 for all is 4:4:4.
    for (int c = 0; c < 3; ++c) sof.append(char(c + 1)).append(char(c == 0 && subsampled ? 0x22 : 0x11)).append('\0');
    segment(out, 0xC2, sof);
    // One DC code of one bit, for a difference of 0: every block the same grey.
    QByteArray dht(1, '\0');
    // How many codes there are of each length from 1 to 16. The one code is the bit 0, and its
    // symbol 0 says that no difference bits follow, so each zero bit of the scan is one complete
    // block.
    QByteArray counts(16, '\0');
    counts[0] = 1;
    dht.append(counts).append('\0');
    segment(out, 0xC4, dht);
    QByteArray sos;
    sos.append(char(3));
    for (int c = 0; c < 3; ++c) sos.append(char(c + 1)).append('\0');
    sos.append('\0').append('\0').append('\0');  // DC only, no approximation
    segment(out, 0xDA, sos);
    // An interleaved scan is made of whole units: 16 × 16 pixels with four luma and two chroma
    // blocks, or 8 × 8 pixels with three blocks. At 6000 × 4000 in 4:2:0 that is 375 * 250 * 6 =
    // 562500 blocks of one bit, or 70313 bytes.
    const int mcu = subsampled ? 16 : 8;
    const std::int64_t blocks = std::int64_t((width + mcu - 1) / mcu) * ((height + mcu - 1) / mcu) * (subsampled ? 6 : 3);
    out.append(QByteArray(qsizetype((blocks + 7) / 8 + paddingInScan), '\0'));
    out.append("\xFF\xD9", 2);
    out.append(QByteArray(trailing, '\0'));
    return out;
}

// Takes the flat JPEG and adds one scan for each component, AC coefficient and bit of precision,
// since a progressive AC scan may hold only one component. 63 coefficients at 14 bits make 3 * 63
// * 14 = 2646 scans, each of which visits every block of its component yet is only a few bytes
// long.
QByteArray manyScanProgressiveJpeg(int width, int height, bool subsampled, int coefficients, int bitsEach, int variant) {
    QByteArray out = flatProgressiveJpeg(width, height, subsampled);
    out.chop(2);  // the end marker comes after the AC scans
    // Every AC coefficient is zero: each scan is a few runs of empty blocks. Symbol
    // 0xr0 (a run of 2^r blocks and r more bits of its length) is coded as r in 4 bits.
    QByteArray dht(1, char(0x10));
    // 0x10 above is AC table 0. It has fifteen codes of four bits, 0000 to 1110; the sixteenth,
    // all ones, stays unused because JPEG does not allow it. The symbols are listed in rising
    // order, so the code of symbol 0xr0 is r itself.
    QByteArray counts(16, '\0');
    counts[3] = 15;
    dht.append(counts);
    for (int r = 0; r < 15; ++r) dht.append(char(r << 4));
    segment(out, 0xC4, dht);
    // A scan of one component codes only the blocks its own samples need, without filling up to
    // whole interleaved units. At 1000 × 1000 in 4:2:0 the luma has 125 * 125 = 15625 blocks and
    // each chroma plane, 500 samples wide, 63 * 63 = 3969. A wrong count would leave the runs
    // short of the scan's end or past it.
    const auto blocksOf = [&](int c) -> std::int64_t {
        const int h = subsampled ? 2 : 1;
        const int cw = c == 0 ? width : (width + h - 1) / h, ch = c == 0 ? height : (height + h - 1) / h;
        return std::int64_t((cw + 7) / 8) * ((ch + 7) / 8);
    };
    for (int c = 0; c < 3; ++c)
        for (int k = 1; k <= coefficients; ++k)
            for (int b = 0; b < bitsEach; ++b) {
                // Successive approximation: the first scan of a coefficient sends its bits from
                // `al` up, and each later one refines a single bit. For 14 bits the pairs (ah, al)
                // are (0, 13), (13, 12), down to (1, 0). The refining scans need no correction
                // bits, as no coefficient ever became non-zero.
                const int al = bitsEach - 1 - b, ah = b == 0 ? 0 : al + 1;
                QByteArray sos;
                sos.append(char(1)).append(char(c + 1)).append('\0');
                // Start and end of the band are both k, so the scan covers one coefficient only.
                sos.append(char(k)).append(char(k)).append(char((ah << 4) | al));
                segment(out, 0xDA, sos);
                std::uint32_t acc = 0;
                int n = 0;
                // Appends the low `bits` bits of `value`, highest first. A finished byte of 0xFF
                // is followed by a zero byte, without which a decoder would take it for the start
                // of a marker.
                const auto put = [&](std::uint32_t value, int bits) {
                    for (int i = bits - 1; i >= 0; --i) {
                        acc = (acc << 1) | ((value >> i) & 1);
                        if (++n == 8) {
                            out.append(char(acc));
                            if (acc == 0xFF) out.append('\0');
                            acc = 0;
                            n = 0;
                        }
                    }
                };
                // A variant splits each scan's first run elsewhere: the same picture in other bytes.
                const std::int64_t blocks = blocksOf(c);
                // A first run of 32767, the longest that can be coded, means no extra split.
                // Otherwise it lies between 1 and `blocks`: never 0, for which there is no code.
                // It varies with the coefficient and the bit, so the splits fall in different
                // places from scan to scan.
                std::int64_t first = variant == 0 ? 32767 : 1 + (std::int64_t(variant) * 7919 + (k * 16 + b) * 104729) % blocks;
                for (std::int64_t left = blocks; left > 0;) {
                    const std::int64_t run = std::min<std::int64_t>({left, 32767, first});
                    first = 32767;
                    // The highest power of two in the run gives the symbol, and the rest goes into
                    // r bits. For 15625 blocks r is 13, as 8192 <= 15625 < 16384, and 15625 - 8192
                    // = 7433 follows in 13 bits: 17 bits for the whole scan.
                    const int r = std::bit_width(std::uint64_t(run)) - 1;
                    put(std::uint32_t(r), 4);
                    put(std::uint32_t(run - (std::int64_t(1) << r)), r);
                    left -= run;
                }
                // Fills the last byte with ones, as JPEG asks before a marker. A scan that ends on
                // a full byte gets nothing.
                if (n > 0) put(0xFF, 8 - n);
            }
    out.append("\xFF\xD9", 2);
    return out;
}

namespace {

// A WebP file of one 'VP8L' chunk.
QByteArray losslessWebpFile(const QByteArray& stream) {
    // A chunk's length leaves out the byte that pads it to an even size, while the RIFF length
    // counts that byte and the 'WEBP' tag. A stream of 7 bytes states 7, takes 16 with its header
    // and padding, and gives a RIFF length of 20.
    QByteArray chunk("VP8L", 4);
    append32le(chunk, std::uint32_t(stream.size()));
    chunk.append(stream);
    if (stream.size() % 2) chunk.append('\0');
    QByteArray out("RIFF", 4);
    append32le(out, std::uint32_t(4 + chunk.size()));
    out.append("WEBP", 4).append(chunk);
    return out;
}

}  // namespace

// Each of the five prefix codes has a single symbol, so a pixel is decoded without reading a bit
// and the stream ends after the codes: 70 bits whatever the size. Every pixel is opaque black. The
// `alpha` flag changes one header bit and no pixel.
QByteArray zeroBitLosslessWebp(int width, int height, bool alpha) {
    LowBitsFirst writer;
    const auto put = [&](std::uint32_t value, int n) { writer.put(value, n); };
    put(0x2F, 8);
    // Sizes are stored less one in 14 bits, so each side must be between 1 and 16384.
    put(std::uint32_t(width - 1), 14);
    put(std::uint32_t(height - 1), 14);
    put(alpha ? 1 : 0, 1);
    put(0, 3);  // version
    put(0, 1);  // no transform
    put(0, 1);  // no colour cache
    put(0, 1);  // one prefix code group
    // Green, red, blue: one symbol (0) each; alpha one symbol (255); distance one symbol.
    for (int code = 0; code < 5; ++code) {
        put(1, 1);  // simple code
        put(0, 1);  // one symbol
        // The codes come in the order green, red, blue, alpha, distance, so index 3 is alpha. Its
        // symbol 255 does not fit the one-bit form that the zeros use.
        if (code == 3) {
            put(1, 1);  // eight bits
            put(255, 8);
        } else {
            put(0, 1);  // one bit
            put(0, 1);
        }
    }
    return losslessWebpFile(writer.finish());
}

namespace {

// The bitstream of manyPrefixGroupsLosslessWebp, its 5-byte header included.
QByteArray manyPrefixGroupsBitstream(int width, int height, int groups) {
    LowBitsFirst writer;
    const auto put = [&](std::uint32_t value, int n) { writer.put(value, n); };
    // Huffman codes are read a bit at a time from the first bit of the canonical code.
    const auto putCode = [&](std::uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) put((code >> i) & 1, 1);
    };
    const auto oneSymbol = [&] { put(1, 1), put(0, 1), put(0, 1), put(0, 1); };  // simple code: symbol 0, no bits
    // A normal code whose first 256 symbols are 8 bits long and the rest of `alphabet`
    // absent; the code-length code gives lengths 0 and 8 one bit each.
    const auto eightBits = [&](int alphabet) {
        // A 0 bit announces a normal code, then come the number of code lengths less 4 and the
        // lengths themselves in the format's fixed order. Symbols 0 and 8 get one bit each, so
        // below a 1 bit says "8 bits long" and a 0 bit "absent". 256 codes of 8 bits fill the code
        // space exactly, which makes the code of each symbol the symbol itself.
        put(0, 1);
        put(19 - 4, 4);
        static constexpr int kOrder[19] = {17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        for (const int symbol : kOrder) put(symbol == 0 || symbol == 8 ? 1 : 0, 3);
        put(0, 1);  // every symbol's length is read
        for (int symbol = 0; symbol < alphabet; ++symbol) putCode(symbol < 256 ? 1 : 0, 1);
    };
    put(0x2F, 8);
    put(std::uint32_t(width - 1), 14);
    put(std::uint32_t(height - 1), 14);
    put(0, 1);  // no alpha
    put(0, 3);  // version
    put(0, 1);  // no transform
    put(0, 1);  // no colour cache
    put(1, 1);  // meta prefix codes: an entropy image of 4 × 4 blocks
    put(0, 3);
    // Blocks at the right and lower edges may be partial, hence the rounding up. A 1024 × 1024
    // picture has 256 * 256 = 65536 blocks.
    const int across = (width + 3) / 4, down = (height + 3) / 4;
    // The entropy image: its green and red are a block's group, one block each.
    put(0, 1);  // no colour cache
    // Green's alphabet also holds the 24 length prefixes for back references, which stay absent;
    // red has the 256 literals alone. Blue, alpha and distance take no bits.
    eightBits(256 + 24);
    eightBits(256);
    oneSymbol(), oneSymbol(), oneSymbol();
    // Blocks name the groups in turn, the low byte in green and the high byte in red: group 39999
    // (0x9C3F) is green 0x3F, red 0x9C. A decoder expects as many groups as the highest number
    // named plus one, so `groups` may exceed neither the number of blocks nor 65536; otherwise
    // more codes would follow than it reads.
    for (int i = 0; i < across * down; ++i) {
        const int group = i % groups;
        putCode(std::uint32_t(group & 0xFF), 8);
        putCode(std::uint32_t(group >> 8), 8);
    }
    // Every group one symbol in each of its five codes: no bit a pixel.
    for (int g = 0; g < groups; ++g)
        for (int code = 0; code < 5; ++code) oneSymbol();
    return writer.finish();
}

}  // namespace

QByteArray manyPrefixGroupsLosslessWebp(int width, int height, int groups) {
    return losslessWebpFile(manyPrefixGroupsBitstream(width, height, groups));
}

// Lets OpenCV write a sound lossy file, then copies it chunk by chunk with only the body of 'ALPH'
// replaced. The other chunks stay as encoded, so the new alpha stream must be of the same width
// and height.
QByteArray lossyWebpWithManyPrefixGroupsAlpha(int width, int height, int groups) {
    // The alpha of 128 gives the encoder transparency to store; a fully opaque picture would have
    // no 'ALPH' chunk to replace.
    cv::Mat bgra(height, width, CV_8UC4, cv::Scalar(90, 120, 150, 128));
    const QByteArray sound = encoded(bgra, ".webp", {cv::IMWRITE_WEBP_QUALITY, 90});
    // The chunks, the alpha plane's replaced by a lossless one (its header byte says
    // so) of the given groups, without the 5-byte header a 'VP8L' chunk has.
    QByteArray chunks;
    // Starts after 'RIFF', the file length and 'WEBP', 12 bytes in all.
    for (qsizetype pos = 12; pos + 8 <= sound.size();) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(sound.constData() + pos);
        const qsizetype length = qsizetype(p[4] | p[5] << 8 | p[6] << 16 | std::uint32_t(p[7]) << 24);
        QByteArray body = sound.mid(pos + 8, length);
        if (sound.mid(pos, 4) == "ALPH") body = QByteArray(1, '\x01') + manyPrefixGroupsBitstream(width, height, groups).mid(5);
        QByteArray chunk = sound.mid(pos, 4);
        append32le(chunk, std::uint32_t(body.size()));
        chunk.append(body);
        if (body.size() % 2) chunk.append('\0');
        chunks.append(chunk);
        // Steps by the source chunk's own length and padding, not by the new body's, which may be
        // longer or shorter.
        pos += 8 + length + (length & 1);
    }
    QByteArray out("RIFF", 4);
    append32le(out, std::uint32_t(4 + chunks.size()));
    return out.append("WEBP", 4).append(chunks);
}

// Writes a PNG of 1-bit pixels, its rows compressed into a single IDAT chunk. Palette entry 0 is
// dark and entry 1 light, so a set bit is light in both colour types and the same rows serve
// either.
QByteArray oneBitPng(int width, int height, bool palette, bool textLines) {
    QByteArray out("\x89PNG\r\n\x1A\n", 8);
    QByteArray ihdr;
    append32be(ihdr, u32(width));
    append32be(ihdr, u32(height));
    ihdr.append(char(1)).append(char(palette ? 3 : 0)).append('\0').append('\0').append('\0');
    pngChunk(out, "IHDR", ihdr);
    if (palette) pngChunk(out, "PLTE", QByteArray("\x10\x10\x10\xF8\xF8\xF0", 6));
    const std::size_t rowBytes = (std::size_t(width) + 7) / 8;
    pngChunk(out, "IDAT", deflateRows(height, rowBytes + 1, [&](std::int64_t y, std::uint8_t* row) {
                 row[0] = 0;  // no filter
                 documentRow(y, row + 1, rowBytes, textLines);
             }));
    pngChunk(out, "IEND", {});
    return out;
}

// Writes an 8-bit grey PNG whose zlib stream goes on for `rowsPast` zero rows after the picture's
// last one. `end` chooses how the stream closes: properly, without its end, or with a wrong
// checksum. The pixels do not depend on `interlaced`, only their order does.
QByteArray pngWithDataPastItsRows(int width, int height, int rowsPast, PngStreamEnd end, bool interlaced) {
    QByteArray out("\x89PNG\r\n\x1A\n", 8);
    QByteArray ihdr;
    append32be(ihdr, u32(width));
    append32be(ihdr, u32(height));
    ihdr.append(char(8)).append('\0').append('\0').append('\0').append(char(interlaced ? 1 : 0));
    pngChunk(out, "IHDR", ihdr);
    // The picture's rows (each pass's, interlaced), each with its filter byte (none).
    QByteArray raw;
    const auto addRow = [&](int y, int x0, int step) {
        // An Adam7 pass with no columns has no rows in the stream, not even their filter bytes. A
        // picture 4 pixels wide has nothing in the second pass, which starts at column 4.
        if (x0 >= width) return;
        raw.append('\0');
        for (int x = x0; x < width; x += step) raw.append(char((x + y) & 0xFF));
    };
    if (interlaced) {
        // First row, row step, first column and column step of Adam7's seven passes.
        constexpr int kRowStart[] = {0, 0, 4, 0, 2, 0, 1}, kRowStep[] = {8, 8, 8, 4, 4, 2, 2};
        constexpr int kColumnStart[] = {0, 4, 0, 2, 0, 1, 0}, kColumnStep[] = {8, 8, 4, 4, 2, 2, 1};
        for (int pass = 0; pass < 7; ++pass)
            for (int y = kRowStart[pass]; y < height; y += kRowStep[pass]) addRow(y, kColumnStart[pass], kColumnStep[pass]);
    } else {
        for (int y = 0; y < height; ++y) addRow(y, 0, 1);
    }
    // The picture goes in as one piece and each extra row as another of width + 1 zero bytes. The
    // row callback is not called when pieces are given, so it is empty and the row size is 0.
    const std::size_t rowBytes = std::size_t(width) + 1;
    QByteArray stream = deflateRows(
        1 + rowsPast, 0, [](std::int64_t, std::uint8_t*) {},
        [&](std::int64_t y) { return y == 0 ? raw : QByteArray(qsizetype(rowBytes), '\0'); }, end != PngStreamEnd::none);
    // A finished zlib stream ends with the four bytes of its Adler-32, so the picture data before
    // them stay intact.
    if (end == PngStreamEnd::damaged) stream.replace(stream.size() - 4, 4, QByteArray("\xde\xad\xbe\xef", 4));
    // One stream cut into chunks of 64 KB; decoders join consecutive IDAT chunks before inflating.
    for (qsizetype at = 0; at < stream.size(); at += 1 << 16) pngChunk(out, "IDAT", stream.mid(at, 1 << 16));
    pngChunk(out, "IEND", {});
    return out;
}

// Works on a copy. `png` must end with its IEND chunk, with nothing after it, or the new chunk
// lands in the wrong place.
QByteArray pngWithChunkBeforeItsEnd(const QByteArray& png, const char* type, const QByteArray& body) {
    QByteArray chunk;
    pngChunk(chunk, type, body);
    return QByteArray(png).insert(png.size() - 12, chunk);  // before IEND's 12 bytes
}

// Compresses every 64 rows as a strip with a zlib stream of its own. The last strip holds what is
// left: 7016 rows make 109 full strips and one of 40. The photometric value 1 makes a set bit
// white, as documentRow() writes it.
QByteArray oneBitTiff(int width, int height, bool textLines) {
    TiffWriter tiff(false);
    constexpr int kRows = 64;
    const std::size_t rowBytes = (std::size_t(width) + 7) / 8;
    std::vector<std::uint32_t> offsets, counts;
    for (int top = 0; top < height; top += kRows) {
        const QByteArray strip = deflateRows(std::min(kRows, height - top), rowBytes, [&](std::int64_t y, std::uint8_t* row) {
            // `y` starts again from 0 in every strip, so `top` is added to keep the text pattern
            // running down the page.
            documentRow(top + y, row, rowBytes, textLines);
        });
        offsets.push_back(tiff.blob(strip));
        counts.push_back(u32(strip.size()));
    }
    return tiff.finish(tiff.ifd({{0x0100, kLong, {u32(width)}}, {0x0101, kLong, {u32(height)}}, {0x0102, kShort, {1}},
                                 {0x0103, kShort, {8}}, {0x0106, kShort, {1}}, {0x0111, kLong, offsets},
                                 {0x0115, kShort, {1}}, {0x0116, kLong, {u32(kRows)}}, {0x0117, kLong, counts}}));
}

// Stores one compressed strip and repeats its offset and length for every strip. 23170 rows in
// strips of 64 need 363 entries, all for the same bytes. The last of them needs only 2 rows,
// though the stream still holds 64.
QByteArray tiffOfOneSharedStrip(int width, int height, int rowsPerStrip) {
    TiffWriter tiff(false);
    // The callback leaves the buffer as deflateRows() made it, so all rows are zero, which is
    // black here.
    const QByteArray strip = deflateRows(rowsPerStrip, std::size_t(width), [](std::int64_t, std::uint8_t* row) { (void)row; });
    const std::uint32_t at = tiff.blob(strip);
    const std::size_t strips = std::size_t((height + rowsPerStrip - 1) / rowsPerStrip);
    return tiff.finish(tiff.ifd({{0x0100, kLong, {u32(width)}}, {0x0101, kLong, {u32(height)}}, {0x0102, kShort, {8}},
                                 {0x0103, kShort, {8}}, {0x0106, kShort, {1}},
                                 {0x0111, kLong, std::vector<std::uint32_t>(strips, at)}, {0x0115, kShort, {1}},
                                 {0x0116, kLong, {u32(rowsPerStrip)}},
                                 {0x0117, kLong, std::vector<std::uint32_t>(strips, u32(strip.size()))}}));
}

// Calls `strip` once for each strip, from top to bottom, with the width and the number of rows,
// fewer for the last one. Each result must be a complete JPEG with its own tables, as the
// directory has no shared ones. The directory states YCbCr with 2 × 2 subsampling, so the streams
// should be coded that way.
QByteArray tiffOfJpegStrips(int width, int height, int rowsPerStrip, const std::function<QByteArray(int, int)>& strip) {
    TiffWriter tiff(false);
    std::vector<std::uint32_t> offsets, counts;
    for (int y = 0; y < height; y += rowsPerStrip) {
        const QByteArray bytes = strip(width, std::min(rowsPerStrip, height - y));
        offsets.push_back(tiff.blob(bytes));
        counts.push_back(u32(int(bytes.size())));
    }
    return tiff.finish(tiff.ifd({{0x0100, kLong, {u32(width)}}, {0x0101, kLong, {u32(height)}}, {0x0102, kShort, {8, 8, 8}},
                                 {0x0103, kShort, {7}}, {0x0106, kShort, {6}}, {0x0111, kLong, offsets}, {0x0115, kShort, {3}},
                                 {0x0116, kLong, {u32(rowsPerStrip)}}, {0x0117, kLong, counts}, {0x011C, kShort, {1}},
                                 {0x0212, kShort, {2, 2}}}));
}

// Every row is a strip of its own that starts a little further into the same stream and runs to
// its end. The starts spread over the first half, so each strip claims at least half of the
// stream, and the claimed lengths add up to many times the file's size.
QByteArray tiffOfOverlappingJpegStrips(int width, int height) {
    TiffWriter tiff(false);
    const QByteArray stream = manyScanProgressiveJpeg(width, 16, true, 63, 14);
    const std::uint32_t at = tiff.blob(stream);
    std::vector<std::uint32_t> offsets, counts;
    for (int y = 0; y < height; ++y) {
        // Multiplied before dividing, in 64 bits: the product of row and stream size can pass 32
        // bits, while dividing first would lose the even spread.
        const std::uint32_t into = u32(std::int64_t(y) * (stream.size() / 2) / height);
        offsets.push_back(at + into);
        counts.push_back(u32(stream.size() - into));
    }
    return tiff.finish(tiff.ifd({{0x0100, kLong, {u32(width)}}, {0x0101, kLong, {u32(height)}}, {0x0102, kShort, {8, 8, 8}},
                                 {0x0103, kShort, {7}}, {0x0106, kShort, {6}}, {0x0111, kLong, offsets}, {0x0115, kShort, {3}},
                                 {0x0116, kLong, {1}}, {0x0117, kLong, counts}, {0x011C, kShort, {1}}, {0x0212, kShort, {2, 2}}}));
}

// Builds every file at once and returns them all in memory. The names state format, size and what
// makes the file costly, so they must follow any change to the arguments beside them.
std::vector<GeneratedFile> costlyImageFamilies() {
    std::vector<GeneratedFile> files;
    const auto add = [&](std::string name, QByteArray bytes) { files.push_back({std::move(name), std::move(bytes)}); };
    // Lossy DNG: every tile its own copy of one flat tile's JPEG, zero-padded.
    const auto flatTiles = [](int width, int height, int tile, int padding) {
        return makeDng({.width = width, .height = height, .tileWidth = tile, .tileLength = tile, .coding = DngCoding::lossyJpeg,
                        .data = DngUnitData::flatCopies, .paddingInside = padding});
    };
    add("dng lossy 16000x12000, 512-px flat tiles padded to 6 KB", flatTiles(16000, 12000, 512, 6000));
    add("dng lossy 12000x9000, 256-px flat tiles padded to 2 KB", flatTiles(12000, 9000, 256, 2000));
    add("dng lossy 8000x6000, 256-px flat tiles, no padding", flatTiles(8000, 6000, 256, 0));
    // Lossy DNG whose tiles, each in bytes of its own, are thousands of empty scans.
    const auto manyScanTiles = [](int width, int height, int tile) {
        return makeDng({.width = width, .height = height, .tileWidth = tile, .tileLength = tile, .coding = DngCoding::lossyJpeg,
                        .lossyUnit = [](int unit, int columns, int rows) {
                            // The unit number as variant moves the run splits, so tiles of equal
                            // size still differ in their bytes. The 1 added keeps unit 0 away from
                            // variant 0, which has no split.
                            return manyScanProgressiveJpeg(columns, rows, true, 63, 14, unit + 1);
                        }});
    };
    add("dng lossy 4096x3072, 1024-px tiles of 2646 empty AC scans", manyScanTiles(4096, 3072, 1024));
    add("dng lossy 2048x2048, 512-px tiles of 2646 empty AC scans", manyScanTiles(2048, 2048, 512));
    // JPEG-compressed TIFF whose strips, each in bytes of its own, are thousands of empty scans.
    int strip = 0;
    // The counter is captured by reference and runs on through both files below: the first takes
    // variant 1 for its single strip, the second 2 to 9 for its eight.
    const auto manyScanStrip = [&strip](int w, int h) { return manyScanProgressiveJpeg(w, h, true, 63, 14, ++strip); };
    add("tiff 4000x4000, one JPEG strip of 2646 empty AC scans", tiffOfJpegStrips(4000, 4000, 4000, manyScanStrip));
    add("tiff 4096x4096, 512-row JPEG strips of 2646 empty AC scans", tiffOfJpegStrips(4096, 4096, 512, manyScanStrip));
    // TIFF strips that all point at one deflate stream.
    add("tiff 23170x23170, 64-row strips of one stream", tiffOfOneSharedStrip(23170, 23170, 64));
    add("tiff 23170x23170, one-row strips of one stream", tiffOfOneSharedStrip(23170, 23170, 1));
    add("tiff 16000x16000, 16-row strips of one stream", tiffOfOneSharedStrip(16000, 16000, 16));
    // 1-bit blank pages far larger than any scanner's.
    add("png 1-bit grey 23170x23170", oneBitPng(23170, 23170, false, false));
    add("png 1-bit palette 23170x23170", oneBitPng(23170, 23170, true, false));
    add("png 1-bit grey 16000x16000 with text", oneBitPng(16000, 16000, false, true));
    add("tiff 1-bit 23170x23170", oneBitTiff(23170, 23170, false));
    add("tiff 1-bit 16000x12000 with text", oneBitTiff(16000, 12000, true));
    // Lossless WebP of no bit a pixel.
    add("webp lossless 16383x16383", zeroBitLosslessWebp(16383, 16383, false));
    add("webp lossless 16383x16383 with alpha", zeroBitLosslessWebp(16383, 16383, true));
    add("webp lossless 16383x8000", zeroBitLosslessWebp(16383, 8000, false));
    // Lossless WebP whose blocks each take a prefix code group of their own: libwebp
    // allocates every group's tables before the first pixel.
    add("webp lossless 1024x1024 of 65536 prefix code groups", manyPrefixGroupsLosslessWebp(1024, 1024, 65536));
    add("webp lossless 1024x1024 of 40000 prefix code groups", manyPrefixGroupsLosslessWebp(1024, 1024, 40000));
    add("webp lossy 1024x1024, its lossless alpha plane of 65536 prefix code groups",
        lossyWebpWithManyPrefixGroupsAlpha(1024, 1024, 65536));
    // Progressive JPEG of one flat colour: a bit a block, coefficients kept for all.
    add("jpeg progressive 23000x23000 4:2:0", flatProgressiveJpeg(23000, 23000, true));
    add("jpeg progressive 23000x23000 4:2:0, 1.5 MB after its end", flatProgressiveJpeg(23000, 23000, true, 0, 1500000));
    add("jpeg progressive 16000x16000 4:4:4", flatProgressiveJpeg(16000, 16000, false));
    add("jpeg progressive 12000x12000 4:2:0, 1 MB in its scan", flatProgressiveJpeg(12000, 12000, true, 1 << 20));
    add("jpeg progressive 4000x4000 4:2:0, 2646 empty AC scans", manyScanProgressiveJpeg(4000, 4000, true, 63, 14));
    add("jpeg progressive 7000x7000 4:4:4, 2646 empty AC scans", manyScanProgressiveJpeg(7000, 7000, false, 63, 14));
    add("jpeg progressive 1000x1000 4:2:0, 2646 empty AC scans", manyScanProgressiveJpeg(1000, 1000, true, 63, 14));
    // GIF whose codes each name the dictionary's longest string, or that build it
    // over and over: billions of pixels decoded for a picture of a few.
    add("gif 1x1, 200000 codes of the longest string", gifOfLongestStrings(1, 1, 200000));
    add("gif 64x64, 60000 codes of the longest string", gifOfLongestStrings(64, 64, 60000));
    add("gif 1x1, its dictionary built 120 times over", gifOfLongestStrings(1, 1, 0, 120));
    // GIF canvases of one pixel's data.
    add("gif 23170x23170 screen over one pixel", gifOfOnePixel(23170, 23170, 0, 0));
    add("gif 16000x16000 by its one pixel's place", gifOfOnePixel(0, 0, 15999, 15999));
    // Run-length BMP: no runs at all, only moves, or runs past the picture.
    add("bmp rle8 23170x23170, the end code alone", bmpOfRuns(23170, 23170, QByteArray("\0\1", 2)));
    QByteArray moves;
    // The escape 0 2 moves on by the two bytes after it, 255 pixels and 255 rows, without painting
    // anything. The length is passed explicitly because the literal starts with a zero byte.
    for (int i = 0; i < 200; ++i) moves.append(QByteArray("\0\2\xff\xff", 4));
    add("bmp rle8 23170x23170 of moves", bmpOfRuns(23170, 23170, moves + QByteArray("\0\1", 2)));
    QByteArray pastRows;
    // Each pair is a run of 255 pixels of index 0x80: 500000 of them make 127.5 million pixels for
    // a picture of 256.
    for (int i = 0; i < 500000; ++i) pastRows.append(QByteArray("\xff\x80", 2));
    add("bmp rle8 16x16 of 1 MB of 255-pixel runs", bmpOfRuns(16, 16, pastRows + QByteArray("\0\1", 2)));
    return files;
}

// Ordinary pictures in the same formats, mostly from real encoders: flat and smooth ones, a scan,
// pages of text and tiled files. `full` adds the larger ones, which take longer to build and
// decode.
std::vector<GeneratedFile> soundImageFiles(bool full) {
    std::vector<GeneratedFile> files;
    const auto add = [&](std::string name, QByteArray bytes) { files.push_back({std::move(name), std::move(bytes)}); };
    struct Size {
        int width, height;
    };
    std::vector<Size> sizes{{640, 480}, {4000, 3000}};
    if (full) sizes.push_back({6000, 4000});
    for (const Size s : sizes) {
        const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
        for (const Content content : {Content::flat, Content::gradient}) {
            const cv::Mat bgr = picture(s.width, s.height, content);
            const std::string what = (content == Content::flat ? "flat " : "gradient ") + size;
            add("jpeg " + what, encoded(bgr, ".jpg", {cv::IMWRITE_JPEG_QUALITY, 90}));
            add("jpeg progressive " + what, encoded(bgr, ".jpg", {cv::IMWRITE_JPEG_QUALITY, 90, cv::IMWRITE_JPEG_PROGRESSIVE, 1}));
            add("png " + what, encoded(bgr, ".png"));
            add("tiff " + what, encoded(bgr, ".tif"));
            add("webp " + what, encoded(bgr, ".webp", {cv::IMWRITE_WEBP_QUALITY, 90}));
            // OpenCV codes WebP losslessly at any quality above 100.
            add("webp lossless " + what, encoded(bgr, ".webp", {cv::IMWRITE_WEBP_QUALITY, 101}));
            const int w = s.width, h = s.height;
            // The gradient's indices reach at most 199 + 54 = 253, so they fit a byte without
            // clamping.
            const auto index = [&](int x, int y) { return content == Content::flat ? 120 : x * 200 / w + y * 55 / h; };
            add("gif " + what, gifOfIndices(w, h, index));
            add("bmp rle8 " + what, bmpOfRuns(w, h, rle8Rows(w, h, index)));
            add("bmp " + what, bmpOfRows(w, h, 24, [&](int x, int y) {
                    const auto* p = bgr.ptr<std::uint8_t>(y) + 3 * x;
                    // Packs the three bytes with blue lowest, the order in which OpenCV holds
                    // them.
                    return p[0] | (p[1] << 8) | (p[2] << 16);
                }));
        }
    }
    // A 6 × 4 inch print scanned at 600 dpi, free of noise.
    const cv::Mat scan = picture(3600, 2400, Content::scan);
    add("png scan 3600x2400", encoded(scan, ".png"));
    add("tiff scan 3600x2400", encoded(scan, ".tif"));
    add("jpeg scan 3600x2400", encoded(scan, ".jpg", {cv::IMWRITE_JPEG_QUALITY, 95}));
    // A4 pages at 600 dpi, 1 bit.
    for (const bool text : {false, true}) {
        const std::string what = text ? "A4 page of text 4960x7016" : "blank A4 page 4960x7016";
        add("png 1-bit grey " + what, oneBitPng(4960, 7016, false, text));
        add("png 1-bit palette " + what, oneBitPng(4960, 7016, true, text));
        add("tiff 1-bit " + what, oneBitTiff(4960, 7016, text));
        std::vector<std::uint8_t> row(620);
        int rowY = -1;
        const auto ink = [&](int x, int y) {
            // `ink` is asked for one pixel at a time, so the last row is kept and made again only
            // when `y` changes. The two files below share it; a row left by the first stays valid
            // for the second, as `text` is the same for both.
            if (y != rowY) documentRow(rowY = y, row.data(), row.size(), text);
            // The leftmost pixel is a byte's highest bit: x = 10 is bit 5 of byte 1.
            return (row[std::size_t(x / 8)] >> (7 - x % 8)) & 1;
        };
        add("bmp 1-bit " + what, bmpOfRows(4960, 7016, 1, ink));
        add("gif " + what, gifOfIndices(4960, 7016, [&](int x, int y) { return ink(x, y) * 255; }));
    }
    add("jpeg progressive flat 6000x4000 4:2:0, one scan", flatProgressiveJpeg(6000, 4000, true));
    // 3000 rows give five strips of 512 and one of 440. Each strip is a picture of its own, so the
    // gradient starts again at the top of every strip.
    add("tiff 4000x3000 in 512-row progressive JPEG strips", tiffOfJpegStrips(4000, 3000, 512, [](int w, int h) {
            return encoded(picture(w, h, Content::gradient), ".jpg", {cv::IMWRITE_JPEG_QUALITY, 90, cv::IMWRITE_JPEG_PROGRESSIVE, 1});
        }));
    add("jpeg progressive flat 4000x3000 4:4:4, one scan", flatProgressiveJpeg(4000, 3000, false));
    add("dng lossy 2048x1536 in 256-px tiles",
        makeDng({.width = 2048, .height = 1536, .tileWidth = 256, .tileLength = 256, .coding = DngCoding::lossyJpeg}));
    add("dng lossless 1024x768 in 256-px tiles", makeDng({.width = 1024, .height = 768, .tileWidth = 256, .tileLength = 256}));
    // The costliest for their few bytes: near the free allowance, or past it on little data.
    add("webp lossless flat 6000x4000", encoded(picture(6000, 4000, Content::flat), ".webp", {cv::IMWRITE_WEBP_QUALITY, 101}));
    add("dng lossy 6000x4000 in 256-px tiles (24 MP)",
        makeDng({.width = 6000, .height = 4000, .tileWidth = 256, .tileLength = 256, .coding = DngCoding::lossyJpeg}));
    if (full) {
        add("jpeg gradient 6000x4000 of a camera (24 MP)",
            encoded(picture(6000, 4000, Content::scan), ".jpg", {cv::IMWRITE_JPEG_QUALITY, 92}));
        add("jpeg panorama 20000x5000 (100 MP)",
            encoded(picture(20000, 5000, Content::scan), ".jpg", {cv::IMWRITE_JPEG_QUALITY, 90}));
        add("dng lossless 6000x4000 in 256-px tiles (24 MP)",
            makeDng({.width = 6000, .height = 4000, .tileWidth = 256, .tileLength = 256}));
    }
    return files;
}

}  // namespace quill::test

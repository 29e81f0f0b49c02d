/*
 * Builds small DNG files in memory from a DngLayout, with image data that is whole, cut short,
 * shared or mostly zeros. The image is split into units (tiles or strips); each is coded as
 * lossless JPEG, baseline JPEG or plain 16-bit samples, or gets zeros in place of coded samples.
 * The blocks go into the TiffWriter first, then the raw directory that lists their offsets, and
 * last the main directory that points to the raw one, since each step needs offsets from the step
 * before. The built-in sample values depend only on position, so a layout without its own
 * lossyUnit gives the same bytes every time.
 */
#include "Support/DngFixtures.h"
#include "Support/TiffWriter.h"

#include <algorithm>
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace quill::test {
namespace {

// Lossless JPEG of 16-bit samples, predictor 1, `components` interleaved.
class LosslessJpeg {
public:
    // `flat`: one Huffman code of one bit, for difference 0 (the header of a tile of
    // zeros); otherwise the 17 difference categories, 5 bits each.
    static QByteArray header(int columns, int rows, int components, bool flat) {
        QByteArray out("\xFF\xD8", 2);
        QByteArray dht;
        for (int c = 0; c < components; ++c) {
            dht.append(char(c));
            // Entry i counts the codes of i + 1 bits. Seventeen codes of five bits are numbered
            // from 0 in the order listed, so the code of category s is s itself; code() relies on
            // this when it writes the category as a plain 5-bit number.
            QByteArray counts(16, '\0');
            if (flat) counts[0] = 1;
            else counts[4] = 17;
            dht.append(counts);
            if (flat) dht.append('\0');
            else for (int s = 0; s <= 16; ++s) dht.append(char(s));
        }
        segment(out, 0xC4, dht);
        QByteArray sof;
        sof.append(char(16)).append(char(rows >> 8)).append(char(rows)).append(char(columns >> 8)).append(char(columns));
        sof.append(char(components));
        for (int c = 0; c < components; ++c) sof.append(char(c + 1)).append(char(0x11)).append('\0');
        segment(out, 0xC3, sof);
        QByteArray sos;
        sos.append(char(components));
        // The high four bits choose the Huffman table, so component c + 1 uses table c from above.
        for (int c = 0; c < components; ++c) sos.append(char(c + 1)).append(char(c << 4));
        sos.append(char(1)).append('\0').append('\0');  // predictor 1, no point transform
        segment(out, 0xDA, sos);
        return out;
    }

    // Samples in raster order, `columns` × `components` a row.
    static QByteArray encode(const std::vector<std::uint16_t>& samples, int columns, int rows, int components) {
        LosslessJpeg jpeg;
        jpeg.out_ = header(columns, rows, components, false);
        const int stride = columns * components;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < stride; ++x) {
                const int at = y * stride + x;
                // Predicts from the sample of the same component to the left, at the start of a
                // row from the one above, and for the very first pixel from 32768, half the 16-bit
                // range. With two components, x = 2 is predicted from x = 0.
                const int predicted = x >= components ? samples[at - components]
                                      : y > 0         ? samples[at - stride]
                                                      : 32768;
                jpeg.code(std::int32_t(samples[at]) - predicted);
            }
        jpeg.flush();
        jpeg.out_.append("\xFF\xD9", 2);
        return jpeg.out_;
    }

private:
    // The length field counts its own two bytes and the body, but not the marker.
    static void segment(QByteArray& out, int marker, const QByteArray& body) {
        out.append(char(0xFF)).append(char(marker));
        out.append(char((body.size() + 2) >> 8)).append(char(body.size() + 2));
        out.append(body);
    }
    void code(std::int32_t diff) {
        // A difference of 40000 becomes -25536, which gives the same sample modulo 65536.
        diff = ((diff + 32768) & 0xFFFF) - 32768;  // modulo 2^16, as decoders read it
        int category = 0;
        while (category < 16 && (std::abs(diff) >> category) != 0) ++category;
        bits(std::uint32_t(category), 5);
        // Category 0 is the difference 0 and category 16 can only be -32768 here, so neither has
        // further bits to write.
        if (category == 0 || category == 16) return;
        // Negative differences are shifted up so that their first bit is 0. Both 5 and -5 are
        // category 3: 5 is written as 101, and -5 as -5 + 7 = 2, or 010.
        bits(std::uint32_t(diff >= 0 ? diff : diff + (1 << category) - 1), category);
    }
    // Writes the highest of the `count` bits first and passes on each byte as its eighth bit
    // arrives.
    void bits(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            byte_ = std::uint8_t((byte_ << 1) | ((value >> i) & 1));
            if (++filled_ == 8) putByte();
        }
    }
    void putByte() {
        out_.append(char(byte_));
        // A 0xFF in the coded data would read as the start of a marker, so a zero byte follows it.
        if (byte_ == 0xFF) out_.append('\0');
        byte_ = 0, filled_ = 0;
    }
    // Fills the last byte with ones; on a byte boundary it adds nothing.
    void flush() {
        while (filled_ != 0) bits(1, 1);
    }
    QByteArray out_;
    std::uint8_t byte_ = 0;
    int filled_ = 0;
};

// A baseline RGB JPEG of `width` × `height` pixels (4:2:0, quality 90) through libjpeg.
QByteArray baselineJpeg(int width, int height, const std::vector<std::uint8_t>& rgb) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null pointer and size 0, libjpeg allocates the buffer itself and leaves it to the
    // caller, hence the copy and the free below.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // jpeg_write_scanlines advances next_scanline, which moves the loop on. The cast is needed
        // because JSAMPROW is not const; the row is only read.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + std::size_t(cinfo.next_scanline) * std::size_t(width) * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

struct Unit {
    int left, top, columns, rows;  // the samples it codes (edge tiles in full)
};

// Lists the units left to right, then top to bottom, the order TIFF expects of the offsets. Tiles
// keep their full size past the edge: a width of 100 with tiles of 64 gives tiles at 0 and 64, the
// second reaching 128. Strips are cut instead: a height of 100 at 64 rows gives 64 and 36. Without
// rowsPerStrip there is one strip. A tileWidth above 0 needs a tileLength above 0, or the loop
// would not advance.
std::vector<Unit> unitsOf(const DngLayout& l) {
    std::vector<Unit> units;
    if (l.tileWidth > 0) {
        for (int y = 0; y < l.height; y += l.tileLength)
            for (int x = 0; x < l.width; x += l.tileWidth) units.push_back({x, y, l.tileWidth, l.tileLength});
    } else {
        const int rows = l.rowsPerStrip > 0 ? l.rowsPerStrip : l.height;
        for (int y = 0; y < l.height; y += rows) units.push_back({0, y, l.width, std::min(rows, l.height - y)});
    }
    return units;
}

// A smooth ramp with a little texture: differences of a few codes each.
std::uint16_t sampleAt(int x, int y) { return std::uint16_t(1024 + ((x * 7 + y * 5) & 4095) + ((x ^ y) & 15)); }

// Values come from the position in the whole image, so the pattern runs on across unit borders.
// For lossy JPEG, flatCopies leaves every pixel at 128.
QByteArray coded(const DngLayout& l, const Unit& u, const TiffWriter& tiff) {
    if (l.coding == DngCoding::lossyJpeg) {
        std::vector<std::uint8_t> rgb(std::size_t(u.columns) * u.rows * 3, 128);
        if (l.data != DngUnitData::flatCopies)
            for (int y = 0; y < u.rows; ++y)
                for (int x = 0; x < u.columns; ++x)
                    for (int c = 0; c < 3; ++c)
                        rgb[(std::size_t(y) * u.columns + x) * 3 + c] =
                            std::uint8_t(40 + (((u.left + x) * (c + 1) + (u.top + y) * (3 - c)) >> 4) % 176);
        return baselineJpeg(u.columns, u.rows, rgb);
    }
    std::vector<std::uint16_t> samples;
    samples.reserve(std::size_t(u.columns) * u.rows);
    for (int y = u.top; y < u.top + u.rows; ++y)
        for (int x = u.left; x < u.left + u.columns; ++x) samples.push_back(sampleAt(x, y));
    // Neighbouring samples of a row are dealt out to the components, so 64 samples with two
    // components make a frame 32 columns wide.
    if (l.coding == DngCoding::losslessJpeg)
        return LosslessJpeg::encode(samples, u.columns / l.jpegComponents, u.rows, l.jpegComponents);
    QByteArray out;
    out.reserve(qsizetype(samples.size() * 2));
    for (const std::uint16_t s : samples) out.append(tiff.number(s, 2));
    return out;
}

// Under the flat header a single zero bit is a whole sample, so zeros decode at eight samples a
// byte. With tallFrames the header claims 16 times the unit's rows while the zeros cover only the
// unit's own: 64 by 64 samples get 512 bytes under a header of 1024 rows.
QByteArray starved(const DngLayout& l, const Unit& u) {
    const auto samples = double(u.columns) * u.rows;
    if (l.data == DngUnitData::tallFrames) {
        const QByteArray header = LosslessJpeg::header(u.columns / l.jpegComponents, u.rows * 16, l.jpegComponents, true);
        return header + QByteArray(qsizetype(std::ceil(samples / 8)), '\0');
    }
    // This is the size of the whole block, header included: 65536 samples at 64 a byte make 1024
    // bytes. Where the header alone takes that much, two zeros still follow it.
    const auto bytes = qsizetype(std::ceil(samples / l.samplesPerByte));
    if (l.coding == DngCoding::uncompressed) return QByteArray(bytes, '\0');
    QByteArray out = LosslessJpeg::header(u.columns / l.jpegComponents, u.rows, l.jpegComponents, true);
    return out + QByteArray(std::max<qsizetype>(2, bytes - out.size()), '\0');
}

}  // namespace

// Counts directory entries, so shared data counts once for each unit although it is stored once.
int dngUnitCount(const DngLayout& layout) { return int(unitsOf(layout).size()); }

QByteArray makeDng(const DngLayout& l) {
    // The 2 × 2 colour pattern needs even sides, a tile needs both its sides, and the components
    // must divide the coded width evenly, as coded() and starved() divide by them.
    if (l.width % 2 || l.height % 2 || (l.tileWidth > 0) != (l.tileLength > 0) || l.jpegComponents < 1 ||
        (l.tileWidth > 0 ? l.tileWidth : l.width) % l.jpegComponents)
        throw std::invalid_argument("unusable DNG layout");
    TiffWriter tiff(l.bigEndian);
    const std::vector<Unit> units = unitsOf(l);
    std::vector<std::uint32_t> offsets, counts;
    for (const Unit& u : units) {
        // The first unit is written as usual; each later one repeats its offset and count.
        if (l.data == DngUnitData::shared && !offsets.empty()) {
            offsets.push_back(offsets.front());
            counts.push_back(counts.front());
            continue;
        }
        const bool ownStarved = l.data == DngUnitData::headerAndZeros || l.data == DngUnitData::tallFrames;
        // One offset is added per unit, so offsets.size() is the index of the unit being made.
        QByteArray codedData = ownStarved ? QByteArray()
                               : l.lossyUnit && l.data == DngUnitData::coded
                                   ? l.lossyUnit(int(offsets.size()), u.columns, u.rows)
                                   : coded(l, l.data == DngUnitData::flatCopies ? units.front() : u, tiff);
        // The count is taken after the cut, so the directory matches the bytes stored and only the
        // coded data ends early.
        if (l.data == DngUnitData::codedCut) codedData.truncate(codedData.size() / 2);
        const QByteArray data = (ownStarved ? starved(l, u) : codedData) +
                                QByteArray(l.paddingInside, '\0');
        offsets.push_back(tiff.blob(data));
        counts.push_back(std::uint32_t(data.size()));
    }
    const bool tiled = l.tileWidth > 0;
    const auto u32 = [](int v) { return std::uint32_t(v); };
    std::vector<TiffWriter::Entry> raw{
        {0x00FE, kLong, {0}},
        {0x0100, kLong, {u32(l.width)}},
        {0x0101, kLong, {u32(l.height)}},
        {0x011C, kShort, {1}},
        {0xC61A, kLong, {0}},
    };
    if (l.coding == DngCoding::lossyJpeg) {
        raw.push_back({0x0102, kShort, {8, 8, 8}});
        raw.push_back({0x0103, kShort, {34892}});  // lossy JPEG
        raw.push_back({0x0106, kShort, {34892}});  // linear raw
        raw.push_back({0x0115, kShort, {3}});
        // The white level follows the sample depth: 255 for each 8-bit channel here, 65535 for the
        // 16-bit samples below.
        raw.push_back({0xC61D, kLong, {255, 255, 255}});
    } else {
        raw.push_back({0x0102, kShort, {16}});
        // Compression 7 is JPEG, 1 is none.
        raw.push_back({0x0103, kShort, {l.coding == DngCoding::losslessJpeg ? 7u : 1u}});
        raw.push_back({0x0106, kShort, {32803}});  // colour filter array
        raw.push_back({0x0115, kShort, {1}});
        raw.push_back({0x828D, kShort, {2, 2}});
        raw.push_back({0x828E, kByte, {0, 1, 1, 2}});  // R G / G B
        raw.push_back({0xC617, kShort, {1}});
        raw.push_back({0xC61D, kLong, {65535}});
    }
    if (tiled) {
        raw.push_back({0x0142, kLong, {u32(l.tileWidth)}});
        raw.push_back({0x0143, kLong, {u32(l.tileLength)}});
        raw.push_back({0x0144, kLong, offsets});
        raw.push_back({0x0145, kLong, counts});
    } else {
        raw.push_back({0x0111, kLong, offsets});
        // The first strip has the full height, and only the last can be shorter. This also gives
        // the real number when the layout leaves rowsPerStrip unset.
        raw.push_back({0x0116, kLong, {u32(units.front().rows)}});
        raw.push_back({0x0117, kLong, counts});
    }
    const std::uint32_t rawIfd = tiff.ifd(std::move(raw));
    // Nine fractions, each a numerator and a denominator: 10000/10000 is 1 and 0/10000 is 0.
    const std::vector<std::uint32_t> identity{10000, 10000, 0, 10000, 0, 10000, 0, 10000, 10000, 10000,
                                              0,     10000, 0, 10000, 0, 10000, 10000, 10000};
    // Describes a reduced image of one pixel; readers reach the real one through tag 0x014A. The
    // text lengths include the closing NUL, so 11 characters take 12 bytes.
    std::vector<TiffWriter::Entry> main{
        {0x00FE, kLong, {1}},
        {0x0100, kLong, {1}},
        {0x0101, kLong, {1}},
        {0x010F, kAscii, {}, QByteArray("Quillmarrow", 12)},
        {0x0110, kAscii, {}, QByteArray("Test Camera", 12)},
        {0x014A, kLong, {rawIfd}},
        {0xC612, kByte, {1, 4, 0, 0}},
        {0xC613, kByte, {1, 1, 0, 0}},
        {0xC614, kAscii, {}, QByteArray("Quillmarrow Test Camera", 24)},
        {0xC621, kSRational, identity},
        {0xC628, kRational, {10000, 10000, 10000, 10000, 10000, 10000}},
        {0xC65A, kShort, {21}},
    };
    // Drops both version tags and leaves the other entries as they are.
    if (!l.dngVersion)
        std::erase_if(main, [](const TiffWriter::Entry& e) { return e.tag == 0xC612 || e.tag == 0xC613; });
    return tiff.finish(tiff.ifd(std::move(main)));
}

}  // namespace quill::test

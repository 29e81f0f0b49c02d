#pragma once
#include <QByteArray>

#include <cstdint>

// Packing numbers and bit fields into the bytes of the files the tests write by hand.
namespace quill::test {

inline void append16le(QByteArray& out, std::uint32_t v) { out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); }
inline void append32le(QByteArray& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.append(char(v >> (8 * i)));
}
inline void append32be(QByteArray& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out.append(char(v >> (8 * i)));
}

// Fields of any width packed from each byte's lowest bit on, as lossless WebP and
// GIF's LZW codes read them; the last byte is padded with zeros.
struct LowBitsFirst {
    QByteArray bytes;
    std::uint64_t bits = 0;
    int count = 0;
    void put(std::uint32_t value, int n) {
        bits |= std::uint64_t(value) << count;
        count += n;
        while (count >= 8) {
            bytes.append(char(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    }
    QByteArray finish() {
        if (count > 0) put(0, 8 - count);
        return bytes;
    }
};

}  // namespace quill::test

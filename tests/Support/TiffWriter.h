#pragma once
#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <vector>

// TIFF files written by hand, front to back, in either byte order: blobs of data and
// IFDs whose entries hold their values or point at them. For the test generators of
// DNG and TIFF files (independent of the code under test).
namespace quill::test {

inline constexpr std::uint16_t kShort = 3, kLong = 4, kRational = 5, kByte = 1, kSRational = 10, kAscii = 2;

// Offsets are where values land.
class TiffWriter {
public:
    explicit TiffWriter(bool bigEndian) : big_(bigEndian) {
        bytes_.append(big_ ? "MM" : "II");
        put16(42);
        put32(0);  // first IFD, set at the end
    }
    std::uint32_t size() const { return std::uint32_t(bytes_.size()); }
    std::uint32_t blob(const QByteArray& data) {
        const std::uint32_t at = size();
        bytes_.append(data);
        if (bytes_.size() % 2) bytes_.append('\0');
        return at;
    }
    void put16(std::uint32_t v) { putN(v, 2); }
    void put32(std::uint32_t v) { putN(v, 4); }

    struct Entry {
        std::uint16_t tag, type;
        std::vector<std::uint32_t> values;  // RATIONALs as numerator, denominator pairs
        QByteArray text = {};               // ASCII
    };
    // Writes the IFD (entries sorted by tag) and the values that do not fit in it.
    std::uint32_t ifd(std::vector<Entry> entries) {
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        std::vector<std::uint32_t> valueAt;
        for (const Entry& e : entries) {
            const QByteArray value = encoded(e);
            valueAt.push_back(value.size() > 4 ? blob(value) : 0);
        }
        const std::uint32_t at = size();
        put16(std::uint32_t(entries.size()));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            const QByteArray value = encoded(e);
            put16(e.tag);
            put16(e.type);
            put32(e.type == kAscii ? std::uint32_t(e.text.size())
                                   : std::uint32_t(e.type == kRational || e.type == kSRational ? e.values.size() / 2
                                                                                              : e.values.size()));
            if (value.size() > 4) put32(valueAt[i]);
            else bytes_.append(value + QByteArray(4 - value.size(), '\0'));
        }
        put32(0);
        return at;
    }
    QByteArray finish(std::uint32_t firstIfd) {
        for (int i = 0; i < 4; ++i) bytes_[4 + i] = char(big_ ? firstIfd >> (24 - 8 * i) : firstIfd >> (8 * i));
        return bytes_;
    }
    QByteArray number(std::uint32_t v, int n) const {
        QByteArray out;
        for (int i = 0; i < n; ++i) out.append(char(big_ ? v >> (8 * (n - 1 - i)) : v >> (8 * i)));
        return out;
    }

private:
    void putN(std::uint32_t v, int n) { bytes_.append(number(v, n)); }
    QByteArray encoded(const Entry& e) const {
        if (e.type == kAscii) return e.text;
        QByteArray out;
        const int n = e.type == kShort ? 2 : e.type == kByte ? 1 : 4;
        for (const std::uint32_t v : e.values) out.append(number(v, n));
        return out;
    }
    bool big_;
    QByteArray bytes_;
};

}  // namespace quill::test

#pragma once
#include <QString>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

// The words of a `.cube` text, internal to the cube parser (CubeLUT.cpp).
//
// The text is UTF-8 or ISO Latin 1, decided once for the whole file. A line ends
// at any Unicode line break (LF, VT, FF, CR, NEL, LS, PS); tokens are the runs of
// characters between horizontal white space (tab, space and the Unicode space
// separators). Tokens point into the caller's bytes. Numbers are read in the C
// locale's syntax whatever the user's locale.
namespace quill::cubelut {

enum class Encoding { utf8, latin1 };

struct CodePoint {
    char32_t value;
    int length;
};

// Only called on text already known to be well formed in its encoding.
template <Encoding E>
CodePoint decodeAt(const unsigned char* p) {
    const unsigned c = p[0];
    if constexpr (E == Encoding::latin1) {
        return {c, 1};
    } else {
        if (c < 0x80) return {c, 1};
        if (c < 0xE0) return {char32_t(((c & 0x1F) << 6) | (p[1] & 0x3F)), 2};
        if (c < 0xF0) return {char32_t(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)), 3};
        return {char32_t(((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F)), 4};
    }
}

enum CharClass : std::uint8_t { ordinary, blank, lineBreak, nonASCII };

constexpr CharClass classify(char32_t cp) {
    switch (cp) {
        case U'\t':
        case U' ':
        case 0xA0:
        case 0x1680:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return blank;
        case U'\n':
        case U'\v':
        case U'\f':
        case U'\r':
        case 0x85:
        case 0x2028:
        case 0x2029:
            return lineBreak;
        default:
            return cp >= 0x2000 && cp <= 0x200A ? blank : ordinary;
    }
}

inline constexpr std::array<CharClass, 256> kByteClass = [] {
    std::array<CharClass, 256> table{};
    for (unsigned c = 0; c < 256; ++c) table[c] = c >= 0x80 ? nonASCII : classify(c);
    return table;
}();

struct Token {
    const char* begin;
    const char* end;
    std::string_view view() const { return {begin, std::size_t(end - begin)}; }
};

// Splits off the next line and its tokens (runs of characters between horizontal
// white space). Returns the position after the line break.
template <Encoding E>
const unsigned char* scanLine(const unsigned char* p, const unsigned char* end, std::vector<Token>& tokens) {
    tokens.clear();
    const unsigned char* tokenStart = nullptr;
    while (p < end) {
        CharClass cls = kByteClass[*p];
        int length = 1;
        if (cls == nonASCII) {
            const CodePoint cp = decodeAt<E>(p);
            cls = classify(cp.value);
            length = cp.length;
        }
        if (cls == ordinary) {
            if (!tokenStart) tokenStart = p;
            p += length;
            continue;
        }
        if (tokenStart) {
            tokens.push_back({reinterpret_cast<const char*>(tokenStart), reinterpret_cast<const char*>(p)});
            tokenStart = nullptr;
        }
        p += length;
        if (cls == lineBreak) return p;
    }
    if (tokenStart) tokens.push_back({reinterpret_cast<const char*>(tokenStart), reinterpret_cast<const char*>(p)});
    return p;
}

template <Encoding E>
QString decodeText(const char* begin, const char* end) {
    const auto size = qsizetype(end - begin);
    return E == Encoding::utf8 ? QString::fromUtf8(begin, size) : QString::fromLatin1(begin, size);
}

// A sample or header number: finite, "+" allowed, hexadecimal floats as the C
// library reads them; too small for a float reads as 0, too large fails.
bool readFloatToken(const Token& token, float& out);
// A size: a decimal integer, "+" allowed.
bool readIntegerToken(const Token& token, std::int64_t& out);

}  // namespace quill::cubelut

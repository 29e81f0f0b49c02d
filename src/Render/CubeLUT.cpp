#include "Render/CubeLUT.h"

#include "Platform/L10n.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

namespace quill {

QString CubeLUTParseError::message() const {
    switch (kind) {
        case Kind::invalidSize:
            return L10n::format("cubeLUT.error.invalidSize", size);
        case Kind::unexpectedDataCount:
            return L10n::format("cubeLUT.error.unexpectedDataCount", expected, actual);
        case Kind::invalidNumber:
            return L10n::format("cubeLUT.error.invalidNumber", token);
        case Kind::emptyFile:
            return L10n::text("cubeLUT.error.emptyFile");
        case Kind::missingSize:
            return L10n::text("cubeLUT.error.missingSize");
        case Kind::mixed1DAnd3D:
            return L10n::text("cubeLUT.error.mixed1DAnd3D");
    }
    return {};
}

namespace {

constexpr std::int64_t kMax3DEntries = kMaxCubeLUT3DSize * kMaxCubeLUT3DSize * kMaxCubeLUT3DSize;

enum class Encoding { utf8, latin1 };

// ---- Text: encoding, lines and tokens -------------------------------------------------

bool isValidUtf8(const unsigned char* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        if (n - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        char32_t cp;
        char32_t smallest;
        if ((c & 0xE0) == 0xC0) {
            length = 2, cp = c & 0x1F, smallest = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, cp = c & 0x0F, smallest = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, cp = c & 0x07, smallest = 0x10000;
        } else {
            return false;
        }
        if (n - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned d = p[i + k];
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp < smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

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

constexpr std::array<CharClass, 256> kByteClass = [] {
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

// ---- Numbers --------------------------------------------------------------------------
// std::from_chars reads the C locale's syntax whatever the user's locale; a leading
// "+" and hexadecimal floats are accepted as the C library accepts them.

bool exponentIsNegative(const char* begin, const char* end, bool hex) {
    for (const char* p = end; p != begin; --p) {
        const char c = p[-1];
        if ((!hex && (c == 'e' || c == 'E')) || (hex && (c == 'p' || c == 'P'))) return p != end && *p == '-';
    }
    return false;
}

bool readFloatToken(const Token& token, float& out) {
    const char* p = token.begin;
    const char* end = token.end;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    bool hex = false;
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        hex = true;
        p += 2;
    }
    if (p == end || *p == '+' || *p == '-') return false;
    const auto format = hex ? std::chars_format::hex : std::chars_format::general;
    float value = 0;
    const auto [stop, ec] = std::from_chars(p, end, value, format);
    if (stop != end) return false;
    if (ec == std::errc::result_out_of_range) {
        // Too small for a float rounds towards zero as the C library does; too
        // large is not a usable sample.
        double wide = 0;
        const auto [wideStop, wideEc] = std::from_chars(p, end, wide, format);
        if (wideEc == std::errc() && wideStop == end) {
            value = static_cast<float>(wide);
        } else if (wideEc == std::errc::result_out_of_range && exponentIsNegative(p, end, hex)) {
            value = 0;
        } else {
            return false;
        }
    } else if (ec != std::errc()) {
        return false;
    }
    if (!std::isfinite(value)) return false;  // "nan", "inf" and overflow
    out = negative ? -value : value;
    return true;
}

bool readIntegerToken(const Token& token, std::int64_t& out) {
    const char* p = token.begin;
    if (p != token.end && *p == '+') {
        ++p;
        if (p != token.end && *p == '-') return false;
    }
    if (p == token.end) return false;
    const auto [stop, ec] = std::from_chars(p, token.end, out);
    return ec == std::errc() && stop == token.end;
}

// ---- Keywords -------------------------------------------------------------------------

enum class Keyword { none, title, size3D, size1D, domainMin, domainMax, inputRange };

Keyword keywordFor(std::string_view upper) {
    if (upper == "TITLE") return Keyword::title;
    if (upper == "LUT_3D_SIZE") return Keyword::size3D;
    if (upper == "LUT_1D_SIZE") return Keyword::size1D;
    if (upper == "DOMAIN_MIN") return Keyword::domainMin;
    if (upper == "DOMAIN_MAX") return Keyword::domainMax;
    if (upper == "LUT_3D_INPUT_RANGE" || upper == "LUT_1D_INPUT_RANGE") return Keyword::inputRange;
    return Keyword::none;
}

template <Encoding E>
Keyword classifyFirstToken(const Token& token) {
    const char first = *token.begin;
    // Data lines are by far the most common: skip the comparison for them.
    if ((first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.') return Keyword::none;
    const std::size_t length = std::size_t(token.end - token.begin);
    bool ascii = true;
    for (const char* p = token.begin; p != token.end; ++p) ascii = ascii && static_cast<unsigned char>(*p) < 0x80;
    if (!ascii) return keywordFor(decodeText<E>(token.begin, token.end).toUpper().toStdString());
    if (length > 18) return Keyword::none;
    char upper[18];
    for (std::size_t i = 0; i < length; ++i) {
        const char c = token.begin[i];
        upper[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    return keywordFor({upper, length});
}

// ---- Preparing the cube ---------------------------------------------------------------

using Triples = std::vector<float>;  // red, green, blue of each sample, in file order

double domainCoordinate(std::int64_t index, std::int64_t m, float lo, float hi) {
    const double span = double(hi) - double(lo);
    if (std::abs(span) < 0.000001) return 0;
    return (double(index) / double(m - 1) - double(lo)) / span;
}

struct Axis {
    std::int64_t i0, i1;
    double t;
};

Axis axisAt(double x, std::int64_t n) {
    const double scaled = std::clamp(x, 0.0, 1.0) * double(n - 1);
    const auto i0 = std::int64_t(scaled);
    return {i0, std::min(i0 + 1, n - 1), scaled - double(i0)};
}

std::array<double, 3> sampleTrilinear(const Triples& cube, std::int64_t n, const std::array<double, 3>& position) {
    const Axis r = axisAt(position[0], n), g = axisAt(position[1], n), b = axisAt(position[2], n);
    auto at = [&](std::int64_t ri, std::int64_t gi, std::int64_t bi, int c) {
        return double(cube[std::size_t((ri + n * gi + n * n * bi) * 3 + c)]);
    };
    std::array<double, 3> out{};
    for (int c = 0; c < 3; ++c) {
        auto lerp = [](double a, double z, double t) { return a + (z - a) * t; };
        const double c00 = lerp(at(r.i0, g.i0, b.i0, c), at(r.i1, g.i0, b.i0, c), r.t);
        const double c10 = lerp(at(r.i0, g.i1, b.i0, c), at(r.i1, g.i1, b.i0, c), r.t);
        const double c01 = lerp(at(r.i0, g.i0, b.i1, c), at(r.i1, g.i0, b.i1, c), r.t);
        const double c11 = lerp(at(r.i0, g.i1, b.i1, c), at(r.i1, g.i1, b.i1, c), r.t);
        out[c] = lerp(lerp(c00, c10, g.t), lerp(c01, c11, g.t), b.t);
    }
    return out;
}

struct Domain {
    std::array<float, 3> lo{0, 0, 0};
    std::array<float, 3> hi{1, 1, 1};
    bool isStandard() const {
        for (int c = 0; c < 3; ++c)
            if (std::abs(lo[c]) >= 0.00001f || std::abs(hi[c] - 1.0f) >= 0.00001f) return false;
        return true;
    }
};

std::shared_ptr<std::vector<float>> rgbaCube(std::int64_t m) {
    return std::make_shared<std::vector<float>>(std::size_t(m * m * m * 4), 1.0f);
}

PreparedLUT prepare3D(const Triples& samples, std::int64_t n, const Domain& domain) {
    if (n <= kMaxPreparedCubeDimension && domain.isStandard()) {
        auto cube = rgbaCube(n);
        float* out = cube->data();
        for (std::size_t i = 0, count = samples.size() / 3; i < count; ++i, out += 4)
            std::memcpy(out, samples.data() + i * 3, 3 * sizeof(float));
        return {n, std::move(cube)};
    }
    const std::int64_t m = std::min(n, kMaxPreparedCubeDimension);
    auto cube = rgbaCube(m);
    float* out = cube->data();
    for (std::int64_t b = 0; b < m; ++b) {
        for (std::int64_t g = 0; g < m; ++g) {
            for (std::int64_t r = 0; r < m; ++r, out += 4) {
                const auto value = sampleTrilinear(samples, n,
                                                   {domainCoordinate(r, m, domain.lo[0], domain.hi[0]),
                                                    domainCoordinate(g, m, domain.lo[1], domain.hi[1]),
                                                    domainCoordinate(b, m, domain.lo[2], domain.hi[2])});
                for (int c = 0; c < 3; ++c) out[c] = float(value[c]);
            }
        }
    }
    return {m, std::move(cube)};
}

PreparedLUT expand1D(const Triples& samples, std::int64_t n, const Domain& domain) {
    const std::int64_t m = std::clamp(n, std::int64_t(2), kMaxPreparedCubeDimension);
    // Each channel goes through its own curve; read the three curves once per grid index.
    std::vector<float> curves(std::size_t(m * 3));
    for (std::int64_t i = 0; i < m; ++i) {
        for (int c = 0; c < 3; ++c) {
            const Axis at = axisAt(domainCoordinate(i, m, domain.lo[c], domain.hi[c]), n);
            const double a = samples[std::size_t(at.i0 * 3 + c)];
            const double z = samples[std::size_t(at.i1 * 3 + c)];
            curves[std::size_t(i * 3 + c)] = float(a + (z - a) * at.t);
        }
    }
    auto cube = rgbaCube(m);
    float* out = cube->data();
    for (std::int64_t b = 0; b < m; ++b) {
        for (std::int64_t g = 0; g < m; ++g) {
            for (std::int64_t r = 0; r < m; ++r, out += 4) {
                out[0] = curves[std::size_t(r * 3 + 0)];
                out[1] = curves[std::size_t(g * 3 + 1)];
                out[2] = curves[std::size_t(b * 3 + 2)];
            }
        }
    }
    return {m, std::move(cube)};
}

QString withoutExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

// ---- The parser -----------------------------------------------------------------------

enum class SizeKind { none, table3D, table1D };

template <Encoding E>
class Parser {
public:
    std::expected<ParsedCubeLUT, CubeLUTParseError> run(const unsigned char* p, const unsigned char* end,
                                                        const QString& fileName) {
        std::vector<Token> tokens;
        tokens.reserve(8);
        while (p < end) {
            p = scanLine<E>(p, end, tokens);
            if (tokens.empty() || *tokens.front().begin == '#') continue;
            if (auto failed = line(tokens)) return std::unexpected(*failed);
        }
        return finish(fileName);
    }

private:
    using Failure = std::optional<CubeLUTParseError>;

    Failure line(const std::vector<Token>& tokens) {
        switch (classifyFirstToken<E>(tokens.front())) {
            case Keyword::title: {
                if (tokens.size() < 2) {
                    title_ = QString();
                    return {};
                }
                const char* begin = tokens[1].begin;
                const char* stop = tokens.back().end;
                if (stop - begin > 1 && *begin == '"' && stop[-1] == '"') ++begin, --stop;
                title_ = decodeText<E>(begin, stop);
                return {};
            }
            case Keyword::size3D:
                return declareSize(SizeKind::table3D, tokens);
            case Keyword::size1D:
                return declareSize(SizeKind::table1D, tokens);
            case Keyword::domainMin:
                return readFloats(tokens, 1, domain_.lo);
            case Keyword::domainMax:
                return readFloats(tokens, 1, domain_.hi);
            case Keyword::inputRange: {
                std::array<float, 3> range{};
                if (auto failed = readFloat(tokens, 1, range[0])) return failed;
                if (auto failed = readFloat(tokens, 2, range[1])) return failed;
                domain_.lo.fill(range[0]);
                domain_.hi.fill(range[1]);
                return {};
            }
            case Keyword::none:
                break;
        }
        // A data line; one or two tokens left over at the end (a trailing comment
        // word, or an unknown keyword with its value) are not samples.
        for (std::size_t k = 0; k + 3 <= tokens.size(); k += 3) {
            float rgb[3];
            for (int c = 0; c < 3; ++c)
                if (!readFloatToken(tokens[k + std::size_t(c)], rgb[c]))
                    return invalidNumber(tokens[k + std::size_t(c)]);
            const auto count = std::int64_t(samples_.size() / 3) + 1;
            if (count > entryLimit()) return tooManyEntries(count);
            samples_.insert(samples_.end(), rgb, rgb + 3);
        }
        return {};
    }

    Failure declareSize(SizeKind kind, const std::vector<Token>& tokens) {
        if (sizeKind_ != SizeKind::none && sizeKind_ != kind) return CubeLUTParseError::mixed1DAnd3D();
        std::int64_t size = 0;
        if (tokens.size() < 2) return CubeLUTParseError::invalidNumber({});
        if (!readIntegerToken(tokens[1], size)) return invalidNumber(tokens[1]);
        sizeKind_ = kind;
        size_ = size;
        const auto count = std::int64_t(samples_.size() / 3);
        if (count > entryLimit()) return tooManyEntries(count);
        if (sizeIsValid()) samples_.reserve(std::size_t(expectedEntries() * 3));
        return {};
    }

    Failure readFloat(const std::vector<Token>& tokens, std::size_t index, float& out) const {
        if (index >= tokens.size()) return CubeLUTParseError::invalidNumber({});
        if (!readFloatToken(tokens[index], out)) return invalidNumber(tokens[index]);
        return {};
    }
    Failure readFloats(const std::vector<Token>& tokens, std::size_t first, std::array<float, 3>& out) const {
        std::array<float, 3> values{};
        for (std::size_t c = 0; c < 3; ++c)
            if (auto failed = readFloat(tokens, first + c, values[c])) return failed;
        out = values;
        return {};
    }

    static CubeLUTParseError invalidNumber(const Token& token) {
        return CubeLUTParseError::invalidNumber(decodeText<E>(token.begin, token.end));
    }

    bool sizeIsValid() const {
        switch (sizeKind_) {
            case SizeKind::table3D:
                return size_ >= 2 && size_ <= kMaxCubeLUT3DSize;
            case SizeKind::table1D:
                return size_ >= 2 && size_ <= kMaxCubeLUT1DSize;
            case SizeKind::none:
                return false;
        }
        return false;
    }
    std::int64_t expectedEntries() const { return sizeKind_ == SizeKind::table3D ? size_ * size_ * size_ : size_; }

    // Samples are refused as soon as there are more than the largest table of the
    // declared kind can hold (128³ before any size and for 3D tables, 4096 for 1D),
    // so a huge file never grows the sample list past 128³ entries. The declared
    // size does not limit them: a later size line replaces it, and the exact
    // count is checked at the end of the text.
    std::int64_t entryLimit() const { return sizeKind_ == SizeKind::table1D ? kMaxCubeLUT1DSize : kMax3DEntries; }
    CubeLUTParseError tooManyEntries(std::int64_t count) const {
        // No later size can make this many samples right: fail as the end of the
        // text would with the size declared so far, an unusable size first.
        if (sizeKind_ != SizeKind::none && !sizeIsValid()) return CubeLUTParseError::invalidSize(size_);
        return CubeLUTParseError::unexpectedDataCount(sizeIsValid() ? expectedEntries() : entryLimit(), count);
    }

    std::expected<ParsedCubeLUT, CubeLUTParseError> finish(const QString& fileName) const {
        const auto count = std::int64_t(samples_.size() / 3);
        if (sizeKind_ == SizeKind::none)
            return std::unexpected(count == 0 ? CubeLUTParseError::emptyFile() : CubeLUTParseError::missingSize());
        if (!sizeIsValid()) return std::unexpected(CubeLUTParseError::invalidSize(size_));
        if (count != expectedEntries())
            return std::unexpected(CubeLUTParseError::unexpectedDataCount(expectedEntries(), count));

        const bool is1D = sizeKind_ == SizeKind::table1D;
        const PreparedLUT cube = is1D ? expand1D(samples_, size_, domain_) : prepare3D(samples_, size_, domain_);
        ParsedCubeLUT parsed;
        const QString title = title_.value_or(QString()).trimmed();
        if (!title.isEmpty()) parsed.title = title;
        parsed.displayName = parsed.title.value_or(withoutExtension(fileName));
        parsed.dimension = cube.dimension;
        parsed.cubeData = cube.cubeData;
        parsed.originalSize = size_;
        parsed.is1D = is1D;
        return parsed;
    }

    std::optional<QString> title_;
    Domain domain_;
    SizeKind sizeKind_ = SizeKind::none;
    std::int64_t size_ = 0;
    Triples samples_;
};

}  // namespace

std::expected<ParsedCubeLUT, CubeLUTParseError> parseCubeLUT(const QByteArray& data, const QString& fileName) {
    const auto* begin = reinterpret_cast<const unsigned char*>(data.constData());
    const auto* end = begin + data.size();
    if (isValidUtf8(begin, std::size_t(data.size()))) {
        // A byte-order mark is not part of the first line's first word.
        if (end - begin >= 3 && begin[0] == 0xEF && begin[1] == 0xBB && begin[2] == 0xBF) begin += 3;
        return Parser<Encoding::utf8>().run(begin, end, fileName);
    }
    return Parser<Encoding::latin1>().run(begin, end, fileName);
}

std::expected<ParsedCubeLUT, CubeLUTParseError> parseCubeLUT(const QString& text, const QString& fileName) {
    return parseCubeLUT(text.toUtf8(), fileName);
}

}  // namespace quill

/*
 * Parses the text of a colour table in one pass and hands the collected samples on to be turned
 * into a prepared cube. The bytes are first checked for their encoding, which picks the parser
 * instance; the parser then splits the text into lines of tokens, and each line either updates the
 * header state or appends samples. Counts and size are judged together at the end, so header lines
 * may come before or after the samples. The first fault stops the parse and is returned as an
 * error value, with a line number if it arose inside a line.
 */
#include "Render/CubeLUT.h"

#include "Platform/L10n.h"
#include "Render/CubeLUTKeywords.h"
#include "Render/CubeLUTResampling.h"
#include "Render/CubeLUTTokens.h"

#include <QByteArrayView>

#include <array>
#include <vector>

namespace quill {

QString CubeLUTParseError::message() const {
    const QString what = faultText();
    return line > 0 ? L10n::format("cubeLUT.error.onLine", line, what) : what;
}

QString CubeLUTParseError::faultText() const {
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

using namespace cubelut;

// 128³ is 2097152 samples, the cap on the sample list.
constexpr std::int64_t kMax3DEntries = kMaxCubeLUT3DSize * kMaxCubeLUT3DSize * kMaxCubeLUT3DSize;

QString withoutExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot in first place does not count as an extension, so ".cube" stays whole, while
    // "look.v2.cube" becomes "look.v2".
    return dot > 0 ? fileName.left(dot) : fileName;
}

// ---- The parser -----------------------------------------------------------------------

enum class SizeKind { none, table3D, table1D };

// Holds the state of a single parse: title, domain, declared size and samples build up across
// lines and are never reset, so a new text needs a new instance. E must match the encoding of the
// bytes, as it decides how tokens are split and decoded.
template <Encoding E>
class Parser {
public:
    std::expected<ParsedCubeLUT, CubeLUTParseError> run(const unsigned char* p, const unsigned char* end,
                                                        const QString& fileName) {
        std::vector<Token> tokens;
        tokens.reserve(8);
        const unsigned char* const begin = p;
        while (p < end) {
            const unsigned char* const lineStart = p;
            p = scanLine<E>(p, end, tokens);
            if (tokens.empty() || *tokens.front().begin == '#') continue;
            if (auto failed = line(tokens)) {
                // The line number is counted from the start of the text on failure, so a good file
                // pays nothing for it.
                failed->line = lineNumberAt(begin, lineStart);
                return std::unexpected(*failed);
            }
        }
        return finish(fileName);
    }

private:
    using Failure = std::optional<CubeLUTParseError>;

    // The 1-based number of the line starting at `at`: line ends are LF, CR LF and a lone CR.
    static std::int64_t lineNumberAt(const unsigned char* begin, const unsigned char* at) {
        std::int64_t n = 1;
        for (const unsigned char* q = begin; q < at; ++q)
            if (*q == '\n' || (*q == '\r' && (q + 1 == at || q[1] != '\n'))) ++n;
        return n;
    }

    // Applies one non-empty line to the parser state; an empty result means success.
    Failure line(const std::vector<Token>& tokens) {
        switch (classifyFirstToken<E>(tokens.front())) {
            case Keyword::title: {
                if (tokens.size() < 2) {
                    // A bare TITLE clears an earlier one, and the file name is then used for
                    // display.
                    title_ = QString();
                    return {};
                }
                // Takes the span from the second token to the last one, which keeps the spacing
                // between words. This relies on the tokens pointing into the same text buffer.
                const char* begin = tokens[1].begin;
                const char* stop = tokens.back().end;
                // The length test stops a lone quote from being taken as both the opening and the
                // closing one.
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
                // Both ends are read before the domain changes, and the pair then applies to all
                // three channels.
                std::array<float, 3> range{};
                if (auto failed = readFloat(tokens, 1, range[0])) return failed;
                if (auto failed = readFloat(tokens, 2, range[1])) return failed;
                domain_.lo.fill(range[0]);
                domain_.hi.fill(range[1]);
                return {};
            }
            case Keyword::none:
                // Not a header line, so it is read as samples below: seven tokens give two triples
                // and leave one over.
                break;
        }
        // A data line; one or two tokens left over at the end (a trailing comment
        // word, or an unknown keyword with its value) are not samples.
        for (std::size_t k = 0; k + 3 <= tokens.size(); k += 3) {
            float rgb[3];
            for (int c = 0; c < 3; ++c)
                if (!readFloatToken(tokens[k + std::size_t(c)], rgb[c]))
                    return invalidNumber(tokens[k + std::size_t(c)]);
            // Counts the triple about to be added, so the limit is enforced before the list grows.
            const auto count = std::int64_t(samples_.size() / 3) + 1;
            if (count > entryLimit()) return tooManyEntries(count);
            samples_.insert(samples_.end(), rgb, rgb + 3);
        }
        return {};
    }

    // A repeated size line of the same kind replaces the earlier one; one of the other kind is an
    // error.
    Failure declareSize(SizeKind kind, const std::vector<Token>& tokens) {
        if (sizeKind_ != SizeKind::none && sizeKind_ != kind) return CubeLUTParseError::mixed1DAnd3D();
        std::int64_t size = 0;
        if (tokens.size() < 2) return CubeLUTParseError::invalidNumber({});
        if (!readIntegerToken(tokens[1], size)) return invalidNumber(tokens[1]);
        sizeKind_ = kind;
        // Stored without a range check, because a later size line may still replace it; finish()
        // rejects it if it stands.
        size_ = size;
        // Samples may precede the size line and may already be too many for its kind: 5000 of them
        // followed by a 1D size fail here.
        const auto count = std::int64_t(samples_.size() / 3);
        if (count > entryLimit()) return tooManyEntries(count);
        // The range check must come first, since cubing an arbitrary declared size could overflow
        // or ask for a huge allocation. A 3D size of 33 reserves 35937 × 3 = 107811 floats.
        if (sizeIsValid()) samples_.reserve(std::size_t(expectedEntries() * 3));
        return {};
    }

    Failure readFloat(const std::vector<Token>& tokens, std::size_t index, float& out) const {
        if (index >= tokens.size()) return CubeLUTParseError::invalidNumber({});
        if (!readFloatToken(tokens[index], out)) return invalidNumber(tokens[index]);
        return {};
    }
    // Reads into a temporary so that a fault in the second or third value leaves `out` as it was.
    // Tokens after the third value are ignored.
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
    // Call after sizeIsValid(): the product is bounded just for accepted sizes, and without a
    // declared kind the result means nothing.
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

    // Checks go from the broadest fault to the narrowest: no size, unusable size, wrong count.
    // With no size line, the sample count tells an empty text from one that lacks its size.
    std::expected<ParsedCubeLUT, CubeLUTParseError> finish(const QString& fileName) const {
        const auto count = std::int64_t(samples_.size() / 3);
        if (sizeKind_ == SizeKind::none)
            return std::unexpected(count == 0 ? CubeLUTParseError::emptyFile() : CubeLUTParseError::missingSize());
        if (!sizeIsValid()) return std::unexpected(CubeLUTParseError::invalidSize(size_));
        if (count != expectedEntries())
            return std::unexpected(CubeLUTParseError::unexpectedDataCount(expectedEntries(), count));

        const bool is1D = sizeKind_ == SizeKind::table1D;
        // Both functions index the samples without bounds checks and divide by side minus one, so
        // they depend on the size and count checks above.
        const PreparedLUT cube = is1D ? expand1D(samples_, size_, domain_) : prepare3D(samples_, size_, domain_);
        ParsedCubeLUT parsed;
        // A title of blanks alone counts as absent.
        const QString title = title_.value_or(QString()).trimmed();
        if (!title.isEmpty()) parsed.title = title;
        parsed.displayName = parsed.title.value_or(withoutExtension(fileName));
        parsed.dimension = cube.dimension;
        parsed.cubeData = cube.cubeData;
        // The declared size, which can exceed the prepared side: a 128 table has dimension 64.
        parsed.originalSize = size_;
        parsed.is1D = is1D;
        return parsed;
    }

    std::optional<QString> title_;
    // Applied in finish(), so a domain line after the samples still affects them.
    Domain domain_;
    SizeKind sizeKind_ = SizeKind::none;
    std::int64_t size_ = 0;
    Triples samples_;
};

}  // namespace

// The parser's tokens point into `data`, which therefore has to stay alive and unchanged until
// run() returns.
std::expected<ParsedCubeLUT, CubeLUTParseError> parseCubeLUT(const QByteArray& data, const QString& fileName) {
    const auto* begin = reinterpret_cast<const unsigned char*>(data.constData());
    const auto* end = begin + data.size();
    // The whole text gets one encoding: a single invalid sequence anywhere makes all of it Latin
    // 1.
    if (QByteArrayView(data).isValidUtf8()) {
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

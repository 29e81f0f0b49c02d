#pragma once
#include "Render/PreparedLUT.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <expected>
#include <optional>

// Reading `.cube` look-up tables (3D and 1D) into a prepared colour cube.
//
// The text is the common `.cube` dialect: TITLE, LUT_3D_SIZE / LUT_1D_SIZE,
// DOMAIN_MIN / DOMAIN_MAX, LUT_3D_INPUT_RANGE / LUT_1D_INPUT_RANGE (keywords in any
// case), "#" comments and lines of red-green-blue samples, red index fastest.
// Whatever the file declares, the prepared cube has at most 64 entries per side
// over the domain 0…1: larger tables, other domains and all 1D tables are
// resampled here, once, so that rendering only ever does a plain cube lookup.
namespace quill {

// The largest 3D and 1D tables accepted (prepared cubes: kMaxPreparedCubeDimension).
inline constexpr std::int64_t kMaxCubeLUT3DSize = 128;
inline constexpr std::int64_t kMaxCubeLUT1DSize = 4096;
// The most bytes of a `.cube` file that are read (the LUT cube cache reads no
// larger file; importers should apply the same limit): a 128³ table at a generous
// 96 bytes a line fits, and a huge or hostile file cannot fill memory.
inline constexpr std::int64_t kMaxCubeLUTFileBytes = std::int64_t(192) << 20;

struct CubeLUTParseError {
    enum class Kind { invalidSize, unexpectedDataCount, invalidNumber, emptyFile, missingSize, mixed1DAnd3D };

    Kind kind = Kind::emptyFile;
    std::int64_t size = 0;      // invalidSize: the declared size
    std::int64_t expected = 0;  // unexpectedDataCount
    std::int64_t actual = 0;    // unexpectedDataCount
    QString token;              // invalidNumber: the offending token (may be empty)
    // The 1-based line where a fault inside a line was found (an invalid number, an
    // unusable size line); 0 for faults of the whole text. Where, not what: two
    // errors differing only in it are equal.
    std::int64_t line = 0;

    static CubeLUTParseError invalidSize(std::int64_t size) { return {Kind::invalidSize, size, 0, 0, {}, 0}; }
    static CubeLUTParseError unexpectedDataCount(std::int64_t expected, std::int64_t actual) {
        return {Kind::unexpectedDataCount, 0, expected, actual, {}, 0};
    }
    static CubeLUTParseError invalidNumber(QString token) { return {Kind::invalidNumber, 0, 0, 0, std::move(token), 0}; }
    static CubeLUTParseError emptyFile() { return {Kind::emptyFile, 0, 0, 0, {}, 0}; }
    static CubeLUTParseError missingSize() { return {Kind::missingSize, 0, 0, 0, {}, 0}; }
    static CubeLUTParseError mixed1DAnd3D() { return {Kind::mixed1DAnd3D, 0, 0, 0, {}, 0}; }

    // The text shown to the user when an import fails; with a line, prefixed by it
    // ("Line 3: Invalid number “x”").
    QString message() const;
    // The fault alone, without its line.
    QString faultText() const;

    bool operator==(const CubeLUTParseError& other) const {
        return kind == other.kind && size == other.size && expected == other.expected && actual == other.actual &&
               token == other.token;
    }
};

struct ParsedCubeLUT {
    std::optional<QString> title;    // the file's TITLE, trimmed; none when absent or blank
    QString displayName;             // the title, else the file name without its extension
    std::int64_t dimension = 0;      // side of the prepared cube (2…64)
    PreparedLUT::CubeData cubeData;  // dimension³ RGBA floats, red index fastest
    std::int64_t originalSize = 0;   // the size the file declares
    bool is1D = false;

    PreparedLUT prepared() const { return PreparedLUT{dimension, cubeData}; }

    bool operator==(const ParsedCubeLUT& other) const {
        return title == other.title && displayName == other.displayName && originalSize == other.originalSize &&
               is1D == other.is1D && prepared() == other.prepared();
    }
};

// Decodes the bytes as UTF-8, or as ISO Latin 1 when they are not valid UTF-8,
// and parses them. `fileName` only gives the display name of an untitled table.
std::expected<ParsedCubeLUT, CubeLUTParseError> parseCubeLUT(const QByteArray& data, const QString& fileName);
std::expected<ParsedCubeLUT, CubeLUTParseError> parseCubeLUT(const QString& text, const QString& fileName);

}  // namespace quill

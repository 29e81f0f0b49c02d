#pragma once
#include "Render/CubeLUTTokens.h"

#include <cstddef>
#include <string_view>

// The header keywords of a `.cube` text, internal to the cube parser: TITLE,
// LUT_3D_SIZE, LUT_1D_SIZE, DOMAIN_MIN, DOMAIN_MAX and LUT_3D_INPUT_RANGE /
// LUT_1D_INPUT_RANGE, in any case.
namespace quill::cubelut {

enum class Keyword { none, title, size3D, size1D, domainMin, domainMax, inputRange };

// The keyword an upper-case word names, or none.
Keyword keywordFor(std::string_view upper);

// The keyword a line's first token names; none for a data line or an unknown word.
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

}  // namespace quill::cubelut

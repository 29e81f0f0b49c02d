/*
 * Maps a word to its header keyword by exact comparison, so callers must upper-case it first; both
 * input-range spellings give the same result.
 */
#include "Render/CubeLUTKeywords.h"

namespace quill::cubelut {

Keyword keywordFor(std::string_view upper) {
    if (upper == "TITLE") return Keyword::title;
    if (upper == "LUT_3D_SIZE") return Keyword::size3D;
    if (upper == "LUT_1D_SIZE") return Keyword::size1D;
    if (upper == "DOMAIN_MIN") return Keyword::domainMin;
    if (upper == "DOMAIN_MAX") return Keyword::domainMax;
    if (upper == "LUT_3D_INPUT_RANGE" || upper == "LUT_1D_INPUT_RANGE") return Keyword::inputRange;
    return Keyword::none;
}

}  // namespace quill::cubelut

#pragma once
#include <QString>

#include "Platform/RawValue.h"

#include <array>
#include <utility>

namespace quill {

// The looks of the look stage, in the order the look pickers show them.
// Persisted by raw value; "dokument" is the stored name of the desaturated look
// and must stay as it is, only its titles say "desaturated".
enum class PhotoLook { none, mono, yellow, red, green, sepia, selenium, gold, dramatic, dither, intense, dokument, gentleClean };

constexpr auto rawValueTable(PhotoLook) {
    using L = PhotoLook;
    return std::array{std::pair{L::none, "none"},         std::pair{L::mono, "mono"},
                      std::pair{L::yellow, "yellow"},     std::pair{L::red, "red"},
                      std::pair{L::green, "green"},       std::pair{L::sepia, "sepia"},
                      std::pair{L::selenium, "selenium"}, std::pair{L::gold, "gold"},
                      std::pair{L::dramatic, "dramatic"}, std::pair{L::dither, "dither"},
                      std::pair{L::intense, "intense"},   std::pair{L::dokument, "dokument"},
                      std::pair{L::gentleClean, "gentleClean"}};
}

// Localised title ("look.sepia"; "look.desaturated" for dokument).
QString title(PhotoLook look);
// Localised title of the desktop look panel and step summaries ("look.sepiaMac";
// "look.desaturatedMac" for dokument).
QString macTitle(PhotoLook look);

}  // namespace quill

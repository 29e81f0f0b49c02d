#include "Render/CubeLUTTokens.h"

#include <charconv>
#include <cmath>
#include <system_error>

// std::from_chars reads the C locale's syntax whatever the user's locale; a leading
// "+" and hexadecimal floats are accepted as the C library accepts them.
namespace quill::cubelut {
namespace {

bool exponentIsNegative(const char* begin, const char* end, bool hex) {
    for (const char* p = end; p != begin; --p) {
        const char c = p[-1];
        if ((!hex && (c == 'e' || c == 'E')) || (hex && (c == 'p' || c == 'P'))) return p != end && *p == '-';
    }
    return false;
}

}  // namespace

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

}  // namespace quill::cubelut

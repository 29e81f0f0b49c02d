#pragma once
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

// String raw values of enumerations, persisted by these values.
//
// Each enumeration declares its table once, beside its definition, as a
// constexpr function found by argument-dependent lookup:
//
//   enum class CropAspect { free, square, ratio3x2 };
//   constexpr auto rawValueTable(CropAspect) {
//       return std::array{std::pair{CropAspect::free, "free"}, ...};
//   }
//
// and everything else uses rawValue(e) / enumFromRawValue<E>(text[, fallback]).
namespace quill {

template <typename E>
concept HasRawValues = requires(E e) { rawValueTable(e); };

template <HasRawValues E>
QString rawValue(E value) {
    for (const auto& [e, text] : rawValueTable(E{})) {
        if (e == value) return QString::fromUtf8(text);
    }
    return {};
}

// The case whose raw value is exactly `text` (case-sensitive), if any.
template <HasRawValues E>
std::optional<E> enumFromRawValue(QStringView text) {
    for (const auto& [e, raw] : rawValueTable(E{})) {
        if (text == QLatin1String(raw)) return e;
    }
    return std::nullopt;
}

template <HasRawValues E>
E enumFromRawValue(QStringView text, E fallback) {
    return enumFromRawValue<E>(text).value_or(fallback);
}

template <HasRawValues E>
constexpr auto allCases() {
    constexpr auto table = rawValueTable(E{});
    std::array<E, table.size()> cases{};
    for (std::size_t i = 0; i < table.size(); ++i) cases[i] = table[i].first;
    return cases;
}

}  // namespace quill

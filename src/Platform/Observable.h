#pragma once
#include <utility>

// Models notify observers only when a stored value really changes:
//   if (setIfChanged(zoom_, zoom)) Q_EMIT zoomChanged();
// Types whose "same value" is not operator== (image handles compared by identity)
// pass their own test:
//   if (setIfChanged(image_, image, sameImage)) Q_EMIT imageChanged();
namespace quill {

template <typename T, typename U>
bool setIfChanged(T& field, U&& value) {
    if (field == value) return false;
    field = std::forward<U>(value);
    return true;
}

template <typename T, typename U, typename Equal>
bool setIfChanged(T& field, U&& value, Equal&& equal) {
    if (equal(std::as_const(field), std::as_const(value))) return false;
    field = std::forward<U>(value);
    return true;
}

}  // namespace quill

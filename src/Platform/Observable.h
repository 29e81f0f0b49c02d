#pragma once
#include <utility>

// Models notify observers only when a stored value really changes:
//   if (setIfChanged(zoom_, zoom)) Q_EMIT zoomChanged();
namespace quill {

template <typename T, typename U>
bool setIfChanged(T& field, U&& value) {
    if (field == value) return false;
    field = std::forward<U>(value);
    return true;
}

}  // namespace quill

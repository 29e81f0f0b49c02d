#pragma once
#include "Platform/RawValue.h"

#include <QString>

#include <array>
#include <utility>

namespace quill {

class UserDefaults;

// The order of folder listings: by name (the Finder's natural order), or newest
// first by modification or creation date. Persisted by raw value under
// filmstripSortKey; absent or unknown text means `filename`.
enum class FilmstripSortOrder { filename, modificationDate, creationDate };

constexpr auto rawValueTable(FilmstripSortOrder) {
    return std::array{std::pair{FilmstripSortOrder::filename, "filename"},
                      std::pair{FilmstripSortOrder::modificationDate, "modificationDate"},
                      std::pair{FilmstripSortOrder::creationDate, "creationDate"}};
}

inline const QString filmstripSortKey = QStringLiteral("quillmarrow.mac.filmstripSort.v1");

// "mac.filmstripSortFilename", "mac.filmstripSortModified", "mac.filmstripSortCreated".
QString titleKey(FilmstripSortOrder order);
// The localised title.
QString title(FilmstripSortOrder order);

// The stored order (main thread or any thread: the defaults may be read anywhere).
FilmstripSortOrder loadFilmstripSortOrder(const UserDefaults& defaults);
FilmstripSortOrder loadFilmstripSortOrder();  // from the standard defaults

}  // namespace quill

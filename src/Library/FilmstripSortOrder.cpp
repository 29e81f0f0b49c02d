/*
 * Maps each sort order to a localisation key and on to its title, and reads the stored order back
 * from the defaults.
 */
#include "Library/FilmstripSortOrder.h"

#include "Platform/L10n.h"
#include "Platform/UserDefaults.h"

namespace quill {

QString titleKey(FilmstripSortOrder order) {
    switch (order) {
        case FilmstripSortOrder::filename:
            return QStringLiteral("mac.filmstripSortFilename");
        case FilmstripSortOrder::modificationDate:
            return QStringLiteral("mac.filmstripSortModified");
        case FilmstripSortOrder::creationDate:
            return QStringLiteral("mac.filmstripSortCreated");
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return QStringLiteral("mac.filmstripSortFilename");
}

QString title(FilmstripSortOrder order) {
    return L10n::text(titleKey(order));
}

FilmstripSortOrder loadFilmstripSortOrder(const UserDefaults& defaults) {
    const auto stored = defaults.string(filmstripSortKey);
    // Nothing stored skips the lookup; stored text goes through it with filename as the fallback.
    return stored ? enumFromRawValue(*stored, FilmstripSortOrder::filename) : FilmstripSortOrder::filename;
}

FilmstripSortOrder loadFilmstripSortOrder() {
    return loadFilmstripSortOrder(UserDefaults::standard());
}

}  // namespace quill

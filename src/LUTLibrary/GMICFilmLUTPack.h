#pragma once
#include <QHashFunctions>
#include <QString>

#include <optional>
#include <vector>

// The downloadable pack of film-emulation LUTs as the library sees it once it is
// unpacked: a luts folder whose sub-folders are categories of `.cube` files.
//
// The nine known categories, in this order (display names localised from
// "lut.gmic.category.<key>" each time the table is read):
//   bw (chosen by default), colorslide (chosen), negative_new (chosen),
//   negative_old, negative_color, print, fujixtransiii, instant_consumer,
//   instant_pro.
//
// The file rule: a file is importable when its name has the extension "cube" in
// any case (as LUTImport's isLUTCandidate decides). Without variants, a file whose
// lower-cased stem (the name without its last extension) matches
// [_\-](?:\+{1,3}|-{1,3})$ is a variant and is left out: a stem ending in "_" or
// "-" followed by one to three "+" or one to three "-" (so "x--" is a variant,
// "x_++++", "x-" and "x+" are not).
//
// Nothing here fails: an unreadable folder counts 0 files and holds no categories.
// Folders are read one level deep, hidden entries (names beginning with ".")
// skipped; counting judges names only and opens no file.
//
// Threads: any; every call reads the file system afresh.
namespace quill::GMICFilmLUTPack {

struct Category {
    QString folderName;  // the category's folder below the luts folder; its identity in lists
    QString displayName;
    bool defaultSelected = false;

    bool operator==(const Category&) const = default;
};
inline size_t qHash(const Category& c, size_t seed = 0) {
    return qHashMulti(seed, c.folderName, c.displayName, c.defaultSelected);
}

// The nine known categories, built anew on every call.
std::vector<Category> categories();

bool isImportable(const QString& path, bool includeVariants);

// The number of visible entries of `folder` whose names pass the file rule (a
// sub-folder named like a `.cube` file counts; sub-folders are not entered).
int cubeFileCount(const QString& folder, bool includeVariants);

// The categories an unpacked pack holds: first every known category (`known`, else
// categories()) whose folder exists below `lutsDirectory`, in the known order and
// unchanged; then each other visible sub-folder, sorted by Unicode scalar values
// (case-sensitive, locale-independent), as a category named by its folder and not
// chosen by default. Plain files and links are not categories.
std::vector<Category> availableCategories(const QString& lutsDirectory,
                                          const std::optional<std::vector<Category>>& known = std::nullopt);

}  // namespace quill::GMICFilmLUTPack

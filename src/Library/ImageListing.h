#pragma once
#include "Library/FilmstripSortOrder.h"
#include "Library/ImageFileItem.h"
#include "Platform/Cancellation.h"

#include <QString>

#include <optional>
#include <vector>

// The photos of one folder, one level deep, and their order.
//
// LISTING. One pass over the folder's entries: a name starting with "." is
// hidden; the extension is tested on the name before anything is read from the
// disk (isPhotoFileExtension); the entry is then looked at without following
// links (statx) and kept only when it is a regular file, so links, and folders
// named like photos, are not listed. An item's dates are the file's content
// modification time and its birth time (none where the file system records no
// birth time). A name that is not valid UTF-8 is skipped (Qt would turn it into
// another name, which names no file) and logged once per listing. A folder that
// cannot be read lists as empty; an entry that vanishes before it is looked at
// is skipped. Nothing is written.
//
// ORDER (sortImageFiles, stable): `filename` by name in the Finder's order;
// the date orders newest first, undated items last, equal dates (two absent
// ones too) by name.
//
// Threads: any; the listing blocks while it reads the folder and stops between
// entries once `cancel` is cancelled, returning what it has, sorted.
namespace quill {

std::vector<ImageFileItem> listImageFiles(const QString& folder, FilmstripSortOrder order,
                                          const CancellationToken& cancel = {});
std::vector<ImageFileItem> sortImageFiles(std::vector<ImageFileItem> items, FilmstripSortOrder order);

// The `url` of the first item whose id is `path` standardized.
std::optional<QString> listedURL(const QString& path, const std::vector<ImageFileItem>& items);

// Whether the photos of `folder` can be read: true when it holds no photo but
// `besides`; otherwise whether the first other photo (by name) opens and yields
// one byte.
bool canReadSiblingImages(const QString& folder, const QString& besides);

}  // namespace quill

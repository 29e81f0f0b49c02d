#pragma once
#include <QString>

#include <optional>

// The texts the program carries with it (help pages, notices, licences), read from
// a resource root: by default ":/", the resources built into the program; tests
// and relocated installs give a folder on disk instead.
//
// readBundledText(root, folder, fileName) tries "<root>/<folder>/<fileName>", then
// "<root>/<fileName>", and returns the first that reads as a regular file of at
// most 4 MiB holding valid UTF-8 (a leading byte-order mark is dropped). A
// candidate that is missing, too large, not a regular file or not UTF-8 is skipped;
// none readable gives nothing. The file name must be a plain name (no '/', not
// "." or ".."), else nothing is read. Any thread; never throws.
namespace quill {

inline constexpr char kBuiltInResourceRoot[] = ":/";

std::optional<QString> readBundledText(const QString& root, const QString& folder, const QString& fileName);

// The text of the file at `path` under the same rules (size, regular file, UTF-8).
std::optional<QString> readBundledTextFile(const QString& path);

// The path of "<root>/<folder>/<fileName>" joined with single slashes.
QString bundledPath(const QString& root, const QString& folder, const QString& fileName);

}  // namespace quill

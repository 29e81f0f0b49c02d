#pragma once
#include "LUTLibrary/LUTAsset.h"
#include "Platform/JsonRead.h"

#include <QByteArray>
#include <QSet>
#include <QUuid>
#include <QString>

#include <expected>
#include <vector>

// The LUT library's catalogue file, "catalog.json":
//   {"items":[{"id":"<UUID>","displayName":"…","originalFileName":"…","sortOrder":0},…]}
// Compact JSON, keys in that order, identifiers hyphenated upper case.
//
// Reading is strict: every entry needs all four keys with the right types, the
// sort order a whole number, and "id" exactly a hyphenated UUID (either case,
// no braces). One bad entry rejects the whole catalogue. Keys that are not known
// are ignored. Any thread; pure functions.
namespace quill {

inline constexpr auto kLUTCatalogFileName = "catalog.json";
inline constexpr auto kLUTFilesFolderName = "files";
// An unreadable catalogue is kept beside the new one as
// "catalog.json.unreadable-<UTC yyyyMMdd-HHmmss>" (then "-2", "-3"…).
inline constexpr auto kLUTCatalogSetAsideSuffix = ".unreadable-";
// The largest catalogue that is read (a million entries fit comfortably).
inline constexpr std::int64_t kMaxLUTCatalogBytes = std::int64_t(256) << 20;

std::expected<std::vector<LUTAsset>, JsonDecodeError> decodeLUTCatalog(const QByteArray& bytes);
QByteArray encodeLUTCatalog(const std::vector<LUTAsset>& items);

// Every hyphenated UUID (either case) written anywhere in `bytes`, whatever
// surrounds it: what a catalogue that no longer decodes may still name.
QSet<QUuid> uuidsWrittenIn(const QByteArray& bytes);

// The stored file of a LUT: its identifier in the canonical upper-case form and
// ".cube" ("0A1B…-….cube"). Built only from the parsed UUID, never from catalogue
// text, so no catalogue can name a file outside the files folder.
QString lutStoredFileName(const QUuid& id);

}  // namespace quill

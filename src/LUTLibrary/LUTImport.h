#pragma once
#include "LUTLibrary/LUTAsset.h"
#include "Render/CubeLUT.h"
#include "Render/PreparedLUT.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

// Bringing `.cube` files into the LUT library's files folder: the per-file rules
// that both of LUTStore's imports share, and the background half of its
// asynchronous import. Nothing here touches a store or a cube cache.
//
// A file is a LUT candidate when its name's extension, in lower case, is "cube"
// ("A.CUBE" qualifies; a name that is only ".cube" has no extension). Only regular
// files of at most kMaxCubeLUTFileBytes are read (a named pipe called "x.cube"
// is refused at once instead of blocking the import). The bytes are read once,
// validated by parsing them and written to the files folder atomically, so the
// stored file is exactly the bytes that were validated, and no half-written file
// is left when writing fails.
//
// Folders are listed one level deep, in the file system's order, without hidden
// entries (names beginning with a dot).
//
// Threads: every function may run on any thread; the filter is called on the
// calling thread and must be safe there.
namespace quill {

// Decides, for a candidate's path, whether it is imported.
using LUTImportFilter = std::function<bool(const QString& path)>;

// A file the import left out, and why.
struct LUTImportSkip {
    enum class Reason {
        notCube,           // not a .cube file (chosen directly)
        notChosen,         // a candidate the filter rejected
        folderUnreadable,  // a chosen folder that cannot be listed
        unreadable,        // missing, not a regular file, or a read error
        tooLarge,          // above kMaxCubeLUTFileBytes
        notALUT,           // does not parse: `parseError` says where and why
        notStored,         // the copy in the files folder could not be written
    };
    QString fileName;  // the last path component of the file or folder
    Reason reason = Reason::unreadable;
    std::optional<CubeLUTParseError> parseError;

    // "<file name>: <reason>", for the library window's result.
    QString description() const;
    bool operator==(const LUTImportSkip&) const = default;
};

// What an import reports: files imported, files skipped, and whether the
// catalogue could not be written (then nothing was imported). `skippedFiles`
// names each skipped file with its reason, in import order (a failed catalogue
// write names none); counts compare equal whatever the names.
struct LUTImportCounts {
    int imported = 0;
    int skipped = 0;
    bool notSaved = false;
    std::vector<LUTImportSkip> skippedFiles{};
    bool operator==(const LUTImportCounts& other) const {
        return imported == other.imported && skipped == other.skipped && notSaved == other.notSaved;
    }
};

bool isLUTCandidate(const QString& path);

// The visible entries of a folder (full paths, file system order), or none when it
// cannot be listed.
std::optional<QStringList> listLUTFolder(const QString& folder);

// One file brought into the files folder under a new identifier.
struct ImportedLUTFile {
    QUuid id;
    QString displayName;       // the TITLE, else the file name without its extension
    QString originalFileName;  // last path component of the imported file
    PreparedLUT prepared;      // the cube just parsed
};

// Reads, parses and stores one file as "<files folder>/<UUID>.cube"; the skip
// when it cannot be read, is not a regular file, is too large, does not parse or
// cannot be written (nothing is then left in the files folder).
std::expected<ImportedLUTFile, LUTImportSkip> importLUTFile(const QString& path, const QString& filesDirectory);

// The background import, in two steps. Jobs: for each path in order, a folder's
// candidate entries that pass the filter, or the path itself when it is a
// candidate that passes; folders that cannot be listed, other files and rejected
// candidates are dropped without being counted.
std::vector<QString> makeLUTImportJobs(const QStringList& paths, const LUTImportFilter& filter);

struct PreparedLUTImportBatch {
    std::vector<LUTAsset> assets;         // in job order, sort orders consecutive from the first
    QHash<QUuid, PreparedLUT> prepared;   // the parsed cube of every new LUT
    int skipped = 0;                      // jobs that failed
    std::vector<LUTImportSkip> skippedFiles;  // each failed job, in order
};

PreparedLUTImportBatch prepareLUTImportBatch(const std::vector<QString>& jobs, const QString& filesDirectory,
                                             std::int64_t firstSortOrder);

}  // namespace quill
